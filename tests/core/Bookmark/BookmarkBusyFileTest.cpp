#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <thread>

namespace {

// Another program's connection to the same file (a backup tool): holds a read transaction, the
// shared lock that keeps every writer from committing, until it is ended.
class BusyFileOtherReader {
public:
    explicit BusyFileOtherReader(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~BusyFileOtherReader()
    {
        if (m_ender.joinable())
            m_ender.join();
        end();
        sqlite3_close(m_db);
    }
    bool begin()
    {
        return sqlite3_exec(m_db, "BEGIN; SELECT count(*) FROM bookmarks;", nullptr, nullptr, nullptr)
            == SQLITE_OK;
    }
    void end()
    {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Ends the read transaction from another thread a little after the writer started waiting.
    void endSoon()
    {
        m_ender = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            end();
        });
    }

private:
    sqlite3 *m_db = nullptr;
    std::thread m_ender;
};

class BookmarkBusyFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("vlbrowser.db"));
        db = std::make_shared<VLDatabase>(path);
        ASSERT_TRUE(db->open());
        UserDatabaseCreator().createDatabaseDatabaseHandler(QStringLiteral("vlbrowser.db"), db.get());
        queue = VLDatabaseQueue::databaseQueueWithDatabase(db);
        Bookmark kept(QStringLiteral("kept"), QStringLiteral("http://kept.test/"));
        keptId = BookmarkDBUtils::insertBookmarkInDBParentPositionDb(kept, 0, 0, db.get());
        ASSERT_NE(keptId, VLDatabaseBuilderFailed);
    }

    // What a restart would find: the file read by a connection of its own.
    qint64 countInFile(const QString &sql, const QVariantList &arguments)
    {
        VLDatabase fresh(path);
        if (!fresh.open())
            return -1;
        auto rows = fresh.executeQuery(sql, arguments);
        return rows && rows->next() ? rows->longLongIntForColumnIndex(0) : -1;
    }
    qint64 bookmarksTitled(const QString &title)
    {
        return countInFile(QStringLiteral("select count(*) from bookmarks where title = ?"), { title });
    }
    qint64 historyRowsFor(const QString &url)
    {
        return countInFile(QStringLiteral("select count(*) from history where url = ?"), { url });
    }

    QTemporaryDir dir;
    QString path;
    std::shared_ptr<VLDatabase> db;
    std::shared_ptr<VLDatabaseQueue> queue;
    qint64 keptId = 0;
};

TEST_F(BookmarkBusyFileTest, WritesWaitForAnotherReaderAndAreStored)
{
    {
        BusyFileOtherReader reader(path);
        ASSERT_TRUE(reader.begin());
        reader.endSoon();
        EXPECT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()))
            << db->lastErrorMessage().toStdString();
    }
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 0);

    {
        BusyFileOtherReader reader(path);
        ASSERT_TRUE(reader.begin());
        reader.endSoon();
        Bookmark added(QStringLiteral("added"), QStringLiteral("http://added.test/"));
        EXPECT_NE(BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db.get()),
            VLDatabaseBuilderFailed)
            << db->lastErrorMessage().toStdString();
    }
    EXPECT_EQ(bookmarksTitled(QStringLiteral("added")), 1);

    {
        BusyFileOtherReader reader(path);
        ASSERT_TRUE(reader.begin());
        reader.endSoon();
        EXPECT_TRUE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://visited.test/"),
            QStringLiteral("visited"), QDateTime::currentDateTimeUtc()));
    }
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://visited.test/")), 1);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(BookmarkBusyFileTest, AReaderPastTheWaitFailsTheWriteWhole)
{
    ASSERT_TRUE(db->setBusyTimeout(100));
    {
        BusyFileOtherReader reader(path);
        ASSERT_TRUE(reader.begin());
        EXPECT_FALSE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()));
        EXPECT_FALSE(db->inTransaction());
        Bookmark added(QStringLiteral("added"), QStringLiteral("http://added.test/"));
        EXPECT_EQ(BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db.get()),
            VLDatabaseBuilderFailed);
        EXPECT_FALSE(db->inTransaction());
        EXPECT_FALSE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://visited.test/"),
            QStringLiteral("visited"), QDateTime::currentDateTimeUtc()));
        EXPECT_FALSE(db->inTransaction());
    }
    // Nothing half applied: what the store answered is what the file holds.
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 1);
    EXPECT_EQ(bookmarksTitled(QStringLiteral("added")), 0);
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://visited.test/")), 0);

    // Once the reader is gone the connection writes again, and what it writes lasts.
    EXPECT_TRUE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://later.test/"),
        QStringLiteral("later"), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://later.test/")), 1);
    EXPECT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()));
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 0);
}

} // namespace

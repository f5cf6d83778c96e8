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

// Another program's connection to the same file: a reader (a backup tool) holding a read
// transaction, or a writer holding the file's write lock, until it is ended.
class BusyFileOtherConnection {
public:
    enum class Holds { Read, WriteLock };

    explicit BusyFileOtherConnection(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~BusyFileOtherConnection()
    {
        if (m_ender.joinable())
            m_ender.join();
        end();
        sqlite3_close(m_db);
    }
    bool begin(Holds holds = Holds::Read)
    {
        const char *sql
            = holds == Holds::Read ? "BEGIN; SELECT count(*) FROM bookmarks;" : "BEGIN IMMEDIATE;";
        return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    void end()
    {
        if (!sqlite3_get_autocommit(m_db))
            sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr);
    }
    // Ends the transaction from another thread a little after the writer started waiting.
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
        // As every opening of the file does.
        UserDatabaseCreator().prepareConnection(db.get());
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

// The file keeps a write-ahead log: another program reading it holds no write up (and reads
// what was committed before its read began), where a rollback journal made every write wait
// until that reader was done.
TEST_F(BookmarkBusyFileTest, AnotherProgramsReaderHoldsNoWriteUp)
{
    ASSERT_TRUE(db->setBusyTimeout(100));
    BusyFileOtherConnection reader(path);
    ASSERT_TRUE(reader.begin(BusyFileOtherConnection::Holds::Read));
    EXPECT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()))
        << db->lastErrorMessage().toStdString();
    Bookmark added(QStringLiteral("added"), QStringLiteral("http://added.test/"));
    EXPECT_NE(
        BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db.get()), VLDatabaseBuilderFailed)
        << db->lastErrorMessage().toStdString();
    EXPECT_TRUE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://visited.test/"),
        QStringLiteral("visited"), QDateTime::currentDateTimeUtc()));
    reader.end();
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 0);
    EXPECT_EQ(bookmarksTitled(QStringLiteral("added")), 1);
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://visited.test/")), 1);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(BookmarkBusyFileTest, WritesWaitForAnotherWriterAndAreStored)
{
    {
        BusyFileOtherConnection writer(path);
        ASSERT_TRUE(writer.begin(BusyFileOtherConnection::Holds::WriteLock));
        writer.endSoon();
        EXPECT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()))
            << db->lastErrorMessage().toStdString();
    }
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 0);

    {
        BusyFileOtherConnection writer(path);
        ASSERT_TRUE(writer.begin(BusyFileOtherConnection::Holds::WriteLock));
        writer.endSoon();
        Bookmark added(QStringLiteral("added"), QStringLiteral("http://added.test/"));
        EXPECT_NE(BookmarkDBUtils::insertBookmarkInDBParentPositionDb(added, 0, 0, db.get()),
            VLDatabaseBuilderFailed)
            << db->lastErrorMessage().toStdString();
    }
    EXPECT_EQ(bookmarksTitled(QStringLiteral("added")), 1);

    {
        BusyFileOtherConnection writer(path);
        ASSERT_TRUE(writer.begin(BusyFileOtherConnection::Holds::WriteLock));
        writer.endSoon();
        EXPECT_TRUE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://visited.test/"),
            QStringLiteral("visited"), QDateTime::currentDateTimeUtc()));
    }
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://visited.test/")), 1);
    EXPECT_FALSE(db->inTransaction());
}

TEST_F(BookmarkBusyFileTest, AWriterPastTheWaitFailsTheWriteWhole)
{
    ASSERT_TRUE(db->setBusyTimeout(100));
    {
        BusyFileOtherConnection writer(path);
        ASSERT_TRUE(writer.begin(BusyFileOtherConnection::Holds::WriteLock));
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

    // Once the writer is gone the connection writes again, and what it writes lasts.
    EXPECT_TRUE(VLBrowsingHistory::recordVisit(queue, QStringLiteral("http://later.test/"),
        QStringLiteral("later"), QDateTime::currentDateTimeUtc()));
    EXPECT_EQ(historyRowsFor(QStringLiteral("http://later.test/")), 1);
    EXPECT_TRUE(BookmarkDBUtils::deleteBookmarkInDBDb(qint32(keptId), db.get()));
    EXPECT_EQ(bookmarksTitled(QStringLiteral("kept")), 0);
}

} // namespace

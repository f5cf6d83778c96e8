/*
 * Checks what opening does when a database file on disk is unreadable. Each case writes damaged
 * bytes to the path, opens the database through VLDatabaseUtils and expects a working file there,
 * the old bytes beside it under a new name, and one notification naming both. The singletons are
 * then cleaned up and the file is opened again, to show that the recovery does not repeat.
 */
#include "core/Databases/VLDatabaseHelper.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace {

class DatabaseRecoveryTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The callback holds this, so the cleanup below must remove it; otherwise a later
        // notification could reach a destroyed fixture.
        VLNotificationCenter::defaultCenter().addObserver(this, VLDatabaseRecoveredNotification,
            [this](const VLNotification &n) { recovered.append(n.userInfo); });
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }

    // Bytes no key and no release of SQLite can read as a database.
    static QByteArray damagedBytes()
    {
        QByteArray bytes;
        // A fixed formula, so a second call yields the same bytes to compare the moved file with.
        // It starts 11, 48, 85, and as 37 is odd, every run of 256 bytes holds each byte value
        // once.
        for (int i = 0; i < 8192; ++i)
            bytes.append(char((i * 37 + 11) & 0xff));
        return bytes;
    }

    static QStringList movedAsideBeside(const QString &path)
    {
        const QFileInfo info(path);
        return info.dir().entryList({ info.fileName() + QStringLiteral(".unreadable-*") }, QDir::Files);
    }

    QList<QVariantMap> recovered;
};

TEST_F(DatabaseRecoveryTest, UnreadableFilesAreMovedAsideAndMadeFresh)
{
    struct Case {
        QString file;
        std::function<std::shared_ptr<VLDatabaseQueue>()> open;
        QString path;
        QString table;
    };
    // The openers are stored as functions because each is called twice, the second time after the
    // singletons are cleaned up. The common database names no table, so the table check is skipped
    // for it.
    const Case cases[] = {
        { VLUserDatabase, [] { return VLDatabaseUtils::guestUserDatabaseQueue(); },
            AppUtils::defaultUserPath() + QLatin1Char('/') + VLUserDatabase, VLBookmarkTable },
        { VLCommonDatabase, [] { return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase); },
            AppUtils::VLFilesPath() + QLatin1Char('/') + VLCommonDatabase, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The list is shared by both cases; without clearing it, first() below would still be the
        // user database's notification.
        recovered.clear();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(c.path).path()));
        ASSERT_TRUE(VLTestFiles::writeFile(c.path, damagedBytes()));

        auto queue = c.open();
        ASSERT_TRUE(queue->isOpen());
        // A working database in its place, with its schema.
        EXPECT_GT(queue->intForQuery(QStringLiteral("PRAGMA user_version")), 0);
        if (!c.table.isEmpty()) {
            EXPECT_TRUE(queue->boolForQuery(
                QStringLiteral("select count(*) from sqlite_master where name = ?"), { c.table }));
        }
        // Reading the schema would also work on a read-only file, so a write shows that the fresh
        // one is usable.
        EXPECT_TRUE(queue->inDatabase([](VLDatabase *db) {
            EXPECT_TRUE(db->executeUpdate(QStringLiteral("create table recovery_probe (x)")));
        }));
        // The mask drops the owner's bits. What remains must be empty: neither the group nor
        // others may read or write the new file.
        EXPECT_EQ(QFile::permissions(c.path)
                & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());

        // The old bytes beside it, untouched.
        const QStringList aside = movedAsideBeside(c.path);
        // Exactly one file may be moved aside; two would mean that a single opening recovered
        // twice.
        ASSERT_EQ(aside.size(), 1);
        const QString asidePath = QFileInfo(c.path).dir().filePath(aside.first());
        QFile old(asidePath);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), damagedBytes());

        // Told once, with the file's name.
        ASSERT_TRUE(VLWait::waitFor([&] { return !recovered.isEmpty(); }));
        EXPECT_EQ(recovered.first().value(QStringLiteral("file")).toString(), c.file);
        EXPECT_EQ(recovered.first().value(QStringLiteral("movedTo")).toString(), asidePath);
        // The fresh file opens as any other at the next start: nothing moved, nothing told.
        VLSingleton::cleanup();
        EXPECT_TRUE(c.open()->isOpen());
        // Gives a queued notification the chance to be delivered; without this the count could
        // still be 1 merely because a second one was pending.
        QCoreApplication::processEvents();
        EXPECT_EQ(recovered.size(), 1);
        EXPECT_EQ(movedAsideBeside(c.path).size(), 1);
    }
}

} // namespace

/*
 * Drives the static functions of FileDBManager against the shared database file and checks the
 * result twice: through raw SQL on the same queue, and through what the manager itself returns.
 * Three tables work together per path: "filestatus" holds where a file came from, the download
 * table and "cloudtask" hold the record behind it. Adding a transfer fills both its row and the
 * origin row, while later updates are matched by path and user. The tests pin down which rows a
 * user may see or change, and how the file's write-ahead log behaves.
 */
#include "core/Databases/FileDBManager.h"
#include "core/Databases/CommonDatabaseCreator.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Download/VLDownloadFileMsg.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLWorker.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// One "cloudtask" row as the file holds it; NULL columns read as null variants.
struct StoredTask {
    QVariant destination;
    QVariant operation;
    // Stays null until an update brings two non-negative counts. toLongLong() turns null into 0,
    // so a test that cares about the difference has to ask isNull().
    QVariant expectedLength;
    QVariant currentProgress;
    QVariant status;
    QVariant userId;
};

// Holds no members of its own: each helper is static and goes through the shared queue, so a test
// sees what is stored at that moment and not a cached copy.
class FileDBManagerTest : public VLCoreTestHome {
protected:
    static std::shared_ptr<VLDatabaseQueue> common()
    {
        return VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase);
    }
    static QString inDocuments(const QString &name)
    {
        return AppUtils::documentPath() + QLatin1Char('/') + name;
    }

    // Looks a row up by path alone, whoever owns it, so a test can see a row that the manager
    // hides from the asking user. Gives nullopt when no row matches, and also when the query
    // fails.
    static std::optional<StoredTask> storedTask(const QString &path)
    {
        // Declared outside the block because the result leaves it by reference. Returning it below
        // relies on inDatabase having run the block by then.
        std::optional<StoredTask> task;
        common()->inDatabase([&](VLDatabase *db) {
            auto rs = db->executeQuery(
                QStringLiteral(
                    "SELECT taskdestinationpath, operation, expectedlength, currentprogress, status, "
                    "user_id FROM cloudtask WHERE taskpath=?"),
                { path });
            // The indexes follow the column order of the SELECT above, which is also the field
            // order of StoredTask. Change all three together, or values land silently in the wrong
            // field.
            if (rs && rs->next())
                task = StoredTask { rs->objectForColumnIndex(0), rs->objectForColumnIndex(1),
                    rs->objectForColumnIndex(2), rs->objectForColumnIndex(3), rs->objectForColumnIndex(4),
                    rs->objectForColumnIndex(5) };
        });
        return task;
    }
    // Table and column are pasted into the text because SQL placeholders can stand only for
    // values. Callers must therefore pass fixed names; the value itself is bound and may hold any
    // text.
    static int count(const QString &table, const QString &column, const QString &value)
    {
        return common()->intForQuery(
            QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?").arg(table, column), { value });
    }
    // Sets up a complete download: the record first, then the origin row that marks the path as a
    // download.
    static void addDownloadRow(const QString &path)
    {
        common()->inDatabase([&](VLDatabase *db) {
            // A fatal assertion inside a lambda leaves only the lambda. On failure the test is
            // marked failed, but the origin row below is still written.
            ASSERT_GT(
                db->insertIntoTableWithContentValues(VLDownloadTable,
                    { { VLDownloadColumnDestFile, path }, { VLDownloadColumnTempFile, path + ".download" },
                        { VLDownloadColumnStatus, 0 }, { VLDownloadColumnExpectedLength, 4 } }),
                0);
        });
        FileDBManager::addFileAtPathWithSystemType(path, VLFileSystemTypeDownload);
    }

    // What a list entry is: "download:<path>" or "cloud:<path>:<user>".
    static QString described(const QVariant &entry)
    {
        // Compares the exact type held by the variant, so an entry that could merely be converted
        // is not taken for a download.
        if (entry.metaType() == QMetaType::fromType<VLDownloadFileMsg>())
            return QStringLiteral("download:") + entry.value<VLDownloadFileMsg>().downloadFilePath;
        if (entry.metaType() == QMetaType::fromType<CloudTaskDBItem>()) {
            const CloudTaskDBItem item = entry.value<CloudTaskDBItem>();
            return QStringLiteral("cloud:%1:%2").arg(item.taskPath, item.userID);
        }
        // "null" and "other" are kept apart so that a case expecting nothing fails when a valid
        // entry of an unexpected type comes back.
        return entry.isNull() ? QStringLiteral("null") : QStringLiteral("other");
    }
    // Keeps the order of the entries; a caller that does not care about order sorts the result
    // itself.
    static QStringList described(const QVariantList &entries)
    {
        QStringList out;
        for (const QVariant &entry : entries)
            out << described(entry);
        return out;
    }
};

// The status is written in each case, the two counts only as a pair. Progress 5 with length -1
// thus leaves both counts as the insert made them: 0 and null.
TEST_F(FileDBManagerTest, UpdatesWriteTheCountsOnlyWhenBothAreNotNegative)
{
    struct Case {
        const char *what;
        qint64 progress;
        qint64 expected;
        int status;
        QVariant storedProgress;
        QVariant storedExpected;
    };
    // Above the unsigned 32-bit limit of 4,294,967,295. Cut to 32 bits it would come back as
    // 1,705,032,704, so a narrowing anywhere on the way shows up.
    const qint64 large = 6'000'000'000;
    // The last three cases expect progress 0 and a null length: the values of a freshly added row,
    // not those of the case before.
    const Case cases[] = {
        { "zeros write three columns", 0, 0, VLCloudTaskStatusRunning, 0, 0 },
        { "progress", 5, 10, VLCloudTaskStatusRunning, 5, 10 },
        { "beyond 32 bits", large - 1, large, VLCloudTaskStatusRunning, large - 1, large },
        { "state alone", -1, -1, VLCloudTaskStatusFinished, 0, QVariant() },
        { "negative progress: state alone", -1, 10, VLCloudTaskStatusFailed, 0, QVariant() },
        { "negative length: state alone", 5, -1, VLCloudTaskStatusPaused, 0, QVariant() },
    };
    const QString path = inDocuments("a.bin");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Adding the same path again starts the row over. Without that, "state alone" would still
        // find the 5,999,999,999 stored by the case before it.
        FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
            path, "/cloud/a.bin", VLCloudTaskOperationUpload, "u1");
        // Another user's update of the same path changes nothing.
        FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
            path, 7, 7, VLCloudTaskStatusFailed, "u2");
        // Runs after the update for "u2", so the status check below does not by itself reveal a
        // leak. The cases that leave the counts alone do: a leaked 7 would remain there.
        FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
            path, c.progress, c.expected, c.status, "u1");
        const std::optional<StoredTask> stored = storedTask(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status.toInt(), c.status);
        EXPECT_EQ(stored->currentProgress.toLongLong(), c.storedProgress.toLongLong());
        // Nullness is compared on its own because the next check reads null as 0. The first case
        // must store a real 0, the last three must leave null.
        EXPECT_EQ(stored->expectedLength.isNull(), c.storedExpected.isNull());
        EXPECT_EQ(stored->expectedLength.toLongLong(), c.storedExpected.toLongLong());

        // Reads the same row through the manager, whose item has plain numbers: a null length
        // arrives there as 0.
        const std::optional<CloudTaskDBItem> item
            = FileDBManager::getCloudTaskDBItemAtPathForUser(path, "u1");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->cloudTaskStatus, c.status);
        EXPECT_EQ(item->currentProgress, c.storedProgress.toLongLong());
        EXPECT_EQ(item->expectedLength, c.storedExpected.toLongLong());
    }
}

// Progress reports are written apart from the transfer's state and may land after it changed: they
// reach only a running transfer of that user, so a late one never turns a paused, finished or
// failed row back into a running one.
TEST_F(FileDBManagerTest, ProgressReachesOnlyARunningTransferOfItsUser)
{
    // Each case names the state the row is in when the report arrives, the user the report is for,
    // and whether it may take effect.
    const struct {
        const char *what;
        int status;
        const char *reportingUser;
        bool changes;
    } cases[] = {
        { "running", VLCloudTaskStatusRunning, "u1", true },
        { "paused", VLCloudTaskStatusPaused, "u1", false },
        { "finished", VLCloudTaskStatusFinished, "u1", false },
        { "failed", VLCloudTaskStatusFailed, "u1", false },
        { "another user's report", VLCloudTaskStatusRunning, "u2", false },
    };
    const QString path = inDocuments("p.bin");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
            path, "/cloud/p.bin", VLCloudTaskOperationDownload, "u1");
        // Puts the row into the state under test with known counts, 10 of 100, so that the report
        // of 60 below is visible if it gets through.
        FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
            path, 10, 100, c.status, "u1");
        // The return value tells whether a row was changed. It is checked against the stored row
        // below, so a refusal that still writes would be caught.
        EXPECT_EQ(
            FileDBManager::updateRunningCloudTaskProgressForUser(path, 60, 100, c.reportingUser), c.changes);
        const std::optional<StoredTask> stored = storedTask(path);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->status.toInt(), c.status);
        // 60 for the running transfer of "u1", 10 in the other four cases, where the row keeps
        // what was set before the report.
        EXPECT_EQ(stored->currentProgress.toLongLong(), c.changes ? 60 : 10);
        EXPECT_EQ(stored->expectedLength.toLongLong(), 100);
    }
    // A path with no row is refused in the same way; a progress report does not create a transfer.
    EXPECT_FALSE(FileDBManager::updateRunningCloudTaskProgressForUser(inDocuments("none.bin"), 1, 2, "u1"));
}

// Transfer rows are written while files move, when the disk is busiest: the shared file keeps a
// write-ahead log, so a commit does not wait for the disk, and the log and its index are as
// private as the file.
TEST_F(FileDBManagerTest, TheSharedFileKeepsAPrivateWriteAheadLog)
{
    // A write comes first so that the file and its log exist before they are examined.
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        inDocuments("w.bin"), "/cloud/w.bin", VLCloudTaskOperationUpload, "u1");
    EXPECT_EQ(common()->stringForQuery(QStringLiteral("PRAGMA journal_mode")).toLower(), "wal");
    // SQLite keeps this setting per connection, not in the file, so it has to be asked through the
    // shared queue. A connection opened here would report its own value.
    EXPECT_EQ(common()->intForQuery(QStringLiteral("PRAGMA synchronous")), 1) << "NORMAL";
    const QString file = common()->path();
    // SQLite names the log and its shared-memory index by adding these suffixes to the file's
    // path.
    for (const QString &side : { file, file + "-wal", file + "-shm" }) {
        SCOPED_TRACE(side.toStdString());
        ASSERT_TRUE(QFileInfo::exists(side));
        // Octal: read and write for the owner, nothing for group or others. The log holds the same
        // row contents as the file, so looser rights there would expose them.
        EXPECT_EQ(VLTestFiles::unixMode(side), 0600);
    }
}

// Copying the log back into the file syncs it: a quarter of a second behind a busy disk. A commit
// never does it on its own thread (the main thread, for a transfer's row): once the log is long a
// checkpoint runs in the background, on a connection of its own.
TEST_F(FileDBManagerTest, TheLogIsCopiedBackOffTheCommittingThread)
{
    // Creates the file and its tables first, so that the size taken below is that of an
    // established database.
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        inDocuments("w.bin"), "/cloud/w.bin", VLCloudTaskOperationUpload, "u1");
    const QString file = common()->path();
    const qint64 before = QFileInfo(file).size();
    // Holds the background work back before the large commit. Otherwise a quick checkpoint could
    // grow the file before its size is compared, and the test could not tell which thread had
    // copied the log.
    CommonDatabaseCreator::checkpoints().setHeldForTesting(true);
    // Far more than the 1000 pages after which the log is copied back.
    const QByteArray filler(8 << 20, 'x');
    // One row of 8,388,608 bytes, about 2048 pages if a page has 4096 bytes, in a single commit.
    // The result of the insert is not looked at here; the count at the end proves that the row
    // arrived.
    ASSERT_TRUE(common()->inTransaction([&](VLDatabase *db, bool *) {
        db->executeUpdate(QStringLiteral("INSERT INTO filestatus (filepath, systemtype) VALUES (?, 1)"),
            { QString::fromLatin1(filler) });
    }));
    EXPECT_EQ(QFileInfo(file).size(), before) << "the commit copied the log into the file itself";
    // The complement of the check above: the data has to be in the log. Each page there also
    // carries a frame header, so the log outgrows the bare 8 MiB.
    EXPECT_GT(QFileInfo(file + "-wal").size(), qint64(filler.size()));

    // Must be released before the wait below, which watches for the very work that is being held.
    CommonDatabaseCreator::checkpoints().setHeldForTesting(false);
    // The file can only exceed the size of the filler once the logged pages have been copied into
    // it. Polling is needed because that happens on another thread.
    EXPECT_TRUE(VLWait::waitFor([&] { return QFileInfo(file).size() > qint64(filler.size()); }))
        << "no checkpoint in the background";
    // The large row is still readable after the copy. Exactly 1 also shows that the origin row of
    // the first transfer carries a different type.
    EXPECT_EQ(count(QStringLiteral("filestatus"), QStringLiteral("systemtype"), QStringLiteral("1")), 1);
}

// User A's finished upload of 40 bytes gives way to B's download of the same path. Nothing of A
// may survive: not the counts, the status or the destination.
TEST_F(FileDBManagerTest, ANewTransferReplacesAnotherUsersRowForThePath)
{
    const QString path = inDocuments("shared.txt");
    // In seconds with a fraction, the unit of createTime, and taken before the first insert as the
    // lower bound.
    const double before = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        path, "/a/shared.txt", VLCloudTaskOperationUpload, "A");
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        path, 40, 40, VLCloudTaskStatusFinished, "A");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        path, "/b/shared.txt", VLCloudTaskOperationDownload, "B");

    const std::optional<StoredTask> stored = storedTask(path);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->destination.toString(), "/b/shared.txt");
    EXPECT_EQ(stored->operation.toInt(), VLCloudTaskOperationDownload);
    EXPECT_EQ(stored->status.toInt(), VLCloudTaskStatusRunning);
    EXPECT_EQ(stored->currentProgress.toLongLong(), 0);
    // A's length of 40 has to be gone rather than inherited, or B's new transfer would show a size
    // nobody reported for it.
    EXPECT_TRUE(stored->expectedLength.isNull());
    EXPECT_EQ(stored->userId.toString(), "B");
    // The path alone identifies a transfer. A second row would make the lookups by path ambiguous.
    EXPECT_EQ(count(VLCloudTaskTable, VLCloudTaskColumnTaskPath, path), 1);
    EXPECT_EQ(
        common()->intForQuery(QStringLiteral("SELECT systemtype FROM filestatus WHERE filepath=?"), { path }),
        VLFileSystemTypeCloud);

    // A's lookup now finds nothing, although a row for the path exists: the owner is part of the
    // match.
    EXPECT_FALSE(FileDBManager::getCloudTaskDBItemAtPathForUser(path, "A"));
    const std::optional<CloudTaskDBItem> item = FileDBManager::getCloudTaskDBItemAtPathForUser(path, "B");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->userID, "B");
    EXPECT_EQ(item->taskPath, path);
    // The second of slack on both sides allows for a time that was stored rounded or cut to whole
    // seconds.
    EXPECT_GE(item->createTime, before - 1);
    EXPECT_LE(item->createTime, double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 + 1);
}

// Downloads belong to no user and appear in each list, while transfers appear only for their
// owner. The setup also adds origin rows that must not produce an entry.
TEST_F(FileDBManagerTest, EachUserListsTheDownloadsAndOnlyTheirOwnTransfers)
{
    const QString downloaded = inDocuments("page.pdf");
    const QString ofA = inDocuments("a.txt");
    const QString ofB = inDocuments("b.txt");
    const QString ofNobody = inDocuments("guest.txt");
    addDownloadRow(downloaded);
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(ofA, "/a", 0, "A");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(ofB, "/b", 1, "B");
    // A row without a user must not reach a guest either.
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(ofNobody, "/g", 0, QString());
    FileDBManager::addFileAtPathWithSystemType(
        inDocuments("gone.zip"), VLFileSystemTypeDownload); // no record
    // An origin type of 7 leads to no entry in the expected lists, not even an empty one.
    FileDBManager::addFileAtPathWithSystemType(inDocuments("odd"), 7);

    struct Case {
        QString user;
        QStringList expected;
    };
    // A null and an empty user are both guests and get the download alone. In particular the row
    // stored without a user must not match them.
    const Case cases[] = {
        { "A", { "download:" + downloaded, "cloud:" + ofA + ":A" } },
        { "B", { "download:" + downloaded, "cloud:" + ofB + ":B" } },
        { QString(), { "download:" + downloaded } },
        { "", { "download:" + downloaded } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user.toStdString());
        // Both sides are sorted before comparing, so this test makes no promise about the order in
        // which files are listed.
        QStringList listed = described(FileDBManager::getFilesForUser(c.user));
        listed.sort();
        QStringList expected = c.expected;
        expected.sort();
        EXPECT_EQ(listed, expected);
    }
}

// The lookup of a single path starts from its origin row: a download is found for anyone, a
// transfer only for its owner, and a path without an origin for nobody.
TEST_F(FileDBManagerTest, OneFileIsItsDownloadRecordOrTheUsersTransfer)
{
    const QString downloaded = inDocuments("page.pdf");
    const QString ofA = inDocuments("a.txt");
    const QString unknown = inDocuments("unknown.txt");
    addDownloadRow(downloaded);
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(ofA, "/a", 0, "A");
    // A transfer row alone, without the file's origin, says nothing of the file.
    common()->inDatabase([&](VLDatabase *db) {
        // Writes straight to "cloudtask" instead of going through the manager, which would add the
        // origin row as well. The row does belong to "A", so only the missing origin can explain
        // the null.
        ASSERT_TRUE(db->executeInsertIntoTableWithParameterDictionay(VLCloudTaskTable,
            { { VLCloudTaskColumnTaskPath, unknown }, { VLCloudTaskColumnStatus, 1 },
                { VLCloudTaskColumnUserID, "A" } }));
    });

    struct Case {
        QString path;
        QString user;
        QString expected;
    };
    // The same file "a.txt" gives an entry for "A" but null for "B" and for a guest; being someone
    // else's looks no different from being unknown.
    const Case cases[] = {
        { downloaded, "A", "download:" + downloaded },
        { downloaded, QString(), "download:" + downloaded },
        { ofA, "A", "cloud:" + ofA + ":A" },
        { ofA, "B", "null" },
        { ofA, QString(), "null" },
        { unknown, "A", "null" },
        { inDocuments("never.txt"), "A", "null" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.path + " for " + c.user).toStdString());
        EXPECT_EQ(described(FileDBManager::itemAtPathForUser(c.path, c.user)), c.expected);
    }
}

// Deleting here means forgetting the records; the content on disk is left to the caller.
TEST_F(FileDBManagerTest, ForgettingAFileClearsTheThreeTablesAndKeepsTheFile)
{
    // Recorded both as a download and as a transfer, so a single call has rows to remove in each
    // table.
    const QString path = inDocuments("twice.bin");
    const QString other = inDocuments("other.bin");
    // A real file is needed, or the check that it still exists afterwards could not pass.
    ASSERT_TRUE(VLTestFiles::writeFile(path, "content"));
    addDownloadRow(path);
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(path, "/x", 0, "A");
    // A second transfer of the same user, to show that the deletion is limited to the given path.
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(other, "/y", 0, "A");

    FileDBManager::deleteFileAtPath(path);

    EXPECT_EQ(count(VLFileStatusTable, VLFileStatusColumnPath, path), 0);
    EXPECT_EQ(count(VLDownloadTable, VLDownloadColumnDestFile, path), 0);
    EXPECT_EQ(count(VLCloudTaskTable, VLCloudTaskColumnTaskPath, path), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(count(VLFileStatusTable, VLFileStatusColumnPath, other), 1);
    EXPECT_EQ(count(VLCloudTaskTable, VLCloudTaskColumnTaskPath, other), 1);
}

// Only running rows are paused. The finished row of "A" has to keep its state through both calls.
TEST_F(FileDBManagerTest, RunningTransfersPauseForOneUserOrForAll)
{
    const QString runningA = inDocuments("ra");
    const QString finishedA = inDocuments("fa");
    const QString runningB = inDocuments("rb");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(runningA, "/ra", 0, "A");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(finishedA, "/fa", 1, "A");
    FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(runningB, "/rb", 0, "B");
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        runningA, 3, 9, VLCloudTaskStatusRunning, "A");
    // Negative counts change the status alone, so the row becomes finished without any numbers
    // being made up for it.
    FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
        finishedA, -1, -1, VLCloudTaskStatusFinished, "A");

    // Reads the rows anew on each call, in the order running A, finished A, running B. It
    // dereferences without a check, so all three rows must exist.
    const auto statuses = [&] {
        return QList<int> { storedTask(runningA)->status.toInt(), storedTask(finishedA)->status.toInt(),
            storedTask(runningB)->status.toInt() };
    };
    FileDBManager::pauseRunningCloudTasks(QStringLiteral("A"));
    EXPECT_EQ(statuses(),
        (QList<int> { VLCloudTaskStatusPaused, VLCloudTaskStatusFinished, VLCloudTaskStatusRunning }));
    EXPECT_EQ(storedTask(runningA)->currentProgress.toLongLong(), 3); // the counts stay for a later continue

    // No value means every user, which now reaches B's row. A's row is already paused and stays
    // so.
    FileDBManager::pauseRunningCloudTasks(std::nullopt);
    EXPECT_EQ(statuses(),
        (QList<int> { VLCloudTaskStatusPaused, VLCloudTaskStatusFinished, VLCloudTaskStatusPaused }));
}

} // namespace

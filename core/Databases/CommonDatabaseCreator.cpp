#include "core/Databases/CommonDatabaseCreator.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"
#include "platform/VLWorker.h"

#include <QLoggingCategory>
#include <QSet>

#include <sqlcipher/sqlite3.h>

#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcCommonDatabase, "vl.core.databases.common")

// The file-sync tasks without and with "user_id": the second adds the last column.
const QString kCloudTaskV2 = QStringLiteral("create table if not exists %@ (%@ TEXT PRIMARY KEY,%@ TEXT ,%@ "
                                            "INTEGER ,%@ LONG ,%@ LONG ,%@ INTEGER,%@ DOUBLE)");
const QString kCloudTaskV3 = QStringLiteral("create table if not exists %@ (%@ TEXT PRIMARY KEY,%@ TEXT ,%@ "
                                            "INTEGER ,%@ LONG ,%@ LONG ,%@ INTEGER,%@ DOUBLE,"
                                            "%@ TEXT)");

QVariantList cloudTaskNames()
{
    return { VLCloudTaskTable, VLCloudTaskColumnTaskPath, VLCloudTaskColumnTaskDestinationPath,
        VLCloudTaskColumnOperation, VLCloudTaskColumnExpectedLength, VLCloudTaskColumnCurrentProgress,
        VLCloudTaskColumnStatus, VLCloudTaskColumnCreateTime };
}

// Pages in the log after which it is copied back into the file: SQLite's own default.
const int kCheckpointPages = 1000;

// Files with a background checkpoint asked for and not yet run. Guarded by the lock.
struct Checkpoints {
    std::mutex lock;
    QSet<QString> pending;
};

Checkpoints &askedCheckpoints()
{
    static Checkpoints *const instance = new Checkpoints;
    return *instance;
}

void forgetCheckpoint(const QString &path)
{
    Checkpoints &c = askedCheckpoints();
    std::lock_guard<std::mutex> guard(c.lock);
    c.pending.remove(path);
}

void checkpointNow(const QString &path)
{
    // A connection of its own: the shared one stays free for the commits, and a passive checkpoint
    // waits for none of them.
    VLDatabase db(path);
    if (!db.open() || !db.executeUpdate(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")))
        qCWarning(lcCommonDatabase) << "the log of" << path
                                    << "was not checkpointed:" << db.lastErrorMessage();
    db.close();
    forgetCheckpoint(path);
}

void checkpointInBackground(const QString &path)
{
    {
        Checkpoints &c = askedCheckpoints();
        std::lock_guard<std::mutex> guard(c.lock);
        if (c.pending.contains(path))
            return;
        c.pending.insert(path);
    }
    // One dropped at the quit is forgotten too, so that a later commit asks again.
    CommonDatabaseCreator::checkpoints().post(
        [path] { checkpointNow(path); }, [path](const QString &) { forgetCheckpoint(path); });
}

// Called on the committing thread after each commit, in place of SQLite's automatic checkpoint,
// which would copy the log into the file and sync it right there, on whatever thread committed
// (the main thread, for a transfer's row): a quarter of a second behind a busy disk.
int afterCommit(void *, sqlite3 *db, const char *name, int pages)
{
    if (pages >= kCheckpointPages) {
        if (const char *file = sqlite3_db_filename(db, name); file && *file)
            checkpointInBackground(QString::fromUtf8(file));
    }
    return SQLITE_OK;
}

} // namespace

VLWorker &CommonDatabaseCreator::checkpoints()
{
    // Never destroyed: a commit may still ask for one while the process's statics go.
    static auto *const worker = new VLWorker(
        { QStringLiteral("database checkpoints"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    return *worker;
}

CommonDatabaseCreator::CommonDatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

void CommonDatabaseCreator::prepareConnection(VLDatabase *db)
{
    // Download and transfer rows are written while files move, when the disk is busiest, and the
    // threads reading these rows would wait with every synced commit.
    useWriteAheadLog(db);
}

void CommonDatabaseCreator::useWriteAheadLog(VLDatabase *db)
{
    // With a rollback journal every commit waits for the disk to flush (seconds behind a large
    // write). In a write-ahead log a commit is a plain write: a crash of the program loses nothing,
    // a crash of the system at most the last commits before a checkpoint, and the file stays whole
    // either way. The log and its index take the file's own mode.
    //
    // A file with no page yet would have its first page (which records the log's use) written
    // through a rollback journal, synced three times and unlinked, before the log takes over: on a
    // busy disk, seconds. A file that holds nothing has nothing to protect, so that one write goes
    // without a journal file or a sync; everything after it goes to the log.
    bool fresh = false;
    if (auto rs = db->executeQuery(QStringLiteral("PRAGMA page_count")))
        fresh = rs->next() && rs->longLongIntForColumnIndex(0) == 0;
    if (fresh) {
        db->executeUpdate(QStringLiteral("PRAGMA synchronous=OFF"));
        if (auto rs = db->executeQuery(QStringLiteral("PRAGMA journal_mode=MEMORY")))
            rs->next();
    }
    QString mode;
    if (auto rs = db->executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        if (rs->next())
            mode = rs->stringForColumnIndex(0);
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        qCWarning(lcCommonDatabase) << db->databasePath() << "has no write-ahead log (journal mode" << mode
                                    << db->lastErrorMessage() << "): commits wait for the disk";
        // Back to a journal on the disk and synced commits for the rest of the file's life.
        if (fresh) {
            if (auto rs = db->executeQuery(QStringLiteral("PRAGMA journal_mode=DELETE")))
                rs->next();
            db->executeUpdate(QStringLiteral("PRAGMA synchronous=FULL"));
        }
        return;
    }
    if (!db->executeUpdate(QStringLiteral("PRAGMA synchronous=NORMAL")))
        qCWarning(lcCommonDatabase) << "commits stay synced:" << db->lastErrorMessage();
    // The log is copied back into the file (and synced) off the committing thread.
    sqlite3_wal_hook(db->sqliteHandle(), &afterCommit, nullptr);
}

void CommonDatabaseCreator::createDatabaseDatabaseHandler(const QString &, VLDatabase *db)
{
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ BLOB, %@ TEXT, %@ TEXT, %@ TEXT, "
            "%@ LONG, %@ TEXT, %@ TEXT, %@ TEXT, %@ INTEGER, %@ DOUBLE);"),
        { VLDownloadTable, VLDownloadColumnID, VLDownloadColumnRequest, VLDownloadColumnURL,
            VLDownloadColumnMIMEType, VLDownloadColumnTextEncoding, VLDownloadColumnExpectedLength,
            VLDownloadColumnTempFile, VLDownloadColumnDestFile, VLDownlodaColumnDate, VLDownloadColumnStatus,
            VLDownloadClolumnCreateTime }));
    createCloudDownloadTablesOnV3(db);
}

void CommonDatabaseCreator::updateDatabaseFromVersionToVersionDatabaseHandler(
    const QString &, quint32 fromVersion, quint32, VLDatabase *db)
{
    updateDownloadTableToVersion2WithOldVersion(db, fromVersion);
    updateDownloadTableToVersion3WithOldVersion(db, fromVersion);
}

void CommonDatabaseCreator::createCloudDownloadTablesOnV2(VLDatabase *db)
{
    db->executeUpdateOrRaise(VLStringWithFormat(kCloudTaskV2, cloudTaskNames()));
    createFileStatusTable(db);
}

void CommonDatabaseCreator::createCloudDownloadTablesOnV3(VLDatabase *db)
{
    db->executeUpdateOrRaise(VLStringWithFormat(kCloudTaskV3, cloudTaskNames() << VLCloudTaskColumnUserID));
    createFileStatusTable(db);
}

void CommonDatabaseCreator::createFileStatusTable(VLDatabase *db)
{
    db->executeUpdateOrRaise(
        VLStringWithFormat(QStringLiteral("create table if not exists %@ (%@ text primary key,%@ integer)"),
            { VLFileStatusTable, VLFileStatusColumnPath, VLFileStatusColumnSystemType }));
}

void CommonDatabaseCreator::updateDownloadTableToVersion2WithOldVersion(VLDatabase *db, quint32 oldVersion)
{
    if (oldVersion > 1)
        return;
    createCloudDownloadTablesOnV2(db);
    // The file states are a copy of what the download rows hold: a copy that fails (a download
    // table of another layout, say) loses nothing and must not hold back the rest of the update.
    // A download without a destination, or a second download of the same path, is passed over.
    if (!db->executeUpdate(
            VLStringWithFormat(
                QStringLiteral("insert or ignore into %@(%@,%@) select %@,? from %@ where %@ IS NOT NULL"),
                { VLFileStatusTable, VLFileStatusColumnPath, VLFileStatusColumnSystemType,
                    VLDownloadColumnDestFile, VLDownloadTable, VLDownloadColumnDestFile }),
            { 1 }))
        qCWarning(
            lcCommonDatabase, "download file states not copied: %s", qUtf8Printable(db->lastErrorMessage()));
    // A file that has the column already (written by a release between the versions) must not
    // fail here at every start.
    if (!db->columnExistsInTableWithName(VLDownloadClolumnCreateTime, VLDownloadTable))
        db->executeUpdateOrRaise(VLStringWithFormat(QStringLiteral("alter table %@ add  column %@ DOUBLE"),
            { VLDownloadTable, VLDownloadClolumnCreateTime }));
}

void CommonDatabaseCreator::updateDownloadTableToVersion3WithOldVersion(VLDatabase *db, quint32)
{
    if (!db->tableExists(VLCloudTaskTable)) {
        // An older file without the transfer tables gets them whole, so the transfers have a home.
        try {
            createCloudDownloadTablesOnV3(db);
        } catch (const VLException &) {
            qCWarning(lcCommonDatabase, "transfer tables not made");
        }
        return;
    }
    if (db->columnExistsInTableWithName(VLCloudTaskColumnUserID, VLCloudTaskTable))
        return;
    if (!db->executeUpdate(VLStringWithFormat(QStringLiteral("alter table %@ add column %@ text"),
            { VLCloudTaskTable, VLCloudTaskColumnUserID })))
        qCWarning(
            lcCommonDatabase, "transfer user column not added: %s", qUtf8Printable(db->lastErrorMessage()));
}

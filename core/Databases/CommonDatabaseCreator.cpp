#include "core/Databases/CommonDatabaseCreator.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"

#include <QLoggingCategory>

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

} // namespace

CommonDatabaseCreator::CommonDatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

void CommonDatabaseCreator::prepareConnection(VLDatabase *db)
{
    // Download and transfer rows are written while files move, when the disk is busiest. With a
    // rollback journal every commit waits for the disk to flush (seconds behind a large write),
    // and the threads reading these rows wait with it. In a write-ahead log a commit is a plain
    // write: a crash of the program loses nothing, a crash of the system at most the last commits
    // before a checkpoint, and the file stays whole either way. The log and its index take the
    // file's own mode.
    QString mode;
    if (auto rs = db->executeQuery(QStringLiteral("PRAGMA journal_mode=WAL"))) {
        if (rs->next())
            mode = rs->stringForColumnIndex(0);
    }
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        qCWarning(lcCommonDatabase) << "no write-ahead log (journal mode" << mode << db->lastErrorMessage()
                                    << "): commits wait for the disk";
        return;
    }
    if (!db->executeUpdate(QStringLiteral("PRAGMA synchronous=NORMAL")))
        qCWarning(lcCommonDatabase) << "commits stay synced:" << db->lastErrorMessage();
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

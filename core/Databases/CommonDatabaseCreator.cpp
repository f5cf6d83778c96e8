#include "core/Databases/CommonDatabaseCreator.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLStringFormat.h"

namespace {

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
    // The destination path is the file-status key: a download without one, or a second download
    // of the same path, must not fail the copy of the others.
    db->executeUpdateOrRaise(
        VLStringWithFormat(
            QStringLiteral("insert or ignore into %@(%@,%@) select %@,? from %@ where %@ IS NOT NULL"),
            { VLFileStatusTable, VLFileStatusColumnPath, VLFileStatusColumnSystemType,
                VLDownloadColumnDestFile, VLDownloadTable, VLDownloadColumnDestFile }),
        { 1 });
    db->executeUpdateOrRaise(VLStringWithFormat(QStringLiteral("alter table %@ add  column %@ DOUBLE"),
        { VLDownloadTable, VLDownloadClolumnCreateTime }));
}

void CommonDatabaseCreator::updateDownloadTableToVersion3WithOldVersion(VLDatabase *db, quint32)
{
    if (db->columnExistsInTableWithName(VLCloudTaskColumnUserID, VLCloudTaskTable))
        return;
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral("alter table %@ add column %@ text"), { VLCloudTaskTable, VLCloudTaskColumnUserID }));
}

#include "core/Databases/CacheDatabaseCreator.h"

#include "core/Library/Database/VLDatabase.h"

CacheDatabaseCreator::CacheDatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

void CacheDatabaseCreator::createDatabaseDatabaseHandler(const QString &, VLDatabase *)
{ }

void CacheDatabaseCreator::updateDatabaseFromVersionToVersionDatabaseHandler(
    const QString &, quint32 fromVersion, quint32, VLDatabase *db)
{
    // The table belongs to older releases: a file without it has nothing to clear.
    if (fromVersion < 2 && db->tableExists(QStringLiteral("feedback")))
        db->executeUpdateOrRaise(QStringLiteral("DELETE FROM feedback;"));
}

#include "core/Databases/FileDBManager.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcFileDB, "vl.core.databases.filedb")
}

void FileDBManager::addFileAtPathWithSystemType(const QString &path, int systemType)
{
    VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase([&](VLDatabase *db) {
        if (!db->executeInsertIntoTableWithParameterDictionay(VLFileStatusTable,
                { { VLFileStatusColumnPath, path }, { VLFileStatusColumnSystemType, systemType } }))
            qCWarning(lcFileDB, "file origin not recorded: %s", qUtf8Printable(db->lastErrorMessage()));
    });
}

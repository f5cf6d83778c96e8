#include "core/Bookmark/BookmarkDBUtils.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLStringFormat.h"

namespace {

const QString kParentIndex = QStringLiteral("parentIndex");

} // namespace

void BookmarkDBUtils::createIndexInDB(VLDatabase *db)
{
    if (db->indexExistsOnTable(kParentIndex, VLBookmarkTable))
        return;
    db->executeUpdateOrRaise(VLStringWithFormat(QStringLiteral("create index %@ on %@(%@)"),
        { kParentIndex, VLBookmarkTable, VLBookmarkColumnParentID }));
}

void BookmarkDBUtils::addReservedColumnInDB(VLDatabase *db)
{
    if (db->columnExistsInTableWithName(VLBookmarkColumnReserved, VLBookmarkTable))
        return;
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral("alter table %@ add  column %@ TEXT"), { VLBookmarkTable, VLBookmarkColumnReserved }));
}

void BookmarkDBUtils::updateDBUnderVersion3InDBForPadWithOldVersion(VLDatabase *db, quint32)
{
    createIndexInDB(db);
}

void BookmarkDBUtils::updateDBUnderVersion2InDBForPhoneWithOldVersion(VLDatabase *db, quint32)
{
    createIndexInDB(db);
}

void BookmarkDBUtils::updateDBUnderVersion4InDBForPadWithOldVersion(VLDatabase *db, quint32)
{
    addReservedColumnInDB(db);
}

void BookmarkDBUtils::updateDBUnderVersion4InDBForIphoneWithOldVersion(VLDatabase *db, quint32)
{
    addReservedColumnInDB(db);
}

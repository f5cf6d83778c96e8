/*
 * Creates the bookmarks table in a new database and brings an existing one to the same shape,
 * leaving the index and the added column to BookmarkDBUtils.
 */
#include "core/Bookmark/BookmarkSchemaStep.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "platform/VLStringFormat.h"

BookmarkSchemaStep::BookmarkSchemaStep(QObject *parent)
    : VLSchemaStep(parent)
{ }

void BookmarkSchemaStep::createTablesInDB(VLDatabase *db)
{
    // The table name comes first, then the twelve columns in the order of their marks; a new
    // column needs its mark and its name at the same place.
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ INTEGER, %@ VARCHAR[40], %@ TEXT, "
            "%@ TEXT, %@ INTEGER, %@ INTEGER, %@ INTEGER, %@ INTEGER, %@ LONG, %@ BLOB, %@ TEXT);"),
        { VLBookmarkTable, VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnGUID,
            VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnPosition, VLBookmarkColumnVisits,
            VLBookmarkColumnSource, VLBookmarkColumnType, VLBookmarkColumnLastModified,
            VLBookmarkColumnFavicon, VLBookmarkColumnReserved }));
    // Comes after the table, which the index is built on.
    BookmarkDBUtils::createIndexInDB(db);
}

void BookmarkSchemaStep::updateForTablet(VLDatabase *db, quint32 oldVersion, QStringList *)
{
    // One step adds the index and the other the column, so neither depends on the other having
    // run.
    BookmarkDBUtils::updateDBUnderVersion3InDBForPadWithOldVersion(db, oldVersion);
    BookmarkDBUtils::updateDBUnderVersion4InDBForPadWithOldVersion(db, oldVersion);
}

void BookmarkSchemaStep::updateForPhone(VLDatabase *db, quint32 oldVersion)
{
    BookmarkDBUtils::updateDBUnderVersion4InDBForIphoneWithOldVersion(db, oldVersion);
    BookmarkDBUtils::updateDBUnderVersion2InDBForPhoneWithOldVersion(db, oldVersion);
}

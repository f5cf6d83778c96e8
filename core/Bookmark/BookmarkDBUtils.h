#pragma once

#include "core/Bookmark/Bookmark.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

class VLDatabase;

// The statements of the bookmarks table of the per-user database. Class functions without state;
// each runs on the connection it is given, inside a block of that file's queue.
//
// Listing order, wherever children are listed: rows without a position first, then ascending
// position, ties by ascending row id. Writers that change more than one row run as one savepoint,
// so they are atomic whether or not the caller has a transaction open: either every row changes or
// none does.
class BookmarkDBUtils {
public:
    // Reading. These answer what they could read (an empty list, nullopt, 0) when a query fails.
    static QList<Bookmark> selectBookmarksInDBDb(qint32 folderId, VLDatabase *db);
    static QList<Bookmark> selectBookmarkFoldersDb(qint32 folderId, VLDatabase *db);
    static std::optional<Bookmark> bookmarkWithIDDb(qint32 id, VLDatabase *db);
    // Direct children of both kinds.
    static int numberOfItemsInFolderDb(qint32 folderId, VLDatabase *db);
    // Every folder (or every link) in row id order with ID, parentID, URL and title. Throw a
    // VLException carrying the connection's last error when the query fails.
    static QList<Bookmark> selectAllFolders(VLDatabase *db);
    static QList<Bookmark> selectAllFavItems(VLDatabase *db);
    // The title of the row; "/" for the root, a missing row or a NULL title. Throws a VLException
    // when the query fails.
    static QString getParentNameDb(qint32 id, VLDatabase *db);
    // True when no row (of the whole table, or among the folder's children) has exactly this
    // address or title.
    static bool canAddURLDb(const QString &url, VLDatabase *db);
    static bool canAddURLInFolderDb(const QString &url, qint32 folderId, VLDatabase *db);
    static bool canAddFolderInFolderDb(const QString &name, qint32 folderId, VLDatabase *db);

    // Writing.
    // Inserts the record's title, type and (when not null) address with one visit under the folder
    // at the position, after moving every positioned child at or after it one place down. Both steps
    // or neither. The new row id, or VLDatabaseBuilderFailed.
    static qint64 insertBookmarkInDBParentPositionDb(
        const Bookmark &record, qint32 folderId, qint32 position, VLDatabase *db);
    // Title and address of the row; a null address leaves the address as it is (folders). The number
    // of changed rows, or VLDatabaseBuilderFailed.
    static qint64 updateBookmarkNewTitleNewURLDb(
        qint32 id, const QString &title, const QString &url, VLDatabase *db);
    // A form's save: the update above and the move below as one step. False (nothing changed) when
    // either fails or the move is refused.
    static bool updateBookmarkNewTitleNewURLMoveToDb(
        qint32 id, const QString &title, const QString &url, qint32 folderId, VLDatabase *db);
    // Makes the row a child of the folder, keeping its position. Refused (false, nothing changed)
    // when the target is the row itself, lies inside the row's own subtree, or is neither the root
    // nor a folder: any of these would cut rows off from the tree for good.
    static bool moveItemfromToDb(qint32 id, qint32 folderId, VLDatabase *db);
    // Deletes the row and, for a folder, everything below it, however deep. False (nothing deleted)
    // on failure.
    static bool deleteBookmarkInDBDb(qint32 id, VLDatabase *db);
    // The records' rows and subtrees, all or none.
    static bool deleteBookmarksInDBDb(const QList<Bookmark> &records, VLDatabase *db);
    static bool clearAll(VLDatabase *db);

    // Schema steps, run by the per-user database creator inside its creation or migration
    // transaction. Each does nothing when its object already exists; a failing statement is logged
    // and thrown as a VLException named by the connection's last error message, which rolls the
    // transaction back.
    // Index "parentIndex" on bookmarks(parent).
    static void createIndexInDB(VLDatabase *db);
    // The TEXT column "reserved" of bookmarks.
    static void addReservedColumnInDB(VLDatabase *db);
    // The migration steps by build and version; none of them looks at the old version.
    static void updateDBUnderVersion3InDBForPadWithOldVersion(VLDatabase *db, quint32 oldVersion);
    static void updateDBUnderVersion2InDBForPhoneWithOldVersion(VLDatabase *db, quint32 oldVersion);
    static void updateDBUnderVersion4InDBForPadWithOldVersion(VLDatabase *db, quint32 oldVersion);
    static void updateDBUnderVersion4InDBForIphoneWithOldVersion(VLDatabase *db, quint32 oldVersion);
};

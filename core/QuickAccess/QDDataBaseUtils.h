#pragma once

#include "core/QuickAccess/QDItemInfo.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class VLDatabase;
class VLDatabaseQueue;

// The quick-access table "quickdial_v2" of the per-user database "vlbrowser.db", and the lists of
// that file's "history" and "bookmarks" tables that the home page and the tile editor show. Class
// functions without state; each runs its statements on the current user's database queue (after a
// change of user, on the new user's file), blocking its caller; the guest functions on the guest's
// queue. Any thread. Nothing throws: a writer that fails answers false, a reader gives fewer
// records or an empty list. A text is blank when it is empty after trimming white space.
class QDDataBaseUtils {
public:
    // Tiles.
    // Deletes the placeholder rows (null url), then every tile in itemTag order with all fields
    // and its tag; rows with a blank url stay in the table and out of the list.
    static QList<QDItemInfo> queryFromQDTable();
    // Adds the tile (row id assigned by the file). False, writing nothing, when its url is blank
    // or already a tile; the check and the insert are one transaction, so two threads inserting
    // one address cannot both succeed.
    static bool insertQDTableWithInfo(const QDItemInfo &info);
    // The same, into the database of a user named when the caller began (a copy that must not
    // follow a change of user); asks no manager for anything, so a worker may call it while the
    // managers go.
    static bool insertQDTableWithInfoInQueue(
        const QDItemInfo &info, const std::shared_ptr<VLDatabaseQueue> &queue);
    // The same inside the caller's transaction on db: false for a blank address, an address that is
    // a tile already, or a refused write.
    static bool insertQDTableWithInfoInDb(const QDItemInfo &info, VLDatabase *db);
    // insertQDTableWithInfo() of each tile, in one transaction of the current user's file: a few
    // tiles added at once wait for the disk once, not once each. Whether each was added (none when
    // the transaction could not be committed).
    static QList<bool> insertQDTableWithInfos(const QList<QDItemInfo> &infos);
    static bool deleteQDTableByInfo(const QDItemInfo &info); // false for a blank url
    static bool updatQDTableTag(int tag, const QString &url); // false for a blank url
    // Rewrites the row with the key address (the record's own url when the key is blank) with the
    // record's title, url, iconUrl and both paths. False when both are blank or the statement
    // fails; true also when no row matched.
    static bool updateQDTableInfoByURL(const QDItemInfo &info, const QString &key);
    static bool checkForSameUrl(const QString &url);
    // The same inside the caller's transaction on db (false when it cannot be read).
    static bool checkForSameUrlInDb(const QString &url, VLDatabase *db);
    static bool checkForSameTitle(const QString &title);
    // Tiles with an address, not counting the app-centre tile.
    static int queryQDTableRowsNumber();
    // The last tile with the address (url, title, iconPath only); null for an empty address or
    // when no tile has it.
    static std::optional<QDItemInfo> queryFromQDTable(const QString &url);
    // The tiles in itemTag order (url, title, iconPath), only those whose url contains the filter
    // (ASCII case-insensitive) when it is not blank; the first max of them (0: all).
    static QList<QDItemInfo> queryFromQDTableMax(const QString &filter, int max);

    // Guest tiles, for copying them into a new account.
    // The guest's tiles with an address, in stored order, all fields but itemTag.
    static QList<QDItemInfo> queryQuickAccessFromGuestAccount();
    // The same, from the guest's database opened before.
    static QList<QDItemInfo> queryQuickAccessFromGuestQueue(const std::shared_ptr<VLDatabaseQueue> &guest);
    // Whether one of the guest's addresses is not among the current user's tiles.
    static bool isGuestAccountQuickAccessHasChanged();
    // The same for the guest's and the user's files. Any thread; asks no manager.
    static bool isGuestAccountQuickAccessHasChangedFor(
        const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &user);

    // Lists of the tile editor (keyword: a part of the address; max: the most entries, 0 for all
    // where said).
    // The recommended sites of "quickdial.xml" that are not tiles yet, whose address contains the
    // keyword (case-sensitive) when it is not blank; max must be positive.
    static QList<QDItemInfo> queryFromWebsiteMax(const QString &keyword, int max);
    // Bookmarked links, most visited first (max 0: all).
    static QList<QDItemInfo> queryFromBookmarkTableMax(const QString &keyword, int max);
    // Visits, most recent first (max 0: all).
    static QList<QDItemInfo> queryFromHistaoryTableMax(const QString &keyword, int max);

    // The history of the home page: a marker record titled "Today" (url null) and today's visits
    // newest first, then a marker titled "Before" and the earlier visits; a marker only when its
    // part has visits; at most 40 entries, markers included. Today runs from local midnight to the
    // next local midnight.
    static QList<QDItemInfo> getHistory();
    static void deleteTodayHistory();
    static void deleteBeforeHistory();
    static bool deleteHistoryByUrl(const QString &url); // false for a blank url
    static bool clearHistoryTable();

    // The address of the app-centre tile; empty when that service has no address.
    static QString appCenterAddress();
    // The file name of a tile's configuration icon: the last "/" component of its icon address;
    // null when that is empty, "." or "..", or holds "?", "#" or a backslash (such a tile has no
    // icon file).
    static QString iconFileName(const QString &iconUrl);

    // "create table if not exists quickdial_v2 (...)" with the table's seven columns.
    static QString createQDTableStatement();

    // Moves the tiles of the old table "quickdial" into "quickdial_v2", on the connection of the
    // per-user creator's migration transaction: the old rows' icon blobs become "%d.png" files
    // (whole seconds since 1970 plus the row's index) in the configuration-icon folder, the old
    // table is emptied, 60 slot rows tagged 10012 to 10071 are added and the n-th old tile fills
    // slot 10012 + n (tiles after the sixtieth find no slot). Without an old table only the slots
    // are made.
    //
    // The move is an optional step and never throws: when a statement or an icon write fails, its
    // own savepoint takes its statements back (the old tiles stay in "quickdial"), the icon files
    // it wrote are removed, the failure is logged and an empty "quickdial_v2" still gets its
    // slots. The paths of the icons written by a move that succeeded go to `writtenIcons` (when
    // given), so that the caller can remove them should a later step of the same transaction fail.
    static void updateQDTableToVersion2(VLDatabase *db, QStringList *writtenIcons = nullptr);
};

#pragma once

#include <QtGlobal>

class VLDatabase;

// The statements of the bookmarks table of the per-user database. Class functions without state;
// each runs on the connection it is given, inside a block of that file's queue.
class BookmarkDBUtils {
public:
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

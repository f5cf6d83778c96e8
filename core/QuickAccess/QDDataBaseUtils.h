#pragma once

#include <QString>
#include <QStringList>

class VLDatabase;

// The statements of the quick-access table "quickdial_v2" of the per-user database. Class
// functions without state.
class QDDataBaseUtils {
public:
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

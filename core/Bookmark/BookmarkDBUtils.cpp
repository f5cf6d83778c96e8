/*
 * Reads and changes the rows of the bookmarks table through SQL on the connection passed in,
 * keeping nothing between calls. Whole rows come from selectRecords, which turns them into plain
 * Bookmark values, while duplicate checks and child counts go through countFor. Changes that take
 * several statements are handed to inSavepoint as a lambda whose answer decides whether they are
 * kept or undone together. Table and column names are written into the statement text, whereas
 * ids, titles, addresses and positions travel as arguments for the ? marks.
 */
#include "core/Bookmark/BookmarkDBUtils.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"

#include <QLoggingCategory>

#include <unordered_set>
#include <vector>

Q_LOGGING_CATEGORY(lcBookmarkStore, "vl.core.bookmarks")

namespace {

// Existing databases are searched for this name, so changing it would make createIndexInDB add a
// second index beside the first.
const QString kParentIndex = QStringLiteral("parentIndex");

// Fills the %@ marks with names in list order, so a name used twice in the format must be listed
// twice.
QString sql(const char *format, const QVariantList &names)
{
    return VLStringWithFormat(QString::fromLatin1(format), names);
}

// Children in listing order: no position first, then ascending position, ties by row id.
QString listingOrder()
{
    // The first term is 0 for a row without a position and 1 for the others, so positions 2, NULL,
    // 1 are listed as NULL, 1, 2.
    return sql("(%@ IS NOT NULL), %@, %@",
        { VLBookmarkColumnPosition, VLBookmarkColumnPosition, VLBookmarkColumnID });
}

// Reads the current row by column name. The depth and chindCount fields have no column here and
// stay 0.
Bookmark recordFrom(const VLResultSet &rows)
{
    Bookmark record;
    record.title = rows.stringForColumn(VLBookmarkColumnTitle);
    record.ID = quint32(rows.longLongIntForColumn(VLBookmarkColumnID));
    record.URL = rows.stringForColumn(VLBookmarkColumnUrl);
    record.type = rows.intForColumn(VLBookmarkColumnType);
    record.parentID = quint32(rows.longLongIntForColumn(VLBookmarkColumnParentID));
    return record;
}

// Must contain every column recordFrom reads; a field added there needs its column here as well.
const QStringList &recordColumns()
{
    static const QStringList columns { VLBookmarkColumnID, VLBookmarkColumnTitle, VLBookmarkColumnUrl,
        VLBookmarkColumnType, VLBookmarkColumnParentID };
    return columns;
}

// With raise false, a failed query gives the rows read so far, which a caller cannot tell from a
// short or empty result. With raise true it throws instead.
QList<Bookmark> selectRecords(
    VLDatabase *db, const QString &where, const QVariantList &arguments, const QString &orderBy, bool raise)
{
    QList<Bookmark> records;
    auto rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
        VLBookmarkTable, recordColumns(), where, arguments, orderBy, QString(), QString());
    if (rows) {
        while (rows->next())
            records.append(recordFrom(*rows));
    }
    // Checked after the loop, so that an error which ends the reading halfway also discards the
    // partial list.
    if (raise && db->hadError()) {
        qCWarning(lcBookmarkStore, "%s", qUtf8Printable(db->lastErrorMessage()));
        throw VLException(QStringLiteral("VLBookmarkStoreError"), db->lastErrorMessage());
    }
    return records;
}

// Answers -1 on failure, apart from a true count of 0. The condition is appended after formatting,
// so its own %@ marks must already be filled.
qint64 countFor(VLDatabase *db, const QString &where, const QVariantList &arguments)
{
    auto rows
        = db->executeQuery(sql("select count(*) from %@ where ", { VLBookmarkTable }) + where, arguments);
    if (!rows || !rows->next())
        return -1;
    return rows->longLongIntForColumnIndex(0);
}

// Runs the body as one savepoint: its statements stay only when it answers true and the savepoint
// is released. Nested savepoints work inside and outside a caller's transaction, so the store never
// needs to know which it is in. Outside one, the savepoint sits in a transaction of its own that
// takes the file's write lock first, waiting for another writer as long as the connection waits
// for a lock (a transaction that read first and only then asked to write would be refused at once,
// without that wait). Its commit fails when another connection keeps the file locked past the
// wait: the change is then rolled back whole, so that nothing reports as stored what a restart
// would not find, and the connection is not left inside a transaction that would swallow the next
// writes.
template <typename Body> bool inSavepoint(VLDatabase *db, const char *name, Body body)
{
    const QString savepoint = QString::fromLatin1(name);
    // Must be read before BEGIN changes the answer. It decides who ends the transaction: only the
    // call that opened it commits it or rolls it back entirely.
    const bool outermost = !db->inTransaction();
    if (outermost && !db->executeUpdate(QStringLiteral("BEGIN IMMEDIATE"))) {
        qCWarning(lcBookmarkStore, "%s not started: %s", name, qUtf8Printable(db->lastErrorMessage()));
        return false;
    }
    if (!db->executeUpdate(QStringLiteral("SAVEPOINT ") + savepoint)) {
        // BEGIN has already succeeded at this point, so the transaction must be ended before
        // leaving.
        if (outermost)
            db->executeUpdate(QStringLiteral("ROLLBACK"));
        qCWarning(lcBookmarkStore, "%s not started: %s", name, qUtf8Printable(db->lastErrorMessage()));
        return false;
    }
    auto undo = [&] {
        // Ends reads that the body left unfinished before the rollback runs. A caller should not
        // count on a result set of its own surviving a failed change.
        db->closeOpenResultSets();
        if (outermost) {
            db->executeUpdate(QStringLiteral("ROLLBACK"));
        } else {
            // ROLLBACK TO undoes the changes but leaves the savepoint in place; RELEASE then
            // removes it. The caller's transaction stays open with its earlier work intact.
            db->executeUpdate(QStringLiteral("ROLLBACK TO ") + savepoint);
            db->executeUpdate(QStringLiteral("RELEASE ") + savepoint);
        }
    };
    bool kept = false;
    try {
        kept = body();
    } catch (...) {
        // An exception from the body leaves the table as it was and then travels on to the caller.
        undo();
        throw;
    }
    if (!kept) {
        // Logged before undo, whose own statements could replace the connection's last error.
        qCWarning(lcBookmarkStore, "%s rolled back: %s", name, qUtf8Printable(db->lastErrorMessage()));
        undo();
        return false;
    }
    // Releasing a nested savepoint only hands its changes to the caller's transaction, which still
    // decides their fate; the outermost call must also commit. If COMMIT fails after the release,
    // undo takes its outermost branch, which does not need the savepoint any more.
    if (!db->executeUpdate(QStringLiteral("RELEASE ") + savepoint)
        || (outermost && !db->executeUpdate(QStringLiteral("COMMIT")))) {
        qCWarning(
            lcBookmarkStore, "%s not stored, rolled back: %s", name, qUtf8Printable(db->lastErrorMessage()));
        undo();
        return false;
    }
    return true;
}

// The ids of the child folders of one folder.
bool childFolderIds(VLDatabase *db, qint64 folderId, std::vector<qint64> &out)
{
    auto rows = db->executeQuery(
        sql("select %@ from %@ where %@ = ? and %@ = 1",
            { VLBookmarkColumnID, VLBookmarkTable, VLBookmarkColumnParentID, VLBookmarkColumnType }),
        { folderId });
    if (!rows)
        return false;
    while (rows->next())
        out.push_back(rows->longLongIntForColumnIndex(0));
    // A loop stopped by an error looks like one that ran out of rows. Without this check
    // deleteSubtree would take a partial list as complete and leave deeper rows without a parent.
    return !db->hadError();
}

// The row and everything below it, without recursion: a downloaded tree may be thousands of
// folders deep. The visited set ends the walk even on rows whose parents form a cycle.
bool deleteSubtree(VLDatabase *db, qint64 id)
{
    // The ids are collected before anything is deleted, because a subfolder's row goes with its
    // parent's children and its id could not be read afterwards. Starting from 0 covers everything
    // reachable from the root.
    std::unordered_set<qint64> visited { id };
    std::vector<qint64> work { id };
    std::vector<qint64> folders;
    while (!work.empty()) {
        const qint64 folder = work.back();
        work.pop_back();
        folders.push_back(folder);
        std::vector<qint64> children;
        if (!childFolderIds(db, folder, children))
            return false;
        for (qint64 child : children) {
            if (visited.insert(child).second)
                work.push_back(child);
        }
    }
    // For folder 5 holding link 8 and folder 7, the walk collects 5 and 7. The first delete
    // removes rows 7 and 8, the second whatever lay in 7, and the last statement row 5 itself.
    const QString deleteChildren
        = sql("delete from %@ where %@ = ?", { VLBookmarkTable, VLBookmarkColumnParentID });
    for (qint64 folder : folders) {
        // A failure here leaves earlier folders already emptied; both callers run inside
        // inSavepoint, which undoes that.
        if (!db->executeUpdate(deleteChildren, { folder }))
            return false;
    }
    return db->executeUpdate(
        sql("delete from %@ where %@ = ?", { VLBookmarkTable, VLBookmarkColumnID }), { id });
}

// True when the target may become the row's parent: the root, or a folder that is not the row and
// has not the row among its ancestors.
bool isValidMoveTarget(VLDatabase *db, qint64 id, qint64 target)
{
    // The root has no row, so the lookup below would refuse it.
    if (target == 0)
        return true;
    const auto folder = BookmarkDBUtils::bookmarkWithIDDb(qint32(target), db);
    if (!folder || !folder->isFolder())
        return false;
    std::unordered_set<qint64> seen;
    // Climbs from the target to the root. Moving 5 into 7, where 7 lies in 5, visits 7, then meets
    // 5 and is refused. A repeated id means the parents already form a cycle, which would
    // otherwise never end.
    for (qint64 current = target; current != 0;) {
        if (current == id || !seen.insert(current).second)
            return false;
        const auto row = BookmarkDBUtils::bookmarkWithIDDb(qint32(current), db);
        // A missing ancestor means the target does not hang from the root, so a row moved there
        // would be out of reach.
        if (!row)
            return false;
        current = row->parentID;
    }
    return true;
}

bool moveItem(VLDatabase *db, qint64 id, qint64 folderId)
{
    if (!isValidMoveTarget(db, id, folderId)) {
        qCWarning(lcBookmarkStore, "move of %lld into %lld refused", id, folderId);
        return false;
    }
    // Only the parent changes. The row may now share its position with a child already in the
    // folder, and the listing then orders the two by row id.
    return db->executeUpdate(sql("update %@ set %@ = ? where %@ = ?",
                                 { VLBookmarkTable, VLBookmarkColumnParentID, VLBookmarkColumnID }),
        { folderId, id });
}

} // namespace

QList<Bookmark> BookmarkDBUtils::selectBookmarksInDBDb(qint32 folderId, VLDatabase *db)
{
    return selectRecords(
        db, VLBookmarkColumnParentID + QStringLiteral(" = ?"), { folderId }, listingOrder(), false);
}

QList<Bookmark> BookmarkDBUtils::selectBookmarkFoldersDb(qint32 folderId, VLDatabase *db)
{
    return selectRecords(db, sql("%@ = ? and %@ = 1", { VLBookmarkColumnParentID, VLBookmarkColumnType }),
        { folderId }, listingOrder(), false);
}

std::optional<Bookmark> BookmarkDBUtils::bookmarkWithIDDb(qint32 id, VLDatabase *db)
{
    const QList<Bookmark> records
        = selectRecords(db, VLBookmarkColumnID + QStringLiteral(" = ?"), { id }, QString(), false);
    if (records.isEmpty())
        return std::nullopt;
    return records.first();
}

int BookmarkDBUtils::numberOfItemsInFolderDb(qint32 folderId, VLDatabase *db)
{
    // Turns the -1 of a failed count into 0.
    return int(
        qMax<qint64>(0, countFor(db, VLBookmarkColumnParentID + QStringLiteral(" = ?"), { folderId })));
}

QList<Bookmark> BookmarkDBUtils::selectAllFolders(VLDatabase *db)
{
    return selectRecords(db, VLBookmarkColumnType + QStringLiteral(" = 1"), {}, VLBookmarkColumnID, true);
}

QList<Bookmark> BookmarkDBUtils::selectAllFavItems(VLDatabase *db)
{
    return selectRecords(db, VLBookmarkColumnType + QStringLiteral(" = 0"), {}, VLBookmarkColumnID, true);
}

// Takes the id of the folder whose title is wanted, not the id of one of its children.
QString BookmarkDBUtils::getParentNameDb(qint32 id, VLDatabase *db)
{
    const QList<Bookmark> records
        = selectRecords(db, VLBookmarkColumnID + QStringLiteral(" = ?"), { id }, QString(), true);
    // A title that is empty but not null is returned as it is.
    if (records.isEmpty() || records.first().title.isNull())
        return QStringLiteral("/");
    return records.first().title;
}

bool BookmarkDBUtils::canAddURLDb(const QString &url, VLDatabase *db)
{
    // A failed count is -1, not 0, so the answer is then false and nothing is added on the
    // strength of an unread table.
    return countFor(db, VLBookmarkColumnUrl + QStringLiteral(" = ?"), { url }) == 0;
}

bool BookmarkDBUtils::canAddURLInFolderDb(const QString &url, qint32 folderId, VLDatabase *db)
{
    return countFor(db, sql("%@ = ? and %@ = ?", { VLBookmarkColumnUrl, VLBookmarkColumnParentID }),
               { url, folderId })
        == 0;
}

bool BookmarkDBUtils::canAddFolderInFolderDb(const QString &name, qint32 folderId, VLDatabase *db)
{
    // The type is not part of the condition, so a link with the same title in the folder also
    // makes this false.
    return countFor(db, sql("%@ = ? and %@ = ?", { VLBookmarkColumnTitle, VLBookmarkColumnParentID }),
               { name, folderId })
        == 0;
}

qint64 BookmarkDBUtils::insertBookmarkInDBParentPositionDb(
    const Bookmark &record, qint32 folderId, qint32 position, VLDatabase *db)
{
    qint64 rowId = VLDatabaseBuilderFailed;
    const bool stored = inSavepoint(db, "bookmark_insert", [&] {
        // Makes room first: with children at 0, 1 and 2, an insert at 1 moves the last two to 2
        // and 3. Rows without a position do not match the comparison and stay as they are.
        if (!db->executeUpdate(sql("update %@ set %@ = %@ + 1 where %@ = ? and %@ >= ?",
                                   { VLBookmarkTable, VLBookmarkColumnPosition, VLBookmarkColumnPosition,
                                       VLBookmarkColumnParentID, VLBookmarkColumnPosition }),
                { folderId, position }))
            return false;
        // The id is left out, so SQLite assigns it through the integer primary key.
        QVariantMap values { { VLBookmarkColumnParentID, folderId }, { VLBookmarkColumnTitle, record.title },
            { VLBookmarkColumnType, record.type }, { VLBookmarkColumnPosition, position } };
        if (!record.URL.isNull()) {
            values.insert(VLBookmarkColumnUrl, record.URL);
            values.insert(VLBookmarkColumnVisits, 1);
        }
        rowId = db->insertIntoTableWithContentValues(VLBookmarkTable, values);
        return rowId != VLDatabaseBuilderFailed;
    });
    // The insert may have set rowId even though the commit then failed, so the savepoint's result
    // decides which value is returned.
    return stored ? rowId : VLDatabaseBuilderFailed;
}

qint64 BookmarkDBUtils::updateBookmarkNewTitleNewURLDb(
    qint32 id, const QString &title, const QString &url, VLDatabase *db)
{
    QVariantMap values { { VLBookmarkColumnTitle, title } };
    if (!url.isNull())
        values.insert(VLBookmarkColumnUrl, url);
    return db->updateTableContentValuesWhereWhereArgs(
        VLBookmarkTable, values, VLBookmarkColumnID + QStringLiteral(" = ?"), { id });
}

bool BookmarkDBUtils::updateBookmarkNewTitleNewURLMoveToDb(
    qint32 id, const QString &title, const QString &url, qint32 folderId, VLDatabase *db)
{
    return inSavepoint(db, "bookmark_update_move", [&] {
        // A refused move also takes back the new title and address. An update that matched no row
        // answers 0, which does not count as a failure here.
        return updateBookmarkNewTitleNewURLDb(id, title, url, db) != VLDatabaseBuilderFailed
            && moveItem(db, id, folderId);
    });
}

bool BookmarkDBUtils::moveItemfromToDb(qint32 id, qint32 folderId, VLDatabase *db)
{
    // Needs no savepoint: the checks only read, and the change is a single statement.
    return moveItem(db, id, folderId);
}

bool BookmarkDBUtils::deleteBookmarkInDBDb(qint32 id, VLDatabase *db)
{
    return inSavepoint(db, "bookmark_delete", [&] { return deleteSubtree(db, id); });
}

bool BookmarkDBUtils::deleteBookmarksInDBDb(const QList<Bookmark> &records, VLDatabase *db)
{
    return inSavepoint(db, "bookmark_delete_rows", [&] {
        // Only the ID of each record is used. A record inside a folder deleted earlier in the list
        // matches no rows the second time, which is not an error.
        for (const Bookmark &record : records) {
            if (!deleteSubtree(db, record.ID))
                return false;
        }
        return true;
    });
}

bool BookmarkDBUtils::clearAll(VLDatabase *db)
{
    // Also removes rows that cannot be reached from the root, which a subtree delete starting
    // there would miss.
    return db->executeUpdate(sql("delete from %@", { VLBookmarkTable }));
}

void BookmarkDBUtils::createIndexInDB(VLDatabase *db)
{
    // Creation and migration both come through here, so the index may already exist. It serves the
    // lookups by parent that listing, counting and subtree deletion rely on.
    if (db->indexExistsOnTable(kParentIndex, VLBookmarkTable))
        return;
    db->executeUpdateOrRaise(VLStringWithFormat(QStringLiteral("create index %@ on %@(%@)"),
        { kParentIndex, VLBookmarkTable, VLBookmarkColumnParentID }));
}

void BookmarkDBUtils::addReservedColumnInDB(VLDatabase *db)
{
    // SQLite's ADD COLUMN fails on a column that exists, and tables made by
    // BookmarkSchemaStep::createTablesInDB already have this one.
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

#include "core/Sync/Bookmarks/BookmarkFirstSyncMerge.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Sync/Utils/SynUtils.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QStringList>

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcFirstSyncMerge, "vl.core.bookmarksync.merge")

[[noreturn]] void failMerge(const QString &reason)
{
    throw VLException(QStringLiteral("BookmarkFirstSyncMergeError"), reason);
}

// What an added row takes over from the local row, in this order after its new parent. The id is
// new and the position is left out, so that added rows list after the service's rows of their
// folder (which have none) in the order they were inserted.
QStringList carriedColumns()
{
    return { VLBookmarkColumnGUID, VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnVisits,
        VLBookmarkColumnSource, VLBookmarkColumnType, VLBookmarkColumnLastModified, VLBookmarkColumnFavicon,
        VLBookmarkColumnReserved };
}

struct MergeRow {
    qint64 id = 0;
    bool folder = false;
    QString title;
    QString url;
    QVariantList carried; // carriedColumns(), in order
};

// Every row of the table and each folder's children in listing order.
struct MergeTree {
    std::vector<MergeRow> rows;
    std::unordered_map<qint64, std::vector<std::size_t>> children; // parent id -> indexes in rows
};

MergeTree readMergeTree(VLDatabase *db)
{
    const QStringList carried = carriedColumns();
    // Listing order: rows without a position first, then by position, then by row id.
    auto set = db->executeQuery(
        VLStringWithFormat(QStringLiteral("select %@, %@, %@, %@ from %@ order by (%@ is not null), %@, %@"),
            { VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnType,
                carried.join(QLatin1String(", ")), VLBookmarkTable, VLBookmarkColumnPosition,
                VLBookmarkColumnPosition, VLBookmarkColumnID }));
    if (!set)
        failMerge(db->lastErrorMessage());
    MergeTree tree;
    const int titleColumn = 3 + int(carried.indexOf(VLBookmarkColumnTitle));
    const int urlColumn = 3 + int(carried.indexOf(VLBookmarkColumnUrl));
    while (set->next()) {
        MergeRow row;
        row.id = set->longLongIntForColumnIndex(0);
        row.folder = set->intForColumnIndex(2) == 1;
        row.title = set->stringForColumnIndex(titleColumn);
        row.url = set->stringForColumnIndex(urlColumn);
        for (int i = 0; i < carried.size(); ++i)
            row.carried << set->objectForColumnIndex(3 + i);
        tree.children[set->longLongIntForColumnIndex(1)].push_back(tree.rows.size());
        tree.rows.push_back(std::move(row));
    }
    if (db->hadError())
        failMerge(db->lastErrorMessage());
    return tree;
}

// Where the service keeps each folder path, and which addresses its folders of each path hold.
// Of two service folders with one path, the first in listing order takes the added entries.
struct ServiceIndex {
    QHash<QStringList, qint64> folderAtPath;
    QHash<QStringList, QSet<QString>> addressesAtPath;
};

ServiceIndex indexServiceTree(const MergeTree &tree)
{
    ServiceIndex index;
    index.folderAtPath.insert(QStringList(), 0);
    std::vector<std::pair<qint64, QStringList>> pending { { 0, QStringList() } };
    std::unordered_set<qint64> seen { 0 };
    while (!pending.empty()) {
        const auto [folder, path] = pending.back();
        pending.pop_back();
        const auto found = tree.children.find(folder);
        if (found == tree.children.end())
            continue;
        for (const std::size_t i : found->second) {
            const MergeRow &row = tree.rows[i];
            if (!seen.insert(row.id).second)
                continue;
            if (!row.folder) {
                index.addressesAtPath[path].insert(row.url);
                continue;
            }
            const QStringList childPath = path + QStringList { row.title };
            if (!index.folderAtPath.contains(childPath))
                index.folderAtPath.insert(childPath, row.id);
            pending.push_back({ row.id, childPath });
        }
    }
    return index;
}

// Adds, under the service's tree, every local entry it lacks; answers how many rows were added.
int addMissingLocalEntries(VLDatabase *db, const MergeTree &local, const ServiceIndex &service)
{
    const QStringList carried = carriedColumns();
    const QString insert = VLStringWithFormat(QStringLiteral("insert into %@ (%@, %@) values (?%@)"),
        { VLBookmarkTable, VLBookmarkColumnParentID, carried.join(QLatin1String(", ")),
            QStringLiteral(", ?").repeated(carried.size()) });
    const auto add = [&](const MergeRow &row, qint64 parent) {
        if (!db->executeUpdate(insert, QVariantList { parent } + row.carried))
            failMerge(db->lastErrorMessage());
        return db->lastInsertRowId();
    };

    struct Pending {
        qint64 localFolder;
        QStringList path;
        qint64 target; // the row the folder's entries go under
    };
    std::vector<Pending> pending { { 0, QStringList(), 0 } };
    std::unordered_set<qint64> seen { 0 };
    int added = 0;
    while (!pending.empty()) {
        const Pending folder = pending.back();
        pending.pop_back();
        const auto found = local.children.find(folder.localFolder);
        if (found == local.children.end())
            continue;
        // Siblings are added in their local order, so that their new ids keep it.
        for (const std::size_t i : found->second) {
            const MergeRow &row = local.rows[i];
            if (!seen.insert(row.id).second)
                continue;
            if (!row.folder) {
                if (!service.addressesAtPath.value(folder.path).contains(row.url)) {
                    add(row, folder.target);
                    ++added;
                }
                continue;
            }
            const QStringList childPath = folder.path + QStringList { row.title };
            qint64 target = service.folderAtPath.value(childPath, -1);
            if (target < 0) {
                target = add(row, folder.target);
                ++added;
            }
            pending.push_back({ row.id, childPath, target });
        }
    }
    return added;
}

} // namespace

std::optional<int> BookmarkFirstSyncMerge::mergeDocumentIntoTable(
    const std::shared_ptr<VLDatabaseQueue> &queue, const QByteArray &document, quint64 *generationAfter)
{
    if (!queue)
        return std::nullopt;
    int added = 0;
    try {
        const bool committed = queue->inTransaction([&](VLDatabase *db, bool *rollback) {
            const MergeTree local = readMergeTree(db);
            if (!BookmarkDBUtils::clearAll(db)) {
                *rollback = true;
                return;
            }
            SynUtils::parseXMLDataToDB(document, db);
            added = addMissingLocalEntries(db, local, indexServiceTree(readMergeTree(db)));
            // The rewrite itself counted as changes; what comes after it is the user's.
            if (generationAfter)
                *generationAfter = SynUtils::modificationGeneration();
        });
        if (!committed)
            return std::nullopt;
    } catch (const VLException &error) {
        qCWarning(lcFirstSyncMerge, "bookmarks not merged: %s", qUtf8Printable(error.reason()));
        return std::nullopt;
    }
    return added;
}

bool BookmarkFirstSyncMerge::hasRows(const std::shared_ptr<VLDatabaseQueue> &queue)
{
    bool rows = true;
    if (queue) {
        queue->inDatabase([&](VLDatabase *db) {
            auto set = db->executeQuery(
                VLStringWithFormat(QStringLiteral("select 1 from %@ limit 1"), { VLBookmarkTable }));
            if (set)
                rows = set->next() || db->hadError();
        });
    }
    return rows;
}

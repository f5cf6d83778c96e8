/*
 * Keeps the quick-access tiles in a table of the user's database and builds lists of tiles,
 * bookmarks, visits and suggested sites from it and its neighbours. Statements are mostly put
 * together by sql(), which writes table and column names into the text, while values are bound to
 * question marks. Reads turn rows into QDItemInfo records, largely through pairs() or
 * tileFromRow(); simple writes go through executeOnCurrent(), and new tiles through insertTile(),
 * which needs a transaction around it. The move from the old table works on a connection handed in
 * by its caller and uses exceptions internally, which end inside updateQDTableToVersion2(). No
 * state is kept here between calls.
 */
#include "core/QuickAccess/QDDataBaseUtils.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/Day.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRow.h"
#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLXmlPath.h"
#include "platform/VLAppHome.h"
#include "platform/VLException.h"
#include "platform/VLFileWriter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcQuickAccessStore, "vl.core.quickaccess.store")

const QString kOldQDTable = QStringLiteral("quickdial");
// Shared by readOldTiles() and makeSlots(): the move finds the slot of an old tile by its tag
// alone, so both must count from the same number. Sixty slots give the tags 10012 to 10012 + 59 =
// 10071.
constexpr int kFirstTag = 10012;
constexpr int kSlotCount = 60;

// Does not return. Callers rely on that: readOldTiles() uses its result set straight after the
// null check that leads here. The failed statement travels as the second argument of the
// exception.
void raiseLastError(VLDatabase *db, const QString &sql)
{
    const QString message = db->lastErrorMessage();
    qCWarning(lcQuickAccessStore, "%s", qUtf8Printable(message));
    throw VLException(message, sql);
}

// Reads the old tiles, writing their icons; `writtenIcons` collects the files made.
QList<QDItemInfo> readOldTiles(VLDatabase *db, QStringList &writtenIcons)
{
    QList<QDItemInfo> tiles;
    // The column order matters, because the loop reads by index: 0 is the title, 1 the address, 2
    // the icon bytes.
    const QString sql
        = VLStringWithFormat(QStringLiteral("select %@,%@,iconImage from quickdial where %@ IS NOT NULL"),
            { VLQDColumnTitle, VLQDColumnURL, VLQDColumnURL });
    auto rs = db->executeQuery(sql);
    if (!rs)
        raiseLastError(db, sql);
    // Taken once, before the loop, so that adding the row index gives each icon of this run its
    // own name. With 1700000000 as the time, rows 0 and 2 write 1700000000.png and 1700000002.png,
    // even if the clock moves on meanwhile.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int n = 0; rs->next(); ++n) {
        QDItemInfo tile;
        tile.setTitle(rs->stringForColumnIndex(0));
        tile.setUrl(rs->stringForColumnIndex(1));
        const QByteArray icon = rs->dataForColumnIndex(2);
        if (!icon.isEmpty()) {
            const QString path = AppUtils::configurationIconFilePath() + QLatin1Char('/')
                + QString::number(now + n) + QStringLiteral(".png");
            QString error;
            // A failed icon ends the whole read. The paths gathered so far stay in the caller's
            // list, which is how the caller knows what to remove.
            if (!VLAppHome::writePrivateFile(path, icon, &error)) {
                qCWarning(lcQuickAccessStore) << "could not write the tile icon" << path << error;
                throw VLException(error, path);
            }
            writtenIcons.append(path);
            tile.setPrivateIconPath(path);
        }
        // The index counts rows with and without an icon, so tags have no gaps: the first tile
        // gets 10012, the third 10014. A sixty-first would get 10072, a tag for which makeSlots()
        // adds no row.
        tile.setItemTag(kFirstTag + n);
        tiles.append(tile);
    }
    // The loop ends in the same way at the last row and on a read error. Without this check a
    // partial read would pass for a complete one, and the caller would then empty the old table.
    if (db->hadError())
        raiseLastError(db, sql);
    return tiles;
}

// Turns a refused statement into an exception, so that the steps of the move can follow one
// another without checks and a failure reaches the single handler.
void execute(VLDatabase *db, const QString &sql, const QVariantList &arguments = {})
{
    if (!db->executeUpdate(sql, arguments))
        raiseLastError(db, sql);
}

// A query that fails counts as no rows. The table name is written into the text because SQL cannot
// bind a name as a parameter.
bool hasRows(VLDatabase *db, const QString &table)
{
    auto rs = db->executeQuery(QStringLiteral("select 1 from %1 limit 1").arg(table));
    return rs && rs->next();
}

// The table and its 60 empty slots.
void makeSlots(VLDatabase *db)
{
    execute(db, QDDataBaseUtils::createQDTableStatement());
    const QString insert = VLStringWithFormat(
        QStringLiteral("insert into %@ (%@,%@) values(?,?)"), { VLQDTable, VLQDColumnID, VLQDColumnTag });
    // The null id lets the database assign the row id. Only the tag is set, so a slot has a null
    // address until a tile fills it. Each call adds sixty more rows, whatever the table holds
    // already.
    for (int k = 0; k < kSlotCount; ++k)
        execute(db, insert, { QVariant(), kFirstTag + k });
}

// Replaces each %@ with the next name of the list, so the list must follow the order of the
// placeholders and repeat a name used twice. Meant for table and column names; values belong in
// the bound arguments.
QString sql(const char *format, const QVariantList &names)
{
    return VLStringWithFormat(QString::fromLatin1(format), names);
}

// A max of 0 or less means no limit. The list arrives complete and in its final order, so the
// entries kept are the first ones: 50 records with a max of 40 lose the last 10.
QList<QDItemInfo> cut(QList<QDItemInfo> list, int max)
{
    if (max > 0 && list.size() > max)
        list.erase(list.begin() + max, list.end());
    return list;
}

// The keyword "news" becomes "%news%", which matches it anywhere in the text. It comes as a list
// of one so that it can serve directly as the arguments of a statement with one question mark.
QVariantList likePattern(const QString &keyword)
{
    return { QLatin1Char('%') + keyword + QLatin1Char('%') };
}

// Records with url and title (and iconPath when asked) of each row of the statement.
QList<QDItemInfo> pairs(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &statement,
    const QVariantList &arguments, bool withIconPath = false)
{
    QList<QDItemInfo> records;
    // A failed query and one without rows both end in an empty list; callers cannot tell them
    // apart.
    const auto rows = queue->rowSetForQuery(statement, arguments);
    if (!rows)
        return records;
    for (const VLDatabaseRow &row : *rows) {
        QDItemInfo record;
        // The same two column names are used for tiles, bookmarks and history, so whatever table
        // the statement reads must return its address and title under them.
        record.setUrl(row.stringForColumn(VLQDColumnURL));
        record.setTitle(row.stringForColumn(VLQDColumnTitle));
        if (withIconPath)
            record.setPrivateIconPath(row.stringForColumn(VLQDColumnIconPath));
        records.append(record);
    }
    return records;
}

// Despite its name it tests whichever column is passed, and checkForSameTitle() uses it for
// titles. The column name appears twice in the statement, the value is bound once.
bool countsUrl(const std::shared_ptr<VLDatabaseQueue> &queue, const QString &column, const QString &value)
{
    return queue->intForQuery(
               sql("select count(%@) from %@ where %@ = ?", { column, VLQDTable, column }), { value })
        > 0;
}

// The result says that the statement ran, not that it touched a row: deleting an address that is
// not stored still answers true.
bool executeOnCurrent(const QString &statement, const QVariantList &arguments)
{
    bool done = false;
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase(
        [&](VLDatabase *db) { done = db->executeUpdate(statement, arguments); });
    return done;
}

QList<QDItemInfo> historyRows(VLDatabase *db, const QString &where, const QVariantList &arguments)
{
    QList<QDItemInfo> records;
    // Newest first, with no limit, since getHistory() shortens the joined list afterwards. The
    // where text and its arguments come as a pair: inToday() needs two values, beforeToday() one.
    auto rows = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(VLHistoryTable, {}, where,
        arguments, sql("%@ DESC", { VLHistoryColumnLastVisitTime }), QString(), QString());
    if (!rows)
        return records;
    while (rows->next()) {
        // A visit without an address cannot be opened, and without one it would read as a
        // section marker ("Today", "Before") whose button clears a whole section.
        const QString url = rows->stringForColumn(VLHistoryColumnUrl);
        if (url.isEmpty())
            continue;
        QDItemInfo record;
        record.setTitle(rows->stringForColumn(VLHistoryColumnTitle));
        record.setUrl(url);
        records.append(record);
    }
    return records;
}

// The lower bound is included and the upper one is not, so a visit at exactly midnight belongs to
// the day that begins then. With beforeToday(), which stops short of the same lower bound, no
// visit falls into both parts.
QString inToday()
{
    return sql("%@ >= ? AND %@ < ?", { VLHistoryColumnLastVisitTime, VLHistoryColumnLastVisitTime });
}

QString beforeToday()
{
    return sql("%@ < ?", { VLHistoryColumnLastVisitTime });
}

// Converts milliseconds to seconds and keeps the fraction: 1700000000500 becomes 1700000000.5.
// Callers take one Day and use it for all their bounds, so a midnight passing in between cannot
// mix two days.
Day today()
{
    return Day::dayFromInterval(double(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
}

constexpr int kMaxHistoryEntries = 40;

// A tile with every stored field but its tag.
QDItemInfo tileFromRow(const VLDatabaseRow &row)
{
    QDItemInfo tile;
    tile.setItemInfoUrlIconUrlIconPath(row.stringForColumn(VLQDColumnTitle),
        row.stringForColumn(VLQDColumnURL), row.stringForColumn(VLQDColumnIconURL),
        row.stringForColumn(VLQDColumnIconPath));
    tile.setPrivateFavIconPath(row.stringForColumn(VLQDColumnFavIconPath));
    return tile;
}

// Inside a transaction: adds the tile unless its address is a tile already.
bool insertTile(VLDatabase *db, const QDItemInfo &info)
{
    // The check sees rows added earlier in the same transaction. It has to share that transaction
    // with the insert, or another writer could add the address between the two.
    if (QDDataBaseUtils::checkForSameUrlInDb(info.url(), db))
        return false;
    // The seven column names after the table and the seven values must stay in step. The null
    // first value lets the database choose the row id. False here means a refused write, which
    // looks to the caller just like a duplicate.
    return db->executeUpdate(sql("insert into %@ (%@,%@,%@,%@,%@,%@,%@) values(?,?,?,?,?,?,?)",
                                 { VLQDTable, VLQDColumnID, VLQDColumnTag, VLQDColumnTitle, VLQDColumnURL,
                                     VLQDColumnIconURL, VLQDColumnIconPath, VLQDColumnFavIconPath }),
        { QVariant(), info.itemTag(), info.title(), info.url(), info.iconUrl(), info.getPrivateIconPath(),
            info.getPrivateFavIconPath() });
}

} // namespace

QList<QDItemInfo> QDDataBaseUtils::queryFromQDTable()
{
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    // This reader also writes: it clears slots that were never filled. The result of the delete is
    // not needed, because the loop below leaves out blank addresses anyway.
    queue->inDatabase([](VLDatabase *db) {
        db->executeUpdate(sql("delete from %@ where %@ IS NULL", { VLQDTable, VLQDColumnURL }));
    });
    QList<QDItemInfo> tiles;
    const auto rows
        = queue->rowSetForQuery(sql("select * from %@ ORDER BY %@", { VLQDTable, VLQDColumnTag }));
    if (!rows)
        return tiles;
    for (const VLDatabaseRow &row : *rows) {
        QDItemInfo tile = tileFromRow(row);
        tile.setItemTag(row.intForColumn(VLQDColumnTag));
        // The delete above catches only null addresses; one that is empty or just white space is
        // left out here.
        if (!VLIsBlank(tile.url()))
            tiles.append(tile);
    }
    return tiles;
}

bool QDDataBaseUtils::insertQDTableWithInfo(const QDItemInfo &info)
{
    if (VLIsBlank(info.url()))
        return false;
    return insertQDTableWithInfoInQueue(info, VLDatabaseUtils::currentUserDatabaseQueue());
}

bool QDDataBaseUtils::insertQDTableWithInfoInQueue(
    const QDItemInfo &info, const std::shared_ptr<VLDatabaseQueue> &queue)
{
    if (VLIsBlank(info.url()))
        return false;
    bool inserted = false;
    const bool committed = queue->inTransaction([&](VLDatabase *db, bool *rollback) {
        // Both a duplicate and a failed insert ask for a rollback. The outcome is kept outside the
        // lambda because the answer needs both facts: the row was added and the commit went
        // through.
        inserted = insertTile(db, info);
        *rollback = !inserted;
    });
    return inserted && committed;
}

bool QDDataBaseUtils::insertQDTableWithInfoInDb(const QDItemInfo &info, VLDatabase *db)
{
    return !VLIsBlank(info.url()) && insertTile(db, info);
}

QList<bool> QDDataBaseUtils::insertQDTableWithInfos(const QList<QDItemInfo> &infos)
{
    QList<bool> inserted(infos.size(), false);
    if (infos.isEmpty())
        return inserted;
    const bool committed
        = VLDatabaseUtils::currentUserDatabaseQueue()->inTransaction([&](VLDatabase *db, bool *) {
              // A refused tile does not undo the others, as the rollback flag is left alone.
              // Repeats within the list are caught too, since insertTile() sees the rows just
              // added: addresses a, b, a give true, true, false.
              for (qsizetype k = 0; k < infos.size(); ++k)
                  inserted[k] = !VLIsBlank(infos.at(k).url()) && insertTile(db, infos.at(k));
          });
    // The flags were set before the commit. If that fails nothing was stored, so they all go back
    // to false.
    if (!committed)
        inserted.fill(false);
    return inserted;
}

bool QDDataBaseUtils::deleteQDTableByInfo(const QDItemInfo &info)
{
    if (VLIsBlank(info.url()))
        return false;
    return executeOnCurrent(sql("delete from %@ where %@ = ?", { VLQDTable, VLQDColumnURL }), { info.url() });
}

// Changes the position only and does not look at who else has the tag, so a caller that reorders
// tiles has to give each one its own.
bool QDDataBaseUtils::updatQDTableTag(int tag, const QString &url)
{
    if (VLIsBlank(url))
        return false;
    return executeOnCurrent(
        sql("update %@ set %@ = ? where %@ = ?", { VLQDTable, VLQDColumnTag, VLQDColumnURL }), { tag, url });
}

bool QDDataBaseUtils::updateQDTableInfoByURL(const QDItemInfo &info, const QString &key)
{
    // The key lets an address itself be changed: with key a and a record whose address is b, the
    // row found under a is rewritten to b. Without a key the row is looked up by the address it
    // keeps.
    const QString address = VLIsBlank(key) ? info.url() : key;
    if (address.isEmpty())
        return false;
    // The address column is named twice, first as a field to set and last as the condition, so the
    // new address is the second value and the old one the final value. The tag is not among the
    // fields, so the tile keeps its place.
    return executeOnCurrent(sql("update %@ set %@ = ?,%@ = ?,%@ = ?,%@ = ?,%@ = ? where %@ = ?",
                                { VLQDTable, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconURL,
                                    VLQDColumnIconPath, VLQDColumnFavIconPath, VLQDColumnURL }),
        { info.title(), info.url(), info.iconUrl(), info.getPrivateIconPath(), info.getPrivateFavIconPath(),
            address });
}

bool QDDataBaseUtils::checkForSameUrl(const QString &url)
{
    return countsUrl(VLDatabaseUtils::currentUserDatabaseQueue(), VLQDColumnURL, url);
}

// Runs on the caller's connection instead of the queue, so it also sees rows the open transaction
// has not committed yet. insertTile() depends on that.
bool QDDataBaseUtils::checkForSameUrlInDb(const QString &url, VLDatabase *db)
{
    auto rows = db->executeQuery(
        sql("select count(%@) from %@ where %@ = ?", { VLQDColumnURL, VLQDTable, VLQDColumnURL }), { url });
    return rows && rows->next() && rows->intForColumnIndex(0) > 0;
}

bool QDDataBaseUtils::checkForSameTitle(const QString &title)
{
    return countsUrl(VLDatabaseUtils::currentUserDatabaseQueue(), VLQDColumnTitle, title);
}

QString QDDataBaseUtils::appCenterAddress()
{
    const QString host = VLServiceSettings::stringValue(QStringLiteral("appCenterHost"));
    return host.isEmpty() ? QString() : host + QStringLiteral("/webapp/");
}

// Slots that were never filled have a null address and are not counted, so a table fresh from
// makeSlots() gives 0. Three tiles of which one is the app centre give 2.
int QDDataBaseUtils::queryQDTableRowsNumber()
{
    // An empty text, never NULL: "url <> NULL" would count nothing and make a full table look new.
    return VLDatabaseUtils::currentUserDatabaseQueue()->intForQuery(
        sql("select count(*) from %@ where %@ IS NOT NULL AND %@ <> ?",
            { VLQDTable, VLQDColumnURL, VLQDColumnURL }),
        { appCenterAddress().isNull() ? QStringLiteral("") : appCenterAddress() });
}

std::optional<QDItemInfo> QDDataBaseUtils::queryFromQDTable(const QString &url)
{
    if (url.isEmpty())
        return std::nullopt;
    const QList<QDItemInfo> found = pairs(VLDatabaseUtils::currentUserDatabaseQueue(),
        sql("SELECT * FROM %@ WHERE %@ = ?", { VLQDTable, VLQDColumnURL }), { url }, true);
    if (found.isEmpty() || found.last().url().isEmpty())
        return std::nullopt;
    return found.last();
}

// Sorting is done by the statement and the cut comes after it, so a limit keeps the tiles with the
// lowest tags.
QList<QDItemInfo> QDDataBaseUtils::queryFromQDTableMax(const QString &filter, int max)
{
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    if (VLIsBlank(filter))
        return cut(
            pairs(queue, sql("select * from %@ ORDER BY %@", { VLQDTable, VLQDColumnTag }), {}, true), max);
    return cut(
        pairs(queue,
            sql("select * from %@ where %@ LIKE ? ORDER BY %@", { VLQDTable, VLQDColumnURL, VLQDColumnTag }),
            likePattern(filter), true),
        max);
}

QList<QDItemInfo> QDDataBaseUtils::queryQuickAccessFromGuestAccount()
{
    return queryQuickAccessFromGuestQueue(VLDatabaseUtils::guestUserDatabaseQueue());
}

QList<QDItemInfo> QDDataBaseUtils::queryQuickAccessFromGuestQueue(
    const std::shared_ptr<VLDatabaseQueue> &guest)
{
    QList<QDItemInfo> tiles;
    const auto rows
        = guest->rowSetForQuery(sql("select * from %@ where %@ IS NOT NULL", { VLQDTable, VLQDColumnURL }));
    if (!rows)
        return tiles;
    for (const VLDatabaseRow &row : *rows) {
        const QDItemInfo tile = tileFromRow(row); // itemTag stays 0
        if (!VLIsBlank(tile.url()))
            tiles.append(tile);
    }
    return tiles;
}

bool QDDataBaseUtils::isGuestAccountQuickAccessHasChanged()
{
    const auto current = VLDatabaseUtils::currentUserDatabaseQueue();
    // Compares the queue pointers: when both are the same object the guest is the current user,
    // and there is nothing to compare.
    if (current == VLDatabaseUtils::guestUserDatabaseQueue())
        return false;
    return isGuestAccountQuickAccessHasChangedFor(VLDatabaseUtils::guestUserDatabaseQueue(), current);
}

// Looks in one direction and at addresses only, and stops at the first one missing. Guest a, b
// against user a, c gives true because of b; guest a against user a, c gives false. A changed
// title or icon does not count.
bool QDDataBaseUtils::isGuestAccountQuickAccessHasChangedFor(
    const std::shared_ptr<VLDatabaseQueue> &guest, const std::shared_ptr<VLDatabaseQueue> &user)
{
    for (const QDItemInfo &tile : queryQuickAccessFromGuestQueue(guest)) {
        if (user->intForQuery(
                sql("select count(*) from %@ where %@ = ?", { VLQDTable, VLQDColumnURL }), { tile.url() })
            == 0)
            return true;
    }
    return false;
}

QList<QDItemInfo> QDDataBaseUtils::queryFromWebsiteMax(const QString &keyword, int max)
{
    QList<QDItemInfo> sites;
    // Unlike the other lists, 0 does not mean all here. The loop stops when the size equals max
    // after an append, which could not happen for 0 or less.
    if (max <= 0)
        return sites;
    // The document may still be on its way to the disk.
    const std::optional<QByteArray> document
        = VLFileWriter::contentOf(AppUtils::configurationFilePath() + QStringLiteral("/quickdial.xml"));
    if (!document)
        return sites;
    const auto items = VLXmlPath::elementAttributes(*document, QStringLiteral("quickdial/item"));
    if (!items)
        return sites;
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    for (const VLXmlPath::Attributes &item : *items) {
        QDItemInfo site;
        site.setTitle(item.value(QStringLiteral("title")));
        site.setUrl(item.value(QStringLiteral("url")));
        const QString iconName = QDDataBaseUtils::iconFileName(item.value(QStringLiteral("iconurl")));
        // The icon address serves only for its file name, which is looked for in the local icon
        // folder. Whether the file exists is not checked.
        if (!iconName.isEmpty())
            site.setPrivateIconPath(AppUtils::configurationIconFilePath() + QLatin1Char('/') + iconName);
        // Sites that are tiles already are passed over before they count towards max, so later
        // ones take their place: with a, b, c, d in the document, a already a tile and max 2, the
        // list is b, c. This costs one query per site examined.
        if (countsUrl(queue, VLQDColumnURL, site.url()))
            continue;
        if (!VLIsBlank(keyword) && !site.url().isEmpty() && !site.url().contains(keyword))
            continue;
        sites.append(site);
        if (sites.size() == max)
            break;
    }
    return sites;
}

QList<QDItemInfo> QDDataBaseUtils::queryFromBookmarkTableMax(const QString &keyword, int max)
{
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    if (VLIsBlank(keyword))
        return cut(pairs(queue,
                       sql("SELECT * FROM %@ WHERE %@=? ORDER BY %@ DESC",
                           { VLBookmarkTable, VLBookmarkColumnType, VLBookmarkColumnVisits }),
                       { 0 }),
            max);
    // The bound values follow the question marks: the type first, then the pattern, which is taken
    // out of its one-element list to stand beside it.
    return cut(
        pairs(queue,
            sql("SELECT * FROM %@ WHERE %@=? AND %@ LIKE ? ORDER BY %@ DESC",
                { VLBookmarkTable, VLBookmarkColumnType, VLBookmarkColumnUrl, VLBookmarkColumnVisits }),
            { 0, likePattern(keyword).first() }),
        max);
}

// A plain list for the editor: unlike getHistory() it has no markers and does not leave out visits
// with an empty address.
QList<QDItemInfo> QDDataBaseUtils::queryFromHistaoryTableMax(const QString &keyword, int max)
{
    const auto queue = VLDatabaseUtils::currentUserDatabaseQueue();
    if (VLIsBlank(keyword))
        return cut(
            pairs(queue,
                sql("SELECT * FROM %@ ORDER BY %@ DESC", { VLHistoryTable, VLHistoryColumnLastVisitTime }),
                {}),
            max);
    return cut(pairs(queue,
                   sql("SELECT * FROM %@ WHERE %@ LIKE ? ORDER BY %@ DESC",
                       { VLHistoryTable, VLHistoryColumnUrl, VLHistoryColumnLastVisitTime }),
                   likePattern(keyword)),
        max);
}

QList<QDItemInfo> QDDataBaseUtils::getHistory()
{
    QList<QDItemInfo> list;
    // One Day serves both queries, and both run in one turn on the queue, so the two parts meet at
    // the same midnight.
    const Day day = today();
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
        const QList<QDItemInfo> todays = historyRows(db, inToday(), { day.interval, day.nextInterval() });
        if (!todays.isEmpty()) {
            // A marker is a record without an address. historyRows() never yields such a record,
            // which is what keeps markers and visits apart.
            QDItemInfo marker;
            marker.setTitle(QStringLiteral("Today"));
            list.append(marker);
            list.append(todays);
        }
        const QList<QDItemInfo> earlier = historyRows(db, beforeToday(), { day.interval });
        if (!earlier.isEmpty()) {
            QDItemInfo marker;
            marker.setTitle(QStringLiteral("Before"));
            list.append(marker);
            list.append(earlier);
        }
    });
    // The cut counts markers and works from the end, so the older part shrinks first. Ten visits
    // today and a hundred earlier give 1 + 10 + 1 + 28 = 40; with 45 today, the marker and 39
    // visits remain and "Before" drops out.
    return cut(list, kMaxHistoryEntries);
}

void QDDataBaseUtils::deleteTodayHistory()
{
    // The bounds are worked out at the time of the call with the same condition as in
    // getHistory(), so both agree on what today covers. The two must change together.
    const Day day = today();
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
        db->deleteFromTableWhereWhereArgs(VLHistoryTable, inToday(), { day.interval, day.nextInterval() });
    });
}

void QDDataBaseUtils::deleteBeforeHistory()
{
    const Day day = today();
    VLDatabaseUtils::currentUserDatabaseQueue()->inDatabase([&](VLDatabase *db) {
        db->deleteFromTableWhereWhereArgs(VLHistoryTable, beforeToday(), { day.interval });
    });
}

bool QDDataBaseUtils::deleteHistoryByUrl(const QString &url)
{
    if (VLIsBlank(url))
        return false;
    return executeOnCurrent(
        sql("delete from %@ where %@ = ?", { VLHistoryTable, VLHistoryColumnUrl }), { url });
}

bool QDDataBaseUtils::clearHistoryTable()
{
    return executeOnCurrent(sql("delete from %@", { VLHistoryTable }), {});
}

// "icons/news.png" gives "news.png", and a text without a slash gives itself. "icons/" and
// "news.png?v=2" give null.
QString QDDataBaseUtils::iconFileName(const QString &iconUrl)
{
    const QString name = iconUrl.section(QLatin1Char('/'), -1);
    // The name is later appended to the icon folder's path, where "." or ".." would point to a
    // folder and not to an icon.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
        || name.contains(QLatin1Char('?')) || name.contains(QLatin1Char('#'))
        || name.contains(QLatin1Char('\\')))
        return QString();
    return name;
}

QString QDDataBaseUtils::createQDTableStatement()
{
    // Eight names fill the statement: the table and its seven columns. The address column has no
    // unique constraint, so keeping duplicates out on insert rests on the check in insertTile().
    return VLStringWithFormat(
        QStringLiteral(
            "create table if not exists %@ (%@ INTEGER PRIMARY KEY,%@ INTEGER, %@ TEXT, %@ TEXT, %@ TEXT, "
            "%@ TEXT, %@ TEXT);"),
        { VLQDTable, VLQDColumnID, VLQDColumnTag, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconURL,
            VLQDColumnIconPath, VLQDColumnFavIconPath });
}

void QDDataBaseUtils::updateQDTableToVersion2(VLDatabase *db, QStringList *iconsOut)
{
    // The move is optional: an older file that does not fit it (a quick-dial table of another
    // layout, an icon that cannot be written) keeps its old tiles and still gets its slots, and
    // the rest of the opening goes on. Its own savepoint takes back only its own statements.
    QStringList writtenIcons;
    if (!db->executeUpdate(QStringLiteral("SAVEPOINT quickdial_move"))) {
        qCWarning(
            lcQuickAccessStore, "quick-dial move not started: %s", qUtf8Printable(db->lastErrorMessage()));
        return;
    }
    try {
        QList<QDItemInfo> tiles;
        if (db->tableExists(kOldQDTable)) {
            // The old rows must be in memory before the next statement deletes them. The table is
            // emptied but not dropped.
            tiles = readOldTiles(db, writtenIcons);
            execute(db, QStringLiteral("DELETE FROM quickdial;"));
        }
        makeSlots(db);
        const QString update
            = VLStringWithFormat(QStringLiteral("update %@ set %@ = ?,%@ = ?,%@ = ? where %@ = ?"),
                { VLQDTable, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconPath, VLQDColumnTag });
        // Each tile goes to the slot with its tag: the second old tile carries 10013 and fills
        // that row. The slots therefore have to exist before this loop.
        for (const QDItemInfo &tile : std::as_const(tiles))
            execute(db, update, { tile.title(), tile.url(), tile.getPrivateIconPath(), tile.itemTag() });
        // Releasing folds the work into the caller's transaction and does not commit it. The
        // caller can still roll back, which would leave the icon files behind; that is why their
        // paths are handed over.
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
        if (iconsOut)
            iconsOut->append(writtenIcons);
        return;
    } catch (const VLException &) {
        // Logged where it was raised.
    }
    // Files are outside the database, so no rollback removes them.
    for (const QString &path : std::as_const(writtenIcons))
        QFile::remove(path);
    // This undoes the statements but leaves the savepoint itself open, so the steps below can go
    // on using it and must release it on every path.
    db->executeUpdate(QStringLiteral("ROLLBACK TO quickdial_move"));
    qCWarning(lcQuickAccessStore, "quick-dial tiles not moved; the old table keeps them");
    try {
        // A table that already holds rows is left as it is, since makeSlots() would add sixty
        // more.
        if (!db->tableExists(VLQDTable) || !hasRows(db, VLQDTable))
            makeSlots(db);
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
    } catch (const VLException &) {
        // Both statements are needed: the first takes back slots made only in part, the second
        // closes the savepoint. A release alone would keep the partial rows.
        db->executeUpdate(QStringLiteral("ROLLBACK TO quickdial_move"));
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
        qCWarning(lcQuickAccessStore, "quick-dial slots not made");
    }
}

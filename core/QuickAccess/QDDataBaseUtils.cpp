#include "core/QuickAccess/QDDataBaseUtils.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QStringList>

namespace {

Q_LOGGING_CATEGORY(lcQuickAccessStore, "vl.core.quickaccess.store")

const QString kOldQDTable = QStringLiteral("quickdial");
constexpr int kFirstTag = 10012;
constexpr int kSlotCount = 60;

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
    const QString sql
        = VLStringWithFormat(QStringLiteral("select %@,%@,iconImage from quickdial where %@ IS NOT NULL"),
            { VLQDColumnTitle, VLQDColumnURL, VLQDColumnURL });
    auto rs = db->executeQuery(sql);
    if (!rs)
        raiseLastError(db, sql);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (int n = 0; rs->next(); ++n) {
        QDItemInfo tile;
        tile.setTitle(rs->stringForColumnIndex(0));
        tile.setUrl(rs->stringForColumnIndex(1));
        const QByteArray icon = rs->dataForColumnIndex(2);
        if (!icon.isEmpty()) {
            const QString path = AppUtils::configurationIconFilePath() + QLatin1Char('/')
                + QString::number(now + n) + QStringLiteral(".png");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(icon) != icon.size()) {
                qCWarning(lcQuickAccessStore)
                    << "could not write the tile icon" << path << file.errorString();
                throw VLException(file.errorString(), path);
            }
            writtenIcons.append(path);
            tile.setPrivateIconPath(path);
        }
        tile.setItemTag(kFirstTag + n);
        tiles.append(tile);
    }
    if (db->hadError())
        raiseLastError(db, sql);
    return tiles;
}

void execute(VLDatabase *db, const QString &sql, const QVariantList &arguments = {})
{
    if (!db->executeUpdate(sql, arguments))
        raiseLastError(db, sql);
}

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
    for (int k = 0; k < kSlotCount; ++k)
        execute(db, insert, { QVariant(), kFirstTag + k });
}

} // namespace

QString QDDataBaseUtils::createQDTableStatement()
{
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
            tiles = readOldTiles(db, writtenIcons);
            execute(db, QStringLiteral("DELETE FROM quickdial;"));
        }
        makeSlots(db);
        const QString update
            = VLStringWithFormat(QStringLiteral("update %@ set %@ = ?,%@ = ?,%@ = ? where %@ = ?"),
                { VLQDTable, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconPath, VLQDColumnTag });
        for (const QDItemInfo &tile : std::as_const(tiles))
            execute(db, update, { tile.title(), tile.url(), tile.getPrivateIconPath(), tile.itemTag() });
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
        if (iconsOut)
            iconsOut->append(writtenIcons);
        return;
    } catch (const VLException &) {
        // Logged where it was raised.
    }
    for (const QString &path : std::as_const(writtenIcons))
        QFile::remove(path);
    db->executeUpdate(QStringLiteral("ROLLBACK TO quickdial_move"));
    qCWarning(lcQuickAccessStore, "quick-dial tiles not moved; the old table keeps them");
    try {
        if (!db->tableExists(VLQDTable) || !hasRows(db, VLQDTable))
            makeSlots(db);
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
    } catch (const VLException &) {
        db->executeUpdate(QStringLiteral("ROLLBACK TO quickdial_move"));
        db->executeUpdate(QStringLiteral("RELEASE quickdial_move"));
        qCWarning(lcQuickAccessStore, "quick-dial slots not made");
    }
}

/*
 * Creates the tile table and carries tiles over from the older one. The tablet's move is delegated
 * to QDDataBaseUtils. The phone's move runs here in a fixed order: read the old rows into memory,
 * empty the old table, create the new one, insert. A failed read raises an exception before
 * anything is deleted.
 */
#include "core/QuickAccess/QDSchemaStep.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"

#include <QList>

QDSchemaStep::QDSchemaStep(QObject *parent)
    : VLSchemaStep(parent)
{ }

void QDSchemaStep::createTablesInDB(VLDatabase *db)
{
    db->executeUpdateOrRaise(QDDataBaseUtils::createQDTableStatement());
}

void QDSchemaStep::updateForTablet(VLDatabase *db, quint32 oldVersion, QStringList *writtenFiles)
{
    if (oldVersion < 2)
        QDDataBaseUtils::updateQDTableToVersion2(db, writtenFiles);
}

void QDSchemaStep::updateForPhone(VLDatabase *db, quint32 oldVersion)
{
    if (oldVersion < 2)
        moveQuickDialForPhone(db);
}

void QDSchemaStep::moveQuickDialForPhone(VLDatabase *db)
{
    QList<QDItemInfo> tiles;
    const bool hasOldTable = db->tableExists(QStringLiteral("quickdial"));
    if (hasOldTable) {
        const QString sql = VLStringWithFormat(
            QStringLiteral("select * from quickdial where %@ IS NOT NULL"), { VLQDColumnURL });
        auto rs = db->executeQuery(sql);
        if (!rs) {
            const QString message = db->lastErrorMessage();
            throw VLException(message, sql);
        }
        const QString documents = QStringLiteral("/Documents/");
        while (rs->next()) {
            QString iconPath = rs->stringForColumn(QStringLiteral("iconPath"));
            // Only the part after the first "/Documents/" is kept: "/x/Documents/config/a/5.png"
            // becomes the files folder plus "/config/a/5.png". A path without that marker passes
            // through unchanged.
            const int at = iconPath.indexOf(documents);
            if (at >= 0)
                iconPath = AppUtils::VLFilesPath() + QLatin1Char('/') + iconPath.mid(at + documents.size());
            QDItemInfo tile;
            tile.setItemInfoUrlIconUrlIconPath(rs->stringForColumn(QStringLiteral("title")),
                rs->stringForColumn(QStringLiteral("url")), rs->stringForColumn(QStringLiteral("iconUrl")),
                iconPath);
            tile.setItemTag(rs->intForColumn(QStringLiteral("tag")));
            tiles.append(tile);
        }
        // This check has to come before the DELETE: if reading broke off early, going on would
        // delete rows that never reached the list.
        if (db->hadError())
            throw VLException(db->lastErrorMessage(), sql);
        db->executeUpdateOrRaise(QStringLiteral("DELETE FROM quickdial;"));
    }
    // The inserts below need this table. It is also created when there was no old table, in which
    // case the list is empty.
    db->executeUpdateOrRaise(QDDataBaseUtils::createQDTableStatement());
    const QString insert
        = VLStringWithFormat(QStringLiteral("insert into %@ (%@,%@,%@,%@,%@,%@,%@) values(?,?,?,?,?,?,?)"),
            { VLQDTable, VLQDColumnID, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconURL, VLQDColumnIconPath,
                VLQDColumnFavIconPath, VLQDColumnTag });
    for (const QDItemInfo &tile : std::as_const(tiles)) {
        // The query leaves out only NULL addresses, so empty and blank ones are dropped here.
        if (tile.url().trimmed().isEmpty())
            continue;
        // The id is bound as NULL, not copied from the old row. getPrivateIconPath() filters once
        // more: a picture path that fits none of its known forms is stored as null. The favicon
        // path was never set on these tiles.
        db->executeUpdateOrRaise(insert,
            { QVariant(), tile.title(), tile.url(), tile.iconUrl(), tile.getPrivateIconPath(),
                tile.getPrivateFavIconPath(), tile.itemTag() });
    }
}

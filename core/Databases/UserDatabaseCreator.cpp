#include "core/Databases/UserDatabaseCreator.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLException.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QFile>
#include <QList>
#include <QStringList>

const QString VLSetUpBMTableNotification = QStringLiteral("vl:set_up_bm_table");

namespace {

constexpr int kTabletProject = 1;
constexpr int kPhoneProject = 0;

// Tables of older releases whose rows the tablet's move to version 2 clears; a file may lack them.
const char *const kRetiredTables[] = { "configDownloadProgress", "recommand", "navigator" };

} // namespace

UserDatabaseCreator::UserDatabaseCreator(QObject *parent)
    : VLDatabaseCreator(parent)
{ }

void UserDatabaseCreator::createDatabaseDatabaseHandler(const QString &, VLDatabase *db)
{
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ TEXT, %@ TEXT, %@ INTEGER, %@ LONG, "
            "%@ INTEGER, %@ BLOB, %@ BLOB);"),
        { VLHistoryTable, VLHistoryColumnID, VLHistoryColumnTitle, VLHistoryColumnUrl,
            VLHistoryColumnVisitCount, VLHistoryColumnLastVisitTime, VLHistoryColumnStatus,
            VLHistoryColumnIcon, VLHistoryColumnFavicon }));
    db->executeUpdateOrRaise(QDDataBaseUtils::createQDTableStatement());
    db->executeUpdateOrRaise(VLStringWithFormat(
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS %@ (%@ INTEGER PRIMARY KEY, %@ INTEGER, %@ VARCHAR[40], %@ TEXT, "
            "%@ TEXT, %@ INTEGER, %@ INTEGER, %@ INTEGER, %@ INTEGER, %@ LONG, %@ BLOB, %@ TEXT);"),
        { VLBookmarkTable, VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnGUID,
            VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnPosition, VLBookmarkColumnVisits,
            VLBookmarkColumnSource, VLBookmarkColumnType, VLBookmarkColumnLastModified,
            VLBookmarkColumnFavicon, VLBookmarkColumnReserved }));
    db->executeUpdateOrRaise(
        VLStringWithFormat(QStringLiteral("create table if not exists %@ (%@ integer primary key)"),
            { VLSynInfoTable, VLSynInfoColumnID }));
    createReceivedFilePathsTable(db);
    BookmarkDBUtils::createIndexInDB(db);
}

void UserDatabaseCreator::updateDatabaseFromVersionToVersionDatabaseHandler(
    const QString &, quint32 fromVersion, quint32, VLDatabase *db)
{
    switch (VLProjectConfig::currentProjectType()) {
    case kTabletProject:
        updateForTablet(db, fromVersion);
        break;
    case kPhoneProject:
        updateForPhone(db, fromVersion);
        break;
    default:
        break;
    }
}

void UserDatabaseCreator::updateForTablet(VLDatabase *db, quint32 oldVersion)
{
    // Icons written by the quick-dial move belong to rows that a rollback takes back.
    QStringList writtenIcons;
    try {
        if (oldVersion < 2) {
            for (const char *table : kRetiredTables) {
                const QString name = QString::fromLatin1(table);
                if (db->tableExists(name))
                    db->executeUpdateOrRaise(QStringLiteral("DELETE FROM %1;").arg(name));
            }
            QDDataBaseUtils::updateQDTableToVersion2(db, &writtenIcons);
        }
        BookmarkDBUtils::updateDBUnderVersion3InDBForPadWithOldVersion(db, oldVersion);
        BookmarkDBUtils::updateDBUnderVersion4InDBForPadWithOldVersion(db, oldVersion);
        updateReceivedFilePathsTableUnderVersion3OldVersion(db, oldVersion);
    } catch (...) {
        for (const QString &path : std::as_const(writtenIcons))
            QFile::remove(path);
        throw;
    }
}

void UserDatabaseCreator::updateForPhone(VLDatabase *db, quint32 oldVersion)
{
    createReceivedFilePathsTable(db);
    BookmarkDBUtils::updateDBUnderVersion4InDBForIphoneWithOldVersion(db, oldVersion);
    if (oldVersion < 2)
        moveQuickDialForPhone(db);
    BookmarkDBUtils::updateDBUnderVersion2InDBForPhoneWithOldVersion(db, oldVersion);
}

void UserDatabaseCreator::moveQuickDialForPhone(VLDatabase *db)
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
        if (db->hadError())
            throw VLException(db->lastErrorMessage(), sql);
        db->executeUpdateOrRaise(QStringLiteral("DELETE FROM quickdial;"));
    }
    db->executeUpdateOrRaise(QDDataBaseUtils::createQDTableStatement());
    const QString insert
        = VLStringWithFormat(QStringLiteral("insert into %@ (%@,%@,%@,%@,%@,%@,%@) values(?,?,?,?,?,?,?)"),
            { VLQDTable, VLQDColumnID, VLQDColumnTitle, VLQDColumnURL, VLQDColumnIconURL, VLQDColumnIconPath,
                VLQDColumnFavIconPath, VLQDColumnTag });
    for (const QDItemInfo &tile : std::as_const(tiles)) {
        if (tile.url().trimmed().isEmpty())
            continue;
        db->executeUpdateOrRaise(insert,
            { QVariant(), tile.title(), tile.url(), tile.iconUrl(), tile.getPrivateIconPath(),
                tile.getPrivateFavIconPath(), tile.itemTag() });
    }
}

void UserDatabaseCreator::setUpDatabase(VLDatabase *db)
{
    VLNotificationCenter::defaultCenter().post(VLSetUpBMTableNotification, db);
}

void UserDatabaseCreator::createReceivedFilePathsTable(VLDatabase *db)
{
    if (db->tableExists(VLReceivedFilePathsTable))
        return;
    db->executeUpdateOrRaise(
        VLStringWithFormat(QStringLiteral("CREATE TABLE IF NOT EXISTS %@ (%@ TEXT PRIMARY KEY);"),
            { VLReceivedFilePathsTable, VLReceivedFilePathsColumnPath }));
}

void UserDatabaseCreator::updateReceivedFilePathsTableUnderVersion3OldVersion(VLDatabase *db, quint32)
{
    createReceivedFilePathsTable(db);
}

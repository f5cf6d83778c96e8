#include "core/Security/VLMoveFiles.h"

#include "core/Databases/VLDatabaseManager.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <vector>

namespace {

Q_LOGGING_CATEGORY(lcMoveFiles, "vl.core.movefiles")

const QString kDownloads = QStringLiteral("downloads");
const QString kDownloadsPrefix = QStringLiteral("downloads/");
const QString kDocumentsMarker = QStringLiteral("/Documents/");
const QString kDownloadsMarker = QStringLiteral("/downloads/");
const QString kFinderJunk = QStringLiteral(".DS_Store");

// Every path below the folder, relative to it, each folder before its contents (hidden files
// included; links are listed, not followed).
void listSubpaths(const QString &root, const QString &relative, QStringList &out)
{
    const QDir folder(relative.isEmpty() ? root : root + QLatin1Char('/') + relative);
    const QFileInfoList entries = folder.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path
            = relative.isEmpty() ? entry.fileName() : relative + QLatin1Char('/') + entry.fileName();
        out << path;
        if (entry.isDir() && !entry.isSymLink())
            listSubpaths(root, path, out);
    }
}

QStringList subpaths(const QString &root)
{
    QStringList out;
    listSubpaths(root, QString(), out);
    return out;
}

// Moves a file or a folder; the source is gone only when the move succeeded.
bool moveItem(const QString &from, const QString &to)
{
    const QFileInfo source(from);
    if (!source.exists() && !source.isSymLink())
        return false;
    if (QFileInfo::exists(to))
        return false;
    const bool moved
        = source.isDir() && !source.isSymLink() ? QDir().rename(from, to) : QFile::rename(from, to);
    if (!moved)
        qCWarning(lcMoveFiles) << "could not move" << from << "to" << to << "; it stays where it is";
    return moved;
}

// Whether nothing but Finder's junk files (and empty folders) is left below the folder.
bool holdsOnlyJunk(const QString &folder)
{
    for (const QString &path : subpaths(folder)) {
        const QFileInfo entry(folder + QLatin1Char('/') + path);
        if (!(entry.isDir() && !entry.isSymLink()) && entry.fileName() != kFinderJunk)
            return false;
    }
    return true;
}

// The path with everything up to and including the first marker replaced by the base folder;
// null when the marker is not in it.
QString rebased(const QString &path, const QString &marker, const QString &base)
{
    const qsizetype at = path.indexOf(marker);
    if (at < 0)
        return {};
    return base + QLatin1Char('/') + path.mid(at + marker.size());
}

bool isSQLiteFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.read(16) == QByteArray("SQLite format 3\0", 16);
}

} // namespace

bool VLMoveFiles::hasOlderLayout()
{
    const QString documents = AppUtils::documentPath();
    // Folders only an older release made there: downloads are files, never folders.
    for (const char *folder : { "downloads", "config", "user_default" }) {
        const QFileInfo entry(documents + QLatin1Char('/') + QLatin1String(folder));
        if (entry.isDir() && !entry.isSymLink())
            return true;
    }
    // A signed-in user's folder with its database, or the shared database itself.
    const QFileInfoList users = QDir(documents).entryInfoList(
        { QStringLiteral("user_*") }, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QFileInfo &user : users) {
        if (QFileInfo(user.filePath() + QStringLiteral("/vlbrowser.db")).isFile())
            return true;
    }
    return isSQLiteFile(documents + QStringLiteral("/common.db"));
}

void VLMoveFiles::moveFilesFromDocToLib()
{
    const QString files = AppUtils::VLFilesPath();
    if (QFileInfo::exists(files))
        return;
    // A missing files folder alone is no older installation: someone who deleted it to start
    // afresh keeps the downloads in Documents where they are.
    if (!hasOlderLayout())
        return;
    const QString documents = AppUtils::documentPath();
    // The old statistics are not carried over.
    QFile::remove(documents + QStringLiteral("/statistics.db"));

    const QStringList paths = subpaths(documents);
    if (paths.isEmpty())
        return;
    if (!QDir().mkpath(files)) {
        qCWarning(lcMoveFiles) << "could not create the files folder" << files;
        return;
    }

    QStringList downloadEntries;
    for (const QString &path : paths) {
        if (path.contains(kFinderJunk))
            continue;
        if (path.startsWith(kDownloadsPrefix) || path == kDownloads) {
            downloadEntries << path;
            continue;
        }
        // A path inside a folder that has moved already is gone: nothing to do for it.
        if (QFileInfo::exists(documents + QLatin1Char('/') + path))
            moveItem(documents + QLatin1Char('/') + path, files + QLatin1Char('/') + path);
    }

    for (const QString &entry : downloadEntries) {
        if (entry.size() <= kDownloadsPrefix.size())
            continue;
        const QString from = documents + QLatin1Char('/') + entry;
        if (QFileInfo::exists(from))
            moveItem(from, documents + QLatin1Char('/') + entry.mid(kDownloadsPrefix.size()));
    }
    if (!downloadEntries.isEmpty() && downloadEntries.first() == kDownloads) {
        // Only an emptied folder goes: a download that could not move stays in it.
        const QString folder = documents + QLatin1Char('/') + kDownloads;
        if (holdsOnlyJunk(folder))
            QDir(folder).removeRecursively();
        else
            qCWarning(lcMoveFiles) << "kept" << folder << "with the downloads that could not move";
    }

    changePathInDB();
}

void VLMoveFiles::changePathInDB()
{
    // These may be the first openings of the process.
    VLDatabaseManager::configureSQLite();
    QString common;
    for (const QString &path : subpaths(AppUtils::VLFilesPath())) {
        const QString name = QFileInfo(path).fileName();
        if (name == QLatin1String("vlbrowser.db"))
            changeQDiconPathInDB(path);
        else if (name == QLatin1String("common.db"))
            common = path;
    }
    if (!common.isEmpty())
        changeDownloadPathInDB(common);
}

void VLMoveFiles::changeQDiconPathInDB(const QString &relativePath)
{
    // Opening the file creates or migrates its schema here, before the first page is shown.
    const std::shared_ptr<VLDatabaseQueue> queue = VLDatabaseUtils::databaseQueueWithName(relativePath);
    // The phone build kept its quick-access entries in the older table.
    const QString table = VLProjectConfig::currentProjectType() == 0 ? QStringLiteral("quickdial")
                                                                     : QStringLiteral("quickdial_v2");
    const QString column = QStringLiteral("iconPath");

    QStringList iconPaths;
    queue->inDatabase([&](VLDatabase *db) {
        std::unique_ptr<VLResultSet> rows
            = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(table, {}, {}, {}, {}, {}, {});
        if (!rows)
            return;
        while (rows->next()) {
            if (!rows->columnIsNull(column))
                iconPaths << rows->stringForColumn(column);
        }
    });

    const QString files = AppUtils::VLFilesPath();
    for (const QString &oldPath : iconPaths) {
        const QString newPath = rebased(oldPath, kDocumentsMarker, files);
        if (newPath.isNull())
            continue;
        queue->inDatabase([&](VLDatabase *db) {
            db->updateTableContentValuesWhereWhereArgs(
                table, { { column, newPath } }, column + QStringLiteral("=?"), { oldPath });
        });
    }
}

void VLMoveFiles::changeDownloadPathInDB(const QString &relativePath)
{
    const std::shared_ptr<VLDatabaseQueue> queue = VLDatabaseUtils::databaseQueueWithName(relativePath);
    const QString table = QStringLiteral("download");
    const QString tempColumn = QStringLiteral("temp_file");
    const QString destColumn = QStringLiteral("dest_file");

    std::vector<std::pair<QString, QString>> rows; // temporary and destination path, by row
    queue->inDatabase([&](VLDatabase *db) {
        std::unique_ptr<VLResultSet> result = db->queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
            table, { tempColumn, destColumn }, {}, {}, {}, {}, {});
        if (!result)
            return;
        while (result->next()) {
            if (!result->columnIsNull(tempColumn) && !result->columnIsNull(destColumn))
                rows.emplace_back(result->stringForColumn(tempColumn), result->stringForColumn(destColumn));
        }
    });

    const QString documents = AppUtils::documentPath();
    for (const auto &[oldTemp, oldDest] : rows) {
        QString newTemp = rebased(oldTemp, kDownloadsMarker, documents);
        QString newDest = rebased(oldDest, kDownloadsMarker, documents);
        if (newTemp.isNull())
            newTemp = oldTemp;
        if (newDest.isNull())
            newDest = oldDest;
        queue->inDatabase([&](VLDatabase *db) {
            db->updateTableContentValuesWhereWhereArgs(table,
                { { tempColumn, newTemp }, { destColumn, newDest } }, tempColumn + QStringLiteral("=?"),
                { oldTemp });
        });
    }
}

/*
 * Records for each local path where the file came from, and keeps the state of cloud transfers
 * next to it; both tables use the path as their key, which is how a file's origin leads to its
 * transfer row. Writers and readers hand a job to the common database's queue and copy results out
 * through captured variables, so no result set outlives its job. Records of downloaded files come
 * from two installed callbacks, the only state held in memory here. Those callbacks, and methods
 * that start a second job, have to run after the first job has returned, never inside it.
 */
#include "core/Databases/FileDBManager.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>

#include <algorithm>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcFileDB, "vl.core.databases.filedb")

std::mutex g_resolverMutex;
FileDBManager::DownloadRecordResolver g_resolver; // guarded by g_resolverMutex
FileDBManager::DownloadRecordsResolver g_recordsResolver; // guarded by g_resolverMutex

// Runs one job on the common database's queue; a job that could not run at all is logged.
void inCommonDatabase(const char *what, const std::function<void(VLDatabase *)> &job)
{
    if (!VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->inDatabase(job))
        qCWarning(lcFileDB, "%s: the database could not be used", what);
}

// Has to be called inside the job, straight after the statement it judges: the message is the
// connection's last error, and a further statement could replace it.
void warnUnless(bool done, VLDatabase *db, const char *what)
{
    if (!done)
        qCWarning(lcFileDB, "%s: %s", what, qUtf8Printable(db->lastErrorMessage()));
}

// The row must carry all seven transfer columns read here by name, so the queries feeding this ask
// for no particular column list. The user id is taken from the caller instead of the row, which
// holds only because those queries already select on that same id.
CloudTaskDBItem cloudTaskFromRow(const VLResultSet &rs, const QString &userId)
{
    CloudTaskDBItem item;
    item.taskPath = rs.stringForColumn(VLCloudTaskColumnTaskPath);
    item.destinationPath = rs.stringForColumn(VLCloudTaskColumnTaskDestinationPath);
    item.currentProgress = rs.longLongIntForColumn(VLCloudTaskColumnCurrentProgress);
    item.expectedLength = rs.longLongIntForColumn(VLCloudTaskColumnExpectedLength);
    item.cloudTaskOperation = rs.intForColumn(VLCloudTaskColumnOperation);
    item.cloudTaskStatus = rs.intForColumn(VLCloudTaskColumnStatus);
    item.createTime = rs.doubleForColumn(VLCloudTaskColumnCreateTime);
    item.userID = userId;
    return item;
}

// A guest has no transfers: its empty id must never match a row (nor a NULL user_id).
bool isGuestUserId(const QString &userId)
{
    return userId.isEmpty();
}

QVariant downloadRecordAtPath(const QString &path)
{
    // The callback is copied under the lock and called after its release. It runs database jobs of
    // its own, and holding the lock meanwhile would stall other threads and deadlock if the
    // callback came back to this mutex, which is not recursive. Without a callback the result is a
    // null variant, the same as for a file with no record.
    FileDBManager::DownloadRecordResolver resolver;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        resolver = g_resolver;
    }
    return resolver ? resolver(path) : QVariant();
}

} // namespace

void FileDBManager::setDownloadRecordResolver(DownloadRecordResolver resolver)
{
    // Replaces the earlier callback; a lookup already under way on another thread finishes with
    // the copy it took. An empty function uninstalls it, since the callers test it before the
    // call.
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    g_resolver = std::move(resolver);
}

void FileDBManager::setDownloadRecordsResolver(DownloadRecordsResolver resolver)
{
    std::lock_guard<std::mutex> lock(g_resolverMutex);
    // With an empty function getFilesForUser() falls back to asking the single-path callback for
    // each download.
    g_recordsResolver = std::move(resolver);
}

void FileDBManager::addFileAtPathWithSystemType(const QString &path, int systemType)
{
    // One row per path means one origin per path: a file recorded first as a download (1) and
    // later as a cloud transfer (0) is from then on looked up among the transfers only.
    inCommonDatabase("file origin not recorded", [&](VLDatabase *db) {
        warnUnless(db->executeInsertIntoTableWithParameterDictionay(VLFileStatusTable,
                       { { VLFileStatusColumnPath, path }, { VLFileStatusColumnSystemType, systemType } }),
            db, "file origin not recorded");
    });
}

void FileDBManager::addCloudTaskAtPathWithDestinationPathWithOperationForUser(
    const QString &path, const QString &destinationPath, int operation, const QString &userId)
{
    // Seconds with the milliseconds as a fraction, to fit the DOUBLE column: 1700000000250 ms is
    // stored as 1700000000.25.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    inCommonDatabase("transfer not recorded", [&](VLDatabase *db) {
        // The expected length stays NULL until the first progress report.
        warnUnless(db->executeInsertIntoTableWithParameterDictionay(VLCloudTaskTable,
                       { { VLCloudTaskColumnTaskPath, path },
                           { VLCloudTaskColumnTaskDestinationPath, destinationPath },
                           { VLCloudTaskColumnOperation, operation },
                           { VLCloudTaskColumnStatus, int(VLCloudTaskStatusRunning) },
                           { VLCloudTaskColumnCreateTime, now }, { VLCloudTaskColumnCurrentProgress, 0 },
                           { VLCloudTaskColumnUserID, userId } }),
            db, "transfer not recorded");
    });
    // A second job, started only once the first has ended, because a job may not wait for another
    // on its own queue. Jobs of other threads can run between the two and see the transfer row
    // before its origin.
    addFileAtPathWithSystemType(path, VLFileSystemTypeCloud);
}

void FileDBManager::updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(
    const QString &path, qint64 currentProgress, qint64 expectedLength, int status, const QString &userId)
{
    // The state is written whatever the row's present state is, unlike in
    // updateRunningCloudTaskProgressForUser(), which leaves a transfer alone once it has stopped
    // running.
    QVariantMap values { { VLCloudTaskColumnStatus, status } };
    // The counts are written as a pair or not at all: 50 with -1 changes the state alone, while 0
    // with 0 is a real report and overwrites both columns.
    if (currentProgress >= 0 && expectedLength >= 0) {
        values.insert(VLCloudTaskColumnCurrentProgress, currentProgress);
        values.insert(VLCloudTaskColumnExpectedLength, expectedLength);
    }
    inCommonDatabase("transfer not updated", [&](VLDatabase *db) {
        warnUnless(db->executeUpdateTableWithConditionToValues(VLCloudTaskTable,
                       { { VLCloudTaskColumnTaskPath, path }, { VLCloudTaskColumnUserID, userId } }, values),
            db, "transfer not updated");
    });
}

bool FileDBManager::updateRunningCloudTaskProgressForUser(
    const QString &path, qint64 currentProgress, qint64 expectedLength, const QString &userId)
{
    // The test for the running state is part of the UPDATE itself, so no pause or finish can slip
    // in between a check and the write. The values bound below follow the order of the question
    // marks: progress, length, path, user, state.
    const QString sql
        = QStringLiteral("UPDATE %1 SET %2=?, %3=? WHERE %4=? AND %5=? AND %6=?")
              .arg(VLCloudTaskTable, VLCloudTaskColumnCurrentProgress, VLCloudTaskColumnExpectedLength,
                  VLCloudTaskColumnTaskPath, VLCloudTaskColumnUserID, VLCloudTaskColumnStatus);
    bool changed = false;
    inCommonDatabase("transfer progress not updated", [&](VLDatabase *db) {
        const bool done = db->executeUpdate(
            sql, { currentProgress, expectedLength, path, userId, int(VLCloudTaskStatusRunning) });
        warnUnless(done, db, "transfer progress not updated");
        // The count is read within the same job, before another job's statement can change it. It
        // is asked for only after a success, since a failed statement would leave the count of an
        // earlier one.
        changed = done && db->changes() > 0;
    });
    return changed;
}

std::optional<CloudTaskDBItem> FileDBManager::getCloudTaskDBItemAtPathForUser(
    const QString &path, const QString &userId)
{
    std::optional<CloudTaskDBItem> item;
    inCommonDatabase("transfer not read", [&](VLDatabase *db) {
        auto rs = db->executeQueryColumnsWithParametersDictionaryFromTable({},
            { { VLCloudTaskColumnTaskPath, path }, { VLCloudTaskColumnUserID, userId } }, VLCloudTaskTable);
        warnUnless(rs != nullptr, db, "transfer not read");
        // One step is enough: the path is the table's primary key, so at most one row can match. A
        // row of another user for this path fails the user condition and leaves the result empty.
        if (rs && rs->next())
            item = cloudTaskFromRow(*rs, userId);
    });
    return item;
}

void FileDBManager::pauseRunningCloudTasks(const std::optional<QString> &userId)
{
    // The state column is named twice, once to set and once to test, so its marker %2 appears
    // twice. The first bound value is therefore the new state (paused) and the second the old one
    // (running); the user id, when given, comes third.
    QString sql
        = QStringLiteral("UPDATE %1 SET %2=? WHERE %2=?").arg(VLCloudTaskTable, VLCloudTaskColumnStatus);
    QVariantList arguments { int(VLCloudTaskStatusPaused), int(VLCloudTaskStatusRunning) };
    // Only an absent optional reaches every user's rows. An empty string still counts as an id and
    // adds the condition.
    if (userId) {
        sql += QStringLiteral(" AND %1=?").arg(VLCloudTaskColumnUserID);
        arguments.append(*userId);
    }
    // Before the database exists no transfer was recorded; a first start does not make it here.
    const auto queue = VLDatabaseUtils::existingDatabaseQueueWithName(VLCommonDatabase);
    if (queue && !queue->inDatabase([&](VLDatabase *db) {
            warnUnless(db->executeUpdate(sql, arguments), db, "running transfers not paused");
        }))
        qCWarning(lcFileDB, "running transfers not paused: the database could not be used");
}

QVariant FileDBManager::itemAtPathForUser(const QString &path, const QString &userId)
{
    // Optional because 0 is a real origin (cloud): a plain int starting at 0 would make a path
    // without a row look like a transfer. Left empty, it equals neither origin below and the
    // result is a null variant.
    std::optional<int> systemType;
    inCommonDatabase("file origin not read", [&](VLDatabase *db) {
        auto rs = db->executeQueryColumnsWithParametersDictionaryFromTable(
            { VLFileStatusColumnSystemType }, { { VLFileStatusColumnPath, path } }, VLFileStatusTable);
        warnUnless(rs != nullptr, db, "file origin not read");
        if (rs && rs->next())
            systemType = rs->intForColumnIndex(0);
    });
    // The job above has ended by now, as both lookups below start jobs on the same queue.
    if (systemType == VLFileSystemTypeDownload)
        return downloadRecordAtPath(path);
    if (systemType == VLFileSystemTypeCloud && !isGuestUserId(userId)) {
        if (const std::optional<CloudTaskDBItem> item = getCloudTaskDBItemAtPathForUser(path, userId))
            return QVariant::fromValue(*item);
    }
    return QVariant();
}

QVariantList FileDBManager::getFilesForUser(const QString &userId)
{
    struct Origin {
        QString path;
        int systemType;
    };
    QList<Origin> origins;
    QHash<QString, CloudTaskDBItem> transfers;
    // Everything is read in this one job; the download records are resolved after it has ended,
    // since the resolver runs jobs of its own on the same queue.
    inCommonDatabase("files not read", [&](VLDatabase *db) {
        auto rs = db->executeQueryColumnsWithParametersDictionaryFromTable(
            { VLFileStatusColumnPath, VLFileStatusColumnSystemType }, {}, VLFileStatusTable);
        warnUnless(rs != nullptr, db, "file origins not read");
        while (rs && rs->next())
            origins.append({ rs->stringForColumnIndex(0), rs->intForColumnIndex(1) });
        // Leaves the job, not the method: a guest still gets the downloads, while the transfers
        // stay empty and the cloud origins are dropped below.
        if (isGuestUserId(userId))
            return;
        auto tasks = db->executeQueryColumnsWithParametersDictionaryFromTable(
            {}, { { VLCloudTaskColumnUserID, userId } }, VLCloudTaskTable);
        warnUnless(tasks != nullptr, db, "transfers not read");
        while (tasks && tasks->next()) {
            const CloudTaskDBItem item = cloudTaskFromRow(*tasks, userId);
            transfers.insert(item.taskPath, item);
        }
    });
    // A folder of many downloads is read in one go rather than one query per file.
    DownloadRecordsResolver allRecords;
    {
        std::lock_guard<std::mutex> lock(g_resolverMutex);
        allRecords = g_recordsResolver;
    }
    // Reading all download records is worth its cost only if at least one origin is a download.
    const bool anyDownload = std::any_of(origins.cbegin(), origins.cend(),
        [](const Origin &origin) { return origin.systemType == VLFileSystemTypeDownload; });
    const QHash<QString, QVariant> records
        = allRecords && anyDownload ? allRecords() : QHash<QString, QVariant>();
    QVariantList files;
    for (const Origin &origin : origins) {
        if (origin.systemType == VLFileSystemTypeDownload) {
            // Once the bulk callback is installed its answer is final: a path missing from it
            // gives a null variant and is left out, with no second query. For origins a
            // (download), b and c (cloud), with a record for a and a transfer of this user for b
            // only, the list is a, b.
            const QVariant record
                = allRecords ? records.value(origin.path) : downloadRecordAtPath(origin.path);
            if (!record.isNull())
                files.append(record);
        } else if (origin.systemType == VLFileSystemTypeCloud) {
            const auto it = transfers.constFind(origin.path);
            if (it != transfers.constEnd())
                files.append(QVariant::fromValue(*it));
        }
    }
    return files;
}

void FileDBManager::deleteFileAtPath(const QString &path)
{
    // Each table names the path by a different column: the file's path, the download's
    // destination, the transfer's local file. The three deletions are judged separately, so one
    // that fails is logged and the next still runs.
    inCommonDatabase("file not forgotten", [&](VLDatabase *db) {
        warnUnless(
            db->executeDeleteTableWithCondition(VLFileStatusTable, { { VLFileStatusColumnPath, path } }), db,
            "file origin not deleted");
        warnUnless(
            db->executeDeleteTableWithCondition(VLDownloadTable, { { VLDownloadColumnDestFile, path } }), db,
            "download rows not deleted");
        warnUnless(
            db->executeDeleteTableWithCondition(VLCloudTaskTable, { { VLCloudTaskColumnTaskPath, path } }),
            db, "transfer rows not deleted");
    });
}

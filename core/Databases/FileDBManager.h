#pragma once

#include "core/Databases/CloudTaskDBItem.h"

#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <optional>

// Where the local files came from, in the "filestatus" table of "common.db".
enum VLFileSystemType { VLFileSystemTypeCloud = 0, VLFileSystemTypeDownload = 1 };

// Class functions over the file-transfer ("cloudtask") and file-origin ("filestatus") tables of
// "common.db". Each call runs as one job on the database's queue and blocks until it is done; any
// thread but one already inside a job of that queue. Failures are logged, not reported.
class FileDBManager {
public:
    // Records (or replaces: the path is the key) where the file at path came from.
    static void addFileAtPathWithSystemType(const QString &path, int systemType);

    // A new running transfer of the local file at path (the key: any row of another user for the
    // same path is replaced) to or from destinationPath, then the file's origin as a cloud transfer.
    static void addCloudTaskAtPathWithDestinationPathWithOperationForUser(
        const QString &path, const QString &destinationPath, int operation, const QString &userId);
    // The state of the user's transfer of path; with both counts 0 or more its progress and
    // expected length as well (callers pass -1 for both to change the state alone).
    static void updateCloudTaskAtPathWithCurrentProgessExpectedLengthWithStatusForUser(const QString &path,
        qint64 currentProgress, qint64 expectedLength, int status, const QString &userId);
    // The progress and expected length of the user's transfer of path while it is running; a
    // transfer paused, finished or failed meanwhile keeps its row (a report that arrives after its
    // end changes nothing). True when a row changed.
    static bool updateRunningCloudTaskProgressForUser(
        const QString &path, qint64 currentProgress, qint64 expectedLength, const QString &userId);
    // The user's transfer of path; none for another user's.
    static std::optional<CloudTaskDBItem> getCloudTaskDBItemAtPathForUser(
        const QString &path, const QString &userId);
    // Running transfers become paused: every user's (at start) or one user's (at sign-out and quit).
    static void pauseRunningCloudTasks(const std::optional<QString> &userId);

    // What is known of one file of the downloads folder: a VLDownloadFileMsg for a file of the
    // download manager, the user's CloudTaskDBItem for a cloud transfer, else a null variant.
    static QVariant itemAtPathForUser(const QString &path, const QString &userId);
    // Every known file, in the table's order, as itemAtPathForUser() gives it; files without a
    // record, and other users' transfers, left out. A guest (empty user id) gets no transfers.
    static QVariantList getFilesForUser(const QString &userId);
    // Forgets the file at path: its origin, its download rows and every user's transfer row. The
    // file itself stays.
    static void deleteFileAtPath(const QString &path);

    // The download manager's record of the file at path (a VLDownloadFileMsg variant, null when it
    // has none). The download layer sits above this one, so it installs this at start-up; without
    // it files of the download manager have no record.
    using DownloadRecordResolver = std::function<QVariant(const QString &path)>;
    static void setDownloadRecordResolver(DownloadRecordResolver resolver);
    // Every download record at once, by path (the first row of a path, as the resolver above
    // gives it); getFilesForUser() uses it, when installed, in place of one query per file.
    using DownloadRecordsResolver = std::function<QHash<QString, QVariant>()>;
    static void setDownloadRecordsResolver(DownloadRecordsResolver resolver);
};

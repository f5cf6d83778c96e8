/*
 * Holds the progress of one file's transfer and passes pause and continue to the engine that runs
 * it: the download manager for downloads, the cloud facade for the rest. Both look the task up by
 * file path at the time of the call, then post a notice so that views read the new state.
 */
#include "app/FileManager/FSProgressTarget.h"

#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/FileDBManager.h"
#include "core/Download/VLDownloadManager.h"

#include <QFileInfo>

namespace {

CloudAppDelegate *facade()
{
    return CloudAppDelegate::sharedInstance();
}

// The download manager's task id for the file, if it has one.
std::optional<quint32> downloadTaskAt(const QString &path)
{
    const std::optional<VLDownloadFileMsg> record
        = VLDownloadManager::sharedInstance()->getDownloadFileMsgAtPath(path);
    return record ? std::optional<quint32>(record->downloadFileId) : std::nullopt;
}

} // namespace

void FSProgressTarget::changeProgressWithDoneWithoutUpdateTotal(qint64 done, qint64 total)
{
    // Refuses a zero total, which could not be divided by, and a zero count once a total is known,
    // so a restarted report does not throw the bar back. First (0, 200) is taken, then (50, 200)
    // gives 0.25, and a later (0, 200) is ignored.
    if (total <= 0 || (done == 0 && m_totalSize != 0))
        return;
    m_ratio = qBound(0.0, double(done) / double(total), 1.0);
    m_totalSize = total;
}

void FSProgressTarget::pause()
{
    // The flags change before the notice goes out, so whoever reads them on it sees the new state.
    m_isRunning = false;
    if (m_operation == Download) {
        if (const std::optional<quint32> id = downloadTaskAt(m_taskPath))
            VLDownloadManager::sharedInstance()->cancelTask(*id);
    } else {
        facade()->pauseFileSyncCloudTaskAtFilePath(m_taskPath);
    }
    postNotification();
}

void FSProgressTarget::continueTask()
{
    m_isRunning = true;
    m_isFailed = false;
    if (m_operation == Download) {
        if (const std::optional<quint32> id = downloadTaskAt(m_taskPath))
            VLDownloadManager::sharedInstance()->resumeTask(*id);
        postNotification();
        return;
    }
    CloudAppDelegate *cloud = facade();
    const QString key = cloud->fileSyncCloudTaskIdentifierForFilePath(m_taskPath);
    // A task the facade still holds is continued; otherwise a new transfer is started from the
    // stored row.
    if (!key.isNull() && cloud->hasFileSyncCloudTask(key)) {
        cloud->continueFileSyncCloudTask(key);
    } else {
        // The row knows the cloud end; a row without one goes by the file's own name.
        const std::optional<CloudTaskDBItem> row
            = FileDBManager::getCloudTaskDBItemAtPathForUser(m_taskPath, cloud->cloudUserID());
        const QString name = row && !row->destinationPath.isEmpty() ? row->destinationPath
                                                                    : QFileInfo(m_taskPath).fileName();
        if (m_operation == Upload)
            cloud->sendFileAtPathNamed(m_taskPath, name);
        else
            cloud->getFileToPathNamed(m_taskPath, name);
    }
    postNotification();
}

void FSProgressTarget::postNotification() const
{
    facade()->postCloudProgressNotificationAtPath(m_taskPath);
}

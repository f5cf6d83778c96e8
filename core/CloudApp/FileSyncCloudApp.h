#pragma once

#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/VLCloudFileItem.h"

#include <QHash>
#include <QList>

#include <functional>

struct _vl_cs_file_entry;

// The user's cloud folder: the engine app "disk", in patch mode, rooted at the downloads folder.
// Besides the requests of CloudApp it remembers, per local file, the task key of its latest
// transfer, so that the file lists can pause, continue and cancel by file; the entry stays after
// the transfer ended. Main thread only.
class FileSyncCloudApp : public CloudApp {
public:
    static const QString kAppName; // "disk"

    // appRootPath: the downloads folder (AppUtils::VLDownloadFilesPath()). No patch block.
    FileSyncCloudApp(CloudAppManager *manager, const QString &appRootPath);

    // Stores data at the cloud path name.
    QString sendFileDataNamedWithReturnBlock(const QByteArray &data, const QString &name,
        CloudAppReturnBlock block, OnDuplicate onDuplicate = OnDuplicate::Silent);
    // Uploads filePath to the cloud path name; progress may be empty.
    QString sendFileAtPathNamedWithReturnBlockWithProgressBlock(const QString &filePath, const QString &name,
        CloudAppReturnBlock block, CloudAppProgressBlock progress,
        OnDuplicate onDuplicate = OnDuplicate::Silent);
    // Downloads the cloud path name into filePath; progress may be empty.
    QString getFileToPathNamedWithReturnBlockWithProgressBlock(const QString &filePath, const QString &name,
        CloudAppReturnBlock block, CloudAppProgressBlock progress,
        OnDuplicate onDuplicate = OnDuplicate::Silent);
    // The key of the latest transfer of filePath; null for a null or unknown path.
    QString cloudTaskIdentifierForFilePath(const QString &filePath) const;
    void deleteFileNamedWithReturnBlock(const QString &path, std::function<void(int code)> block);
    // The cloud folder's entries in the engine's order, given to block on the main thread on a
    // later turn, after every engine call made before (never while the app is gone); empty when
    // the listing fails or the engine is not started.
    void getFileListWithReturnBlock(std::function<void(const QList<VLCloudFileItem> &)> block);
    VLCloudFileItem getCloudFileItemFromFileEntry(const _vl_cs_file_entry &entry) const;

private:
    QHash<QString, QString> m_keysByFilePath;
};

#pragma once

#include "core/CloudApp/VLCloudFileItem.h"

#include <QFileInfo>
#include <QPointer>
#include <QString>

#include <memory>

class FileListViewController;
class FSProgressTarget;

// One row of a file list: the file, and the list whose progress registry it reads (none for the
// cloud list's rows, which never show progress). GUI thread.
struct FSFileItem {
    VLCloudFileItem fileItem;
    QPointer<FileListViewController> parentViewController;

    // The list's progress target for the file, or null.
    std::shared_ptr<FSProgressTarget> progressTarget() const;
    // The last path component of the file's path.
    QString name() const { return QFileInfo(fileItem.filePath).fileName(); }
};

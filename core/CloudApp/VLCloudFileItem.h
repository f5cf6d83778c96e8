#pragma once

#include <QString>

// One file the file lists show: a cloud entry (cloud path) or a local file (full path).
struct VLCloudFileItem {
    QString filePath;
    quint64 fileSize = 0;
    bool isDir = false;
    double lastModifyTime = 0; // seconds since 1970
    bool isFailed = false; // set by the file lists for a failed transfer

    // "{filePath:...,fileSize:...,lastModifyTime:...,isDir:YES|NO,isFailed:YES|NO}"
    QString description() const;

    bool operator==(const VLCloudFileItem &other) const
    {
        return filePath == other.filePath && fileSize == other.fileSize && isDir == other.isDir
            && lastModifyTime == other.lastModifyTime && isFailed == other.isFailed;
    }
};

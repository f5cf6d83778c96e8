#pragma once

#include <QMetaType>
#include <QString>

// One "cloudtask" row copied out of "common.db": a file-sync upload or download of one local file.
struct CloudTaskDBItem {
    QString taskPath; // the local file (upload source or download destination)
    QString destinationPath; // the other end: the cloud path, or a received item's path
    qint64 currentProgress = 0; // bytes done
    qint64 expectedLength = 0; // total bytes; 0 until the first progress report
    int cloudTaskOperation = 0; // VLCloudTaskOperation
    int cloudTaskStatus = 0; // VLCloudTaskStatus
    double createTime = 0; // seconds since 1970 when the row was made
    QString userID; // the user who started the transfer
};

Q_DECLARE_METATYPE(CloudTaskDBItem)

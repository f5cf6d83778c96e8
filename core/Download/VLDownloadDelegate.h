#pragma once

#include <QString>
#include <QtGlobal>

// The one listener for per-task events of the download manager. Every call comes on the main
// thread with the task id first. Progress comes at most ten times a second per task, and once more
// with the final count.
class VLDownloadDelegate {
public:
    virtual ~VLDownloadDelegate() = default;

    virtual void downloadDidStart(quint32 taskId) = 0;
    virtual void downloadDidFinish(quint32 taskId) = 0;
    // errorCode: the transfer's error (a QNetworkReply::NetworkError, or an HTTP status >= 400).
    virtual void downloadDidFailWithError(quint32 taskId, int errorCode, const QString &message) = 0;
    // Both counts include a part kept from an earlier transfer; expectedLength is <= 0 while unknown.
    virtual void downloadDidReceiveBytesExpectedLength(quint32 taskId, qint64 bytes, qint64 expectedLength)
        = 0;
};

#pragma once

#include "core/Utils/VLSingleton.h"

#include <QNetworkRequest>
#include <QString>
#include <QtGlobal>

// Turns a web response the browser cannot show into a persistent download task and carries the
// task to its end. Task ids are row ids of the "download" table of "common.db".
class VLDownloadManager : public VLSingleton {
    VL_SINGLETON(VLDownloadManager)
public:
    // The id given when the task's row could not be written.
    static constexpr quint32 InvalidTaskId = 0x7FFFFFFF;

    // Adds a task for request (its "download" mark already removed) and starts it when a transfer
    // slot is free. mimeType and textEncoding may be null; suggestedFileName is only a wish: the
    // manager cleans it and picks a free name. Returns the task id, or InvalidTaskId.
    quint32 addDownloadTaskWithRequest(const QNetworkRequest &request, const QString &mimeType,
        const QString &textEncoding, qint64 expectedLength, const QString &suggestedFileName);

private:
    VLDownloadManager() = default;
    ~VLDownloadManager() override = default;
};

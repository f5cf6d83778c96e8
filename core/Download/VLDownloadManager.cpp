#include "core/Download/VLDownloadManager.h"

#include <QDebug>

quint32 VLDownloadManager::addDownloadTaskWithRequest(const QNetworkRequest &request, const QString &mimeType,
    const QString &textEncoding, qint64 expectedLength, const QString &suggestedFileName)
{
    Q_UNUSED(mimeType);
    Q_UNUSED(textEncoding);
    Q_UNUSED(expectedLength);
    qWarning() << "downloads are not kept yet; dropping" << request.url().toDisplayString()
               << suggestedFileName;
    return InvalidTaskId;
}

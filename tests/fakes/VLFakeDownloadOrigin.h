#pragma once

#include "tests/fakes/VLFakeWebOrigin.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <mutex>

// The web origin with files to download under /files/<name>, served as a careful server does:
// "ETag" and "Last-Modified", "Range: bytes=N-" answered with 206 and Content-Range (416 past
// the end), "If-Range" honoured (a validator that no longer matches gets the whole file, 200),
// and an attachment Content-Disposition with the name. Faults a test can inject per file:
// ignore Range (always 200), no validators, the next answers with a status (404, 500, 416...),
// drop the connection after K body bytes, stall after K bytes, throttle the rate. Changing a
// file's content (setFile again) changes its ETag and Last-Modified.
//
// Thread use: the set-up calls from the test's thread; the answers on the server's thread.
class VLFakeDownloadOrigin : public VLFakeWebOrigin {
public:
    struct Faults {
        bool ignoreRange = false;
        bool sendValidators = true;
        QList<int> nextStatuses; // answered in turn, one per request, before the file
        qint64 dropAfterBytes = -1; // the next dropTimes answers
        int dropTimes = 0;
        qint64 stallAfterBytes = -1; // the next stallTimes answers
        int stallTimes = 0;
        qint64 throttleBytesPerSecond = 0;
    };

    VLFakeDownloadOrigin();

    // Puts (or replaces) a file; a new content gets a new validator.
    void setFile(const QString &name, const QByteArray &content);
    void setFaults(const QString &name, const Faults &faults);
    QString fileUrl(const QString &name) const { return url(QStringLiteral("/files/") + name); }
    QByteArray etagOf(const QString &name) const;

private:
    struct File {
        QByteArray content;
        QByteArray etag;
        QByteArray lastModified;
        Faults faults;
    };
    VLFakeHttpResponse serve(const VLFakeHttpRequest &request);

    mutable std::mutex m_filesMutex;
    QMap<QString, File> m_files;
    int m_version = 0;
};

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
// Rules a file can keep, as real sites serve files: a link that serves once (the first GET gets
// the file, every later one 410, as generated exports and signed links do), a Referer the request
// must carry (403 without it), one connection at a time (503 while another answer of the file is
// open), HTTP Basic sign-in (401 without the credentials), and a wait before the head of every
// answer. "/page/<name>" is a page with one link to the file (id "file", covering the page), and
// every request is kept (requests()).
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

    struct Rules {
        bool once = false;
        QByteArray refererPrefix; // set: the Referer must begin with it
        bool oneConnection = false;
        QByteArray basicCredentials; // "user:password"; set: asked for, in realm "files"
        int headDelayMs = 0;
        // The page's link opens a new window (target=_blank).
        bool linkInNewWindow = false;
    };
    static constexpr const char *realm = "files";

    VLFakeDownloadOrigin();

    // Puts (or replaces) a file; a new content gets a new validator.
    void setFile(const QString &name, const QByteArray &content);
    void setFaults(const QString &name, const Faults &faults);
    void setRules(const QString &name, const Rules &rules);
    QString pageUrl(const QString &name) const { return url(QStringLiteral("/page/") + name); }
    // The requests for the file so far (the page's aside).
    int fileRequestCount(const QString &name) const;
    QString fileUrl(const QString &name) const { return url(QStringLiteral("/files/") + name); }
    QByteArray etagOf(const QString &name) const;

private:
    struct File {
        QByteArray content;
        QByteArray etag;
        QByteArray lastModified;
        Faults faults;
        Rules rules;
        int served = 0; // answers with the file
        int open = 0; // answers under way
    };
    VLFakeHttpResponse serve(const VLFakeHttpRequest &request);
    VLFakeHttpResponse page(const VLFakeHttpRequest &request);
    static QString nameOf(const VLFakeHttpRequest &request);
    void requestOpened(const VLFakeHttpRequest &head) override;
    void requestClosed(const VLFakeHttpRequest &head) override;

    mutable std::mutex m_filesMutex;
    QMap<QString, File> m_files;
    int m_version = 0;
};

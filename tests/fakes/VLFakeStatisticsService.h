#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The usage statistics service.
//
// Upload: "POST /ios/ueip/ipad" (and ".../iphone"), a multipart form whose boundary the
// Content-Type header names, with one part named "file": a zip archive named
// "<device>__<version>__0__<language>__<country>__<system>__<uuid>__<yyyyMMdd>.zip" whose one entry
// "uistatistics.txt" holds JSON lines (keys "dateRange", "m" to "r", and "u", "num" or "v").
// Every upload is recorded, whatever it holds; a malformed one is answered 400 and says why.
//
// Ping: "GET /ios/ipad_browser/online?d=&cv=&l=&lc=&pn=&sv=&vrf=" (and "iphone_browser"): the
// fake signs the request exactly as it arrived ("http://" + Host + the target up to "&vrf=", then
// the verification text, upper-case MD5) and records whether "vrf" matches and whether the keys
// came in their order.
//
// Either can be told to fail (500) or to close without an answer; the base's injectDelay holds an
// answer back. Thread use: the setters and readers from the test's thread; the handler on the
// server's thread; the state is guarded by a mutex.
class VLFakeStatisticsService : public VLFakeHttpServer {
public:
    enum class Answer { Ok, ServerError, NoAnswer };

    struct Upload {
        QByteArray path;
        QString fileName;
        bool fileNameMatches = false;
        QStringList entryNames;
        QList<QJsonObject> lines;
        QString problem; // empty when the upload is well-formed
    };
    struct Ping {
        QByteArray path;
        QByteArray target; // as it arrived
        QList<QPair<QString, QString>> query; // decoded, in order
        bool digestMatches = false;
        bool keysInOrder = false;
        QString value(const QString &key) const;
    };

    VLFakeStatisticsService();

    void setVerificationText(const QString &text);
    void setUploadAnswer(Answer answer);
    void setPingAnswer(Answer answer);

    QList<Upload> uploads() const;
    QList<Ping> pings() const;

    // The archive's entries (name, bytes) in order; empty with *error set when it is no zip.
    static QList<QPair<QString, QByteArray>> unzip(const QByteArray &zip, QString *error);
    // The parts of a multipart body: (the part's headers, its bytes).
    static QList<QPair<QByteArray, QByteArray>> multipartParts(
        const QByteArray &body, const QByteArray &boundary, QString *error);

private:
    VLFakeHttpResponse upload(const VLFakeHttpRequest &request);
    VLFakeHttpResponse ping(const VLFakeHttpRequest &request);
    static VLFakeHttpResponse answer(Answer answer);

    mutable std::mutex m_stateMutex;
    QString m_verificationText;
    Answer m_uploadAnswer = Answer::Ok;
    Answer m_pingAnswer = Answer::Ok;
    QList<Upload> m_uploads;
    QList<Ping> m_pings;
};

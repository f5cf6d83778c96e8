#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

// How one account request ended.
struct VLAccountReply {
    enum class Outcome {
        Answered, // the service answered with an HTTP status, whatever it is
        Cancelled, // cancelled by the program
        Failed, // no answer: refused, dropped, timed out, TLS refused, or not sent at all
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    QByteArray body;
    QByteArray contentType; // the answer's "Content-Type" header
    int errorCode = 0;
    QString errorMessage;
};

// One request to the account service, a POST unless setGet() makes it a GET. Only https
// addresses are sent (setAllowPlainHttp() also admits http, for pictures the service names), and
// the server's certificate and host name are always verified: against the system's authorities and, when the
// service setting "accountExtraCaFile" names a PEM file, its certificates too (for a test service). An
// address that is not https is never sent; it fails as a network error on a later turn.
//
// The request deletes itself after reporting. It runs on the main thread and reports there, always
// on a later turn than start(). Nothing of the body, the headers or the answer reaches a log:
// they carry password hashes, keys and tokens.
class VLAccountRequest : public QObject {
    Q_OBJECT

public:
    using Finished = std::function<void(const VLAccountReply &)>;

    // base is a service base address ("https://host[:port]"), path begins with "/".
    VLAccountRequest(const QString &base, const QString &path, QByteArray body, int timeoutMs);

    void setHeader(const QByteArray &name, const QByteArray &value);
    void setGet() { m_get = true; }
    void setAllowPlainHttp(bool allow) { m_allowPlainHttp = allow; }
    // An answer body longer than this ends the request as a failure, before it is all read.
    void setMaximumAnswerSize(qint64 bytes) { m_maximumAnswerSize = bytes; }
    // The "Content-Type" of a form, with its character set named.
    static const QByteArray formContentType;
    void setFinished(Finished finished) { m_finished = std::move(finished); }
    QUrl url() const { return m_url; }

    void start();
    // Reports Cancelled (once) unless the request has already reported.
    void cancel();

    // The account result dictionary of a request that ended without an answer to read:
    // cancelled {"result" NO, "errorCode" 0, "errorSource" 0}; failed {"result" NO, "errorSource" 2,
    // "errorMessage"} without a code. An empty map for an answered request (its handler decides).
    static QVariantMap outcomeDictionary(const VLAccountReply &reply);

    // The TLS configuration of every account request (verification on, the extra authorities).
    static QSslConfiguration sslConfiguration();

private:
    void report(const VLAccountReply &reply);
    void replyFinished();
    static QNetworkAccessManager *networkManager();

    QUrl m_url;
    QByteArray m_body;
    int m_timeoutMs;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Finished m_finished;
    QPointer<QNetworkReply> m_reply;
    bool m_get = false;
    bool m_allowPlainHttp = false;
    qint64 m_maximumAnswerSize = -1;
    bool m_tooLarge = false;
    bool m_cancelled = false;
    bool m_reported = false;
};

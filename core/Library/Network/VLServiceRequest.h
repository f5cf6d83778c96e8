#pragma once

#include "core/Library/Network/VLAnswerCaps.h"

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

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class VLCappedReply;

// How one service request ended.
struct VLServiceReply {
    enum class Outcome {
        Answered, // the service answered with an HTTP status, whatever it is
        Cancelled, // cancelled by the program
        Failed, // no answer: refused, dropped, timed out, too large, TLS refused, or not sent at all
    };
    Outcome outcome = Outcome::Failed;
    int status = 0;
    QByteArray body;
    QByteArray contentType; // the answer's "Content-Type" header
    QList<QPair<QByteArray, QByteArray>> headers; // every header of the answer, as sent

    // The value of the answer's header name (compared without case); null when absent.
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &pair : headers) {
            if (pair.first.compare(name, Qt::CaseInsensitive) == 0)
                return pair.second;
        }
        return QByteArray();
    }
    int errorCode = 0;
    QString errorMessage;
    // Failed because no progress came for the policy's timeoutMs (while connecting, sending or
    // receiving).
    bool timedOut = false;
    // Failed because no address is set for the service (its host setting is empty): nothing was
    // sent, and no network would help.
    bool serviceNotSet = false;
};

// One HTTP request of the program's own: to one of the maker's services (account, profile,
// bookmark sync, crash collection), or for what a page or a document names (a site's icon, a
// search suggestion, a picture). Every such request goes through this class, so that the address
// rule, the TLS check, the size cap, the time-out and redirects have one implementation. A POST
// unless setGet() makes it a GET. Its policy says what it may do; the defaults are the safe ones:
// - only https is sent: not plain http, not even to this machine, since most of these requests
//   carry keys; a request that carries none may admit plain http to a loopback host (a local
//   service); one for what a page or a document names (webPolicy()) any http or https address,
//   except that a host of the maker's services is reached over https only there too (loopback
//   excepted); an address that may not be sent fails as a network error on a later turn;
// - the server's certificate and host name are always verified: against the system's authorities
//   and, when the service setting "accountExtraCaFile" names a PEM file, its certificates too (a
//   test service's);
// - an answer that announces or brings more than maxAnswerBytes ends the request as a failure at
//   once, with no more than about that much read; an answer whose body breaks off is a failure
//   too, never an answer with part of its body;
// - no progress for timeoutMs ends it as a failure;
// - a redirect is an answer like any other, unless the policy follows redirects: then this class
//   follows each hop itself (redirectRefusal(): the same address rule, never from https to plain
//   http, a chain of more than maxRedirects hops fails with the reason in words); a POST answered
//   with 301, 302 or 303 goes on as a GET, with 307 or 308 as the same POST.
//
// Requests made on one thread share that thread's network manager, and so its open connections.
// A request reports on the thread that made it, which must turn an event loop, always on a later
// turn than start(), and deletes itself afterwards; deleting it earlier (not from its own report)
// ends it without a report. Once the main thread's manager has gone (the application winds down),
// requests made there fail without being sent. Nothing of the body, the headers or the answer
// reaches a log: they carry password hashes, keys and tokens.
class VLServiceRequest : public QObject {
    Q_OBJECT

public:
    struct Policy {
        // Off: any http or https address, but a host of the maker's services over https only
        // (loopback excepted).
        bool httpsOnly = true;
        bool plainHttpToLoopback = false; // with httpsOnly: plain http to a loopback host as well
        qint64 maxAnswerBytes = VLAnswerCaps::serviceAnswer;
        int timeoutMs = 30000;
        // Off: a POST whose connection closes before any answer fails instead of being sent
        // again by the network stack (which repeats it up to three times): for requests that act
        // at the service, such as a message to people, where a repeat would act again.
        bool mayResend = true;
        // On: redirects are followed (see above). Off: a redirect is an answer.
        bool followRedirects = false;
    };
    // The most hops a followed redirect chain may take; a longer one is a loop.
    static constexpr int maxRedirects = 20;
    // The policy for what a page or a document names: any http or https address (a host of the
    // maker's services over https only, loopback excepted), redirects followed.
    static Policy webPolicy(qint64 maxAnswerBytes, int timeoutMs);
    // Whether policy lets url be sent (or a redirect lead to it).
    static bool mayFetch(const QUrl &url, const Policy &policy);
    // Why a redirect from `from` to `to`, the hop-th of its chain (the first is 1), may not be
    // taken: the one rule of every door that follows redirects, whether one request follows the
    // chain or each hop starts a fresh one (which then carries the count on).
    enum class RedirectRefusal {
        None, // it may be taken
        TooMany, // the chain is longer than maxRedirects: a loop
        ToPlainHttp, // from https to plain http
        NotAdmitted, // the policy does not admit the target (see mayFetch)
    };
    static RedirectRefusal redirectRefusal(const QUrl &from, const QUrl &to, int hop, const Policy &policy);
    // The refusal in words for the person (empty for None).
    static QString redirectRefusalMessage(RedirectRefusal refusal);
    using Finished = std::function<void(const VLServiceReply &)>;

    // base is a service base address ("https://host[:port]"), path begins with "/".
    VLServiceRequest(const QString &base, const QString &path, QByteArray body, int timeoutMs);
    // A request for a whole address (as a page or a document gives it).
    VLServiceRequest(const QUrl &url, QByteArray body, int timeoutMs);
    ~VLServiceRequest() override;

    // The policy, changed before start().
    Policy &policy() { return m_policy; }
    void setHeader(const QByteArray &name, const QByteArray &value);
    void setGet() { m_get = true; }
    // The body of a POST read from device (opened for reading) instead: the request takes it over.
    // The network stack may read it again to send the request again.
    void setBodyDevice(QIODevice *device);
    // The "Content-Type" of a form, with its character set named.
    static const QByteArray formContentType;
    void setFinished(Finished finished) { m_finished = std::move(finished); }
    QUrl url() const { return m_url; }

    void start();
    // Reports Cancelled (once) unless the request has already reported.
    void cancel();

    // The account result dictionary of a request that ended without an answer to read:
    // cancelled {"result" NO, "errorCode" 0, "errorSource" 0}; failed {"result" NO, "errorSource" 2,
    // "errorMessage"} without a code, with "serviceNotSet" YES when no address is set for the
    // service. An empty map for an answered request (its handler decides).
    static QVariantMap outcomeDictionary(const VLServiceReply &reply);

    // The TLS configuration of every service request (verification on, the extra authorities).
    static QSslConfiguration sslConfiguration();
    // The last step of the quit: the main thread's network manager goes while the application
    // object still exists (its HTTP thread closes the open connections as it ends, and closing a
    // TLS connection needs the application object). One asked for later is made again, and goes
    // at the end of the application object.
    static void releaseNetworkManager();

private:
    void failLater(int errorCode, const QString &message, bool serviceNotSet = false);
    void report(const VLServiceReply &reply);
    void send(QNetworkAccessManager *network, const QUrl &url, const QByteArray &method);
    void replyFinished();
    // Sends the request on to where reply's redirect points, when the policy follows redirects
    // and the rule admits the hop; false when reply is the answer (m_redirectRefusal says
    // whether the rule refused it).
    bool followRedirect(QNetworkReply *reply, int status);
    static QNetworkAccessManager *networkManager();

    QUrl m_url;
    QByteArray m_body;
    // The service's address setting was empty.
    bool m_serviceNotSet = false;
    Policy m_policy;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Finished m_finished;
    QPointer<QNetworkReply> m_reply;
    QPointer<VLCappedReply> m_answer;
    QPointer<QIODevice> m_bodyDevice;
    QUrl m_lastHop; // where the request went last: m_url, or the last redirect followed
    bool m_get = false;
    bool m_cancelled = false;
    int m_hops = 0; // redirects followed
    RedirectRefusal m_redirectRefusal = RedirectRefusal::None;
    bool m_reported = false;
};

#pragma once

#include "core/Core/VLAuthenticationChallenge.h"
#include "core/Security/VLURLResponse.h"

#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>

class QNetworkAccessManager;
class QNetworkCookie;
class VLURLProtocolClient;
class VLURLProtocolDelegate;

// The request marks (headers) that route a load through VLURLProtocol.
extern const QString VLURLProtocolHeaderFieldAction; // "x-vl-request-action"
extern const QString VLURLProtocolHeaderValueAuth; // "auth"
extern const QString VLURLProtocolHeaderValueDownload; // "download"
extern const QString VLURLProtocolHeaderFieldIdentifier; // "x-vo-request-identifier"

// Loads a marked http or https request itself, without the mark, on the application's network
// stack, and hands two moments of the load to the delegate registered for that request:
// a "download" response (the requester's load then ends as cancelled, and the body is not
// fetched), and every authentication challenge of an "auth" load (server trust included).
// Everything else reaches the client (the requester) as for an ordinary load; nothing is cached,
// and certificates are verified as always unless the delegate trusts one explicitly.
//
// The registry (request -> delegate) is process-wide, guarded by its own lock, which is held only
// while the registry is read or changed, never while a delegate runs. Requests are the same entry
// when their addresses are equal, so the marked request a delegate registers finds the unmarked
// one the protocol sends. The registry does not own delegates; a delegate leaves it when it is
// destroyed.
//
// An instance lives on the main thread and loads asynchronously there; a delegate that asks the
// user waits in the event loop, so the main thread keeps processing events.
class VLURLProtocol : public QObject {
    Q_OBJECT
public:
    enum RequestAction { Auth = 1, Download = 2, Other = 0x7FFFFFFF };

    // Sets up the registry's lock; always true (there is no system loader to register with).
    static bool registerClass();
    // Drops the registry.
    static void unregisterClass();
    // Registers delegate for request (replacing the delegate of a registered request).
    static void addDelegateForRequest(VLURLProtocolDelegate *delegate, const QNetworkRequest &request);
    // Removes the request's entry, whichever delegate it holds.
    static void removeDelegateForRequest(VLURLProtocolDelegate *delegate, const QNetworkRequest &request);
    // Removes every entry of delegate.
    static void removeDelegate(VLURLProtocolDelegate *delegate);
    // Null when the request is not registered.
    static VLURLProtocolDelegate *delegateForRequest(const QNetworkRequest &request);

    // Whether the protocol takes the request: the scheme is exactly "http" or "https" and the
    // request carries the action mark (any value). QUrl lowers the scheme it parses, so a caller
    // that still has the address as it was written passes it, and its scheme is what counts.
    static bool canInitWithRequest(const QNetworkRequest &request, const QString &writtenAddress = QString());
    static QNetworkRequest canonicalRequestForRequest(const QNetworkRequest &request) { return request; }
    // The action a mark value stands for ("auth" and "download" in any case).
    static RequestAction requestActionForValue(const QByteArray &value);

    // The network manager of the browser's own loads outside the web engine (marked loads, the
    // pictures a person saves): the shared cookie jar (VLNetworkCookieJar), no cache, so nothing
    // such a load receives is stored. Main thread; lives as long as the application object.
    static QNetworkAccessManager *networkManager();

    // The address of the page a marked request comes from (a file the page offers): the request
    // is then held to the redirect rule from that page to its address as well, as if the page had
    // sent it on there (an https page's download is never fetched over plain http, whatever hops
    // the engine followed to reach its address). Set on the request before an instance is made.
    static void setPageAddress(QNetworkRequest &request, const QUrl &page);

    // The head of a reply as the browser reads it: status, type and character set, length, the
    // name the server gives (VLContentDisposition, else the address's last part, else "Unknown")
    // and the headers.
    static VLURLResponse responseOf(QNetworkReply *reply);

    // An instance for request; client may be null (then reports go nowhere, and redirects are
    // followed by the instance itself so that the download hand-off still comes). Either way a
    // redirect chain is held to the rule of every door (VLServiceRequest::redirectRefusal() with
    // a page's policy), counted over the whole chain: the request handed to the client for the
    // next hop carries the count on. A refused hop fails the load with the reason in words.
    VLURLProtocol(const QNetworkRequest &request, VLURLProtocolClient *client, QObject *parent = nullptr);
    ~VLURLProtocol() override;

    void startLoading();
    void stopLoading();

    // The unmarked request this instance sends.
    QNetworkRequest request() const { return m_request; }
    RequestAction requestAction() const { return m_requestAction; }
    QNetworkReply *connection() const { return m_connection; }

private:
    // Called by the network manager's authentication signal (authenticator: a QAuthenticator).
    Q_INVOKABLE void authenticate(bool proxy, void *authenticator);

    void send(const QNetworkRequest &request);
    void onMetaData();
    void onReadyRead();
    void onSslErrors(const QList<QSslError> &errors);
    void onFinished();
    void redirect(const QUrl &target, const VLURLResponse &response);
    // Gives the challenge to the registered delegate (cancelled without one) and waits for its
    // answer; false when the load ended meanwhile. challenge is the caller's one reference.
    bool handOff(const VLAuthenticationChallengePtr &challenge);
    void finishWithError(int code, const QString &domain, const QString &message);

    QNetworkRequest m_request;
    RequestAction m_requestAction = Other;
    VLURLProtocolClient *m_client = nullptr;
    QPointer<QNetworkReply> m_connection;
    bool m_done = false;
    bool m_responseSent = false;
    bool m_challengeCancelled = false;
    int m_redirects = 0;
    QUrl m_pageAddress;
    bool m_refused = false; // by the rule from the page, before anything was sent
    int m_authFailures = 0;
};

/*
 * Turns one marked request into one network reply and translates what that reply does into calls
 * on a client and on a delegate looked up by address. Control runs from startLoading() through
 * send() to the reply's signals; onMetaData() decides between response, redirect and download
 * hand-off, and onFinished() completes whatever is left. An instance serves a single load: m_done
 * is set once by stopLoading() and each handler tests it before acting. The registry and the
 * network manager are shared by the instances, while the pending reply, the flags and the hop
 * count belong to one instance.
 */
#include "core/Security/VLURLProtocol.h"

#include "core/Core/VLWebError.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Security/VLURLProtocolClient.h"
#include "core/Security/VLURLProtocolDelegate.h"
#include "core/Utils/VLContentDisposition.h"
#include "core/Utils/VLFreeFileName.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QFileInfo>
#include <QList>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QSslError>
#include <QStringList>

#include <mutex>

const QString VLURLProtocolHeaderFieldAction = QStringLiteral("x-vl-request-action");
const QString VLURLProtocolHeaderValueAuth = QStringLiteral("auth");
const QString VLURLProtocolHeaderValueDownload = QStringLiteral("download");
const QString VLURLProtocolHeaderFieldIdentifier = QStringLiteral("x-vo-request-identifier");

namespace {

const QString kURLErrorDomain = QStringLiteral("NSURLErrorDomain");
// Dynamic property on a reply that points back to its instance. The manager's authentication
// signal delivers just the reply, so this is how the instance is found again; send() sets it, and
// stopLoading() and redirect() clear it.
const char kInstanceProperty[] = "vlURLProtocol";
// The hops a request's redirect chain has taken before it: carried by the request a client
// starts afresh for each hop.
const auto kHopsAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 1);
// The page a request comes from (setPageAddress).
const auto kPageAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 2);

// The registry: element i of requests belongs to delegate i.
struct Registry {
    // Guards the fields below. The two lists must grow and shrink together under one hold of the
    // lock, or an index found in one would name the wrong entry in the other.
    std::mutex lock;
    bool registered = false;
    QList<QUrl> requests;
    QList<VLURLProtocolDelegate *> delegates;
};

// A function-local static is built on first use, and C++ makes that construction thread-safe, so
// the registry does not depend on the order in which globals are initialized.
Registry &registry()
{
    static Registry r;
    return r;
}

// Serializes registerClass() and unregisterClass() against each other. Both take this lock first
// and the registry's second; new code that needs both must keep that order to avoid a deadlock.
std::mutex &classLock()
{
    static std::mutex m;
    return m;
}

QByteArray actionHeader()
{
    return VLURLProtocolHeaderFieldAction.toLatin1();
}

// Translates a refused hop into the error code the client receives. Both callers rule out None
// first, so the default branch stands for the remaining reasons to refuse.
int refusalCode(VLServiceRequest::RedirectRefusal refusal)
{
    switch (refusal) {
    case VLServiceRequest::RedirectRefusal::TooMany:
        return VLWebError::HTTPTooManyRedirects;
    case VLServiceRequest::RedirectRefusal::ToPlainHttp:
        return VLWebError::SecureConnectionRequired;
    default:
        return VLWebError::RedirectToNonExistentLocation;
    }
}

// Gives null for a null reply, and for a reply whose property was never set or has been cleared,
// because an invalid QVariant converts to a null object pointer.
VLURLProtocol *instanceOf(QNetworkReply *reply)
{
    return reply ? qobject_cast<VLURLProtocol *>(reply->property(kInstanceProperty).value<QObject *>())
                 : nullptr;
}

} // namespace

QNetworkAccessManager *VLURLProtocol::networkManager()
{
    // The application object owns the manager. The QPointer falls back to null when the manager is
    // destroyed, so no dangling address stays behind in the static.
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) {
        nam = new QNetworkAccessManager(QCoreApplication::instance());
        // The web profile's cookies, mirrored, so a load is sent as the page would send it (a
        // download or a picture behind a sign-in works).
        VLNetworkCookieJar::attachTo(nam);
        // One connection serves the replies of the whole manager. Requests sent on it by other
        // code carry no instance property and are left without credentials here. The direct call
        // matters: Qt reads the authenticator as soon as the signal returns, so it has to be
        // filled in before then.
        QObject::connect(nam, &QNetworkAccessManager::authenticationRequired, nam,
            [](QNetworkReply *reply, QAuthenticator *authenticator) {
                if (VLURLProtocol *instance = instanceOf(reply))
                    QMetaObject::invokeMethod(instance, "authenticate", Qt::DirectConnection,
                        Q_ARG(bool, false), Q_ARG(void *, authenticator));
            });
    }
    return nam;
}

namespace {

// Consulted by onFinished() only for a load that ended without a response. Errors not listed
// become Unknown, but the reply's own error text still travels with the code.
int errorCodeOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::OperationCanceledError:
        return VLWebError::Cancelled;
    case QNetworkReply::TimeoutError:
        return VLWebError::TimedOut;
    case QNetworkReply::HostNotFoundError:
        return VLWebError::CannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return VLWebError::CannotConnectToHost;
    case QNetworkReply::RemoteHostClosedError:
        return VLWebError::NetworkConnectionLost;
    case QNetworkReply::NetworkSessionFailedError:
        return VLWebError::NotConnectedToInternet;
    case QNetworkReply::SslHandshakeFailedError:
        return VLWebError::ServerCertificateUntrusted;
    case QNetworkReply::AuthenticationRequiredError:
        return VLWebError::UserCancelledAuthentication;
    default:
        return VLWebError::Unknown;
    }
}

} // namespace

// By now the derived part of the delegate is gone, so removeDelegate() uses the pointer purely for
// comparison and calls nothing on it.
VLURLProtocolDelegate::~VLURLProtocolDelegate()
{
    VLURLProtocol::removeDelegate(this);
}

bool VLURLProtocol::registerClass()
{
    std::lock_guard<std::mutex> classGuard(classLock());
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().registered = true;
    return true;
}

// Entries are dropped without touching the delegates, which the registry does not own. A load
// still running then finds no delegate, and handOff() cancels its next challenge.
void VLURLProtocol::unregisterClass()
{
    std::lock_guard<std::mutex> classGuard(classLock());
    std::lock_guard<std::mutex> guard(registry().lock);
    registry().requests.clear();
    registry().delegates.clear();
    registry().registered = false;
}

void VLURLProtocol::addDelegateForRequest(VLURLProtocolDelegate *delegate, const QNetworkRequest &request)
{
    if (!delegate)
        return;
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // The address alone is the key; headers and attributes play no part. Registering an address a
    // second time overwrites its slot, so an address occurs at most once and indexOf() finds the
    // only entry.
    const int index = r.requests.indexOf(request.url());
    if (index >= 0) {
        r.delegates[index] = delegate;
    } else {
        r.requests.append(request.url());
        r.delegates.append(delegate);
    }
}

void VLURLProtocol::removeDelegateForRequest(
    VLURLProtocolDelegate * /*delegate*/, const QNetworkRequest &request)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const int index = r.requests.indexOf(request.url());
    if (index >= 0) {
        r.requests.removeAt(index);
        r.delegates.removeAt(index);
    }
}

void VLURLProtocol::removeDelegate(VLURLProtocolDelegate *delegate)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    // Walks backwards so that a removal shifts only entries already visited. With delegates [A, B,
    // A] and A leaving, index 2 goes, B at 1 stays, then index 0 goes; a forward walk would skip
    // the neighbour of each removed entry.
    for (int i = r.delegates.size() - 1; i >= 0; --i) {
        if (r.delegates.at(i) == delegate) {
            r.requests.removeAt(i);
            r.delegates.removeAt(i);
        }
    }
}

// The lock is released on return, before the caller uses the delegate. The mutex is not recursive,
// so a delegate that registers or removes entries from inside a callback would deadlock if the
// lock were still held.
VLURLProtocolDelegate *VLURLProtocol::delegateForRequest(const QNetworkRequest &request)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    const int index = r.requests.indexOf(request.url());
    return index >= 0 ? r.delegates.at(index) : nullptr;
}

bool VLURLProtocol::canInitWithRequest(const QNetworkRequest &request, const QString &writtenAddress)
{
    const QString address = writtenAddress.isEmpty() ? request.url().toString() : writtenAddress;
    const bool web
        = address.startsWith(QLatin1String("http:")) || address.startsWith(QLatin1String("https:"));
    return web && request.hasRawHeader(actionHeader());
}

// A request without the mark has an empty header value and so comes out as Other.
VLURLProtocol::RequestAction VLURLProtocol::requestActionForValue(const QByteArray &value)
{
    const QString text = QString::fromLatin1(value);
    if (text.compare(VLURLProtocolHeaderValueAuth, Qt::CaseInsensitive) == 0)
        return Auth;
    if (text.compare(VLURLProtocolHeaderValueDownload, Qt::CaseInsensitive) == 0)
        return Download;
    return Other;
}

// The action is read from the parameter, not from m_request, whose mark the body then strips.
// Attributes that were never set yield 0 hops and an empty page address, which is the state of a
// first request with no known page.
VLURLProtocol::VLURLProtocol(const QNetworkRequest &request, VLURLProtocolClient *client, QObject *parent)
    : QObject(parent)
    , m_request(request)
    , m_requestAction(requestActionForValue(request.rawHeader(actionHeader())))
    , m_client(client)
    , m_redirects(request.attribute(kHopsAttribute).toInt())
    , m_pageAddress(request.attribute(kPageAttribute).toUrl())
{
    // A null byte array makes Qt remove the header altogether, so the mark never reaches the
    // server.
    m_request.setRawHeader(actionHeader(), QByteArray());
}

VLURLProtocol::~VLURLProtocol()
{
    stopLoading();
}

void VLURLProtocol::setPageAddress(QNetworkRequest &request, const QUrl &page)
{
    request.setAttribute(kPageAttribute, page);
}

// Does nothing while a reply is pending, after the load has ended, or once a refusal is queued.
// Since m_done is never reset, a stopped instance cannot be started again; another load needs a
// new instance.
void VLURLProtocol::startLoading()
{
    if (m_connection || m_done || m_refused)
        return;
    // From the page to the first address as from one hop to the next; the hops after it follow
    // the rule by themselves.
    if (!m_pageAddress.isEmpty() && m_redirects == 0) {
        // The hop count passed is 0, as this step is not a redirect yet. Later hops copy the page
        // attribute along with the request, but their count is at least 1, so the page is checked
        // once per chain.
        const VLServiceRequest::RedirectRefusal refusal = VLServiceRequest::redirectRefusal(
            m_pageAddress, m_request.url(), 0, VLServiceRequest::webPolicy(0, 0));
        if (refusal != VLServiceRequest::RedirectRefusal::None) {
            // Reported on a later turn, as every failure of a load, unless stopped meanwhile.
            m_refused = true;
            // The instance is the context object of the queued call, so Qt drops the call if the
            // instance is destroyed first. The m_done test covers the other case, a stopLoading()
            // before the event loop gets there.
            QMetaObject::invokeMethod(
                this,
                [this, refusal] {
                    if (m_done)
                        return;
                    finishWithError(refusalCode(refusal), kURLErrorDomain,
                        VLServiceRequest::redirectRefusalMessage(refusal));
                },
                Qt::QueuedConnection);
            return;
        }
    }
    send(m_request);
}

void VLURLProtocol::stopLoading()
{
    // Set before the reply is touched, and also when there is none, so a refusal still queued by
    // startLoading() stays silent. Calling this again is harmless because m_connection is null by
    // then.
    m_done = true;
    if (QNetworkReply *reply = m_connection) {
        m_connection = nullptr;
        // The reply outlives this call (and maybe this instance) until its deferred deletion; a
        // request for credentials still on its way must not find the instance through it.
        reply->setProperty(kInstanceProperty, QVariant());
        // Must come before abort(), which emits finished() synchronously; onFinished() would
        // otherwise run in the middle of the stop. The reply is deleted later rather than here
        // because this may be running inside one of its own signals.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

// Used for the first request and for each hop the instance follows itself, so the per-reply state
// is set up afresh here. m_redirects and m_authFailures are left alone and go on counting across
// those hops.
void VLURLProtocol::send(const QNetworkRequest &request)
{
    QNetworkRequest r = request;
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Qt must not follow redirects by itself, or redirect() could neither judge a hop nor report
    // it to the client.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!r.hasRawHeader("User-Agent"))
        r.setRawHeader("User-Agent", VLNetworkCookieJar::userAgent().toUtf8());
    QNetworkReply *reply = networkManager()->get(r);
    // Set before control returns to the event loop, so a challenge for this reply already finds
    // its instance.
    reply->setProperty(kInstanceProperty, QVariant::fromValue<QObject *>(this));
    m_connection = reply;
    m_responseSent = false;
    connect(reply, &QNetworkReply::metaDataChanged, this, &VLURLProtocol::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &VLURLProtocol::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &VLURLProtocol::onFinished);
    connect(reply, &QNetworkReply::sslErrors, this, &VLURLProtocol::onSslErrors);
}

VLURLResponse VLURLProtocol::responseOf(QNetworkReply *reply)
{
    VLURLResponse response;
    response.url = reply->url();
    response.statusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray contentType = reply->rawHeader("Content-Type");
    // For example, Text/HTML; Charset="UTF-8" gives the type "text/html" and the encoding name
    // "UTF-8": the type is lowered, the parameter name is matched in any case, and the value keeps
    // its case but loses its quotes. If charset occurs more than once, the last one wins.
    const QList<QByteArray> parts = contentType.split(';');
    response.MIMEType = QString::fromLatin1(parts.value(0).trimmed()).toLower();
    for (int i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        if (part.toLower().startsWith("charset=")) {
            QByteArray value = part.mid(8).trimmed();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            response.textEncodingName = QString::fromLatin1(value);
        }
    }
    bool ok = false;
    const qint64 length = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    // -1 means the length is unknown. A missing header, text that is not a number and a negative
    // number all end up there, whereas "0" stays a real length of zero.
    response.expectedContentLength = ok && length >= 0 ? length : -1;
    // The path is percent-decoded before its last part is taken, so "/files/my%20notes.pdf"
    // suggests "my notes.pdf". An address without a usable last part, such as one ending at the
    // host, falls through to the fixed name.
    QString name = VLContentDisposition::fileName(reply->rawHeader("Content-Disposition"));
    if (name.isEmpty())
        name = VLFreeFileName::lastComponent(
            QUrl::fromPercentEncoding(reply->url().path(QUrl::FullyEncoded).toUtf8()));
    if (name.isEmpty())
        name = QStringLiteral("Unknown");
    response.suggestedFilename = name;
    response.headers = reply->rawHeaderPairs();
    return response;
}

// Runs on metaDataChanged and once more from onFinished() if no response was passed on by then.
// m_responseSent keeps a second signal for the same reply from reporting the response twice.
void VLURLProtocol::onMetaData()
{
    QNetworkReply *reply = m_connection;
    if (m_done || !reply || m_responseSent)
        return;
    // Comes before the status check because a cancelled challenge has to end the load as cancelled
    // even when the server did answer, for instance with a 401.
    if (m_challengeCancelled) {
        finishWithError(VLWebError::UserCancelledAuthentication, kURLErrorDomain,
            QStringLiteral("The authentication was cancelled"));
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return; // no response yet (a failure comes with finished)
    const VLURLResponse response = responseOf(reply);
    const QVariant target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (target.isValid()) {
        redirect(reply->url().resolved(target.toUrl()), response);
        return;
    }
    m_responseSent = true;
    if (m_requestAction == Download) {
        // The body is not fetched: the delegate starts a download of its own.
        QPointer<VLURLProtocol> self(this);
        // Ends the transfer before the delegate is told, so the offered body is not fetched
        // alongside the delegate's own download. The response was copied out of the reply earlier
        // and stays valid.
        stopLoading();
        if (VLURLProtocolDelegate *delegate = delegateForRequest(m_request))
            delegate->urlProtocolDidReceiveDownloadForRequestResponse(this, m_request, response);
        // The delegate may have destroyed this instance during its call, so self is tested before
        // any member is read. The error has an empty domain and the Cancelled code, which marks
        // the end of the load rather than a network failure.
        if (self && m_client)
            m_client->urlProtocolDidFailWithError(
                this, VLWebError { QString(), VLWebError::Cancelled, QString(), {} });
        return;
    }
    if (m_client)
        m_client->urlProtocolDidReceiveResponse(this, response);
}

void VLURLProtocol::redirect(const QUrl &target, const VLURLResponse &response)
{
    // One rule for the whole chain, as for every door that follows redirects: the hops are
    // counted across the fresh instances a client starts for each one, since the count travels
    // with the request. Only the address rule of a page's policy counts here.
    const VLServiceRequest::RedirectRefusal refusal = VLServiceRequest::redirectRefusal(
        response.url, target, ++m_redirects, VLServiceRequest::webPolicy(0, 0));
    if (refusal != VLServiceRequest::RedirectRefusal::None) {
        finishWithError(
            refusalCode(refusal), kURLErrorDomain, VLServiceRequest::redirectRefusalMessage(refusal));
        return;
    }
    QNetworkRequest next = m_request;
    next.setUrl(target);
    next.setAttribute(kHopsAttribute, m_redirects);
    if (m_client) {
        // The constructor stripped the mark, so it is put back for the client; without it
        // canInitWithRequest() would turn the next hop down and the chain would leave this class.
        QNetworkRequest marked = next;
        if (m_requestAction == Auth)
            marked.setRawHeader(actionHeader(), VLURLProtocolHeaderValueAuth.toLatin1());
        else if (m_requestAction == Download)
            marked.setRawHeader(actionHeader(), VLURLProtocolHeaderValueDownload.toLatin1());
        // The load of this instance ends before the client hears of the redirect, so a new load
        // started from within the callback does not overlap with the old reply.
        stopLoading();
        m_client->urlProtocolWasRedirectedToRequest(this, marked, response);
        return;
    }
    // Nobody starts the redirected request afresh, so this instance follows it itself.
    if (QNetworkReply *old = m_connection) {
        // The same teardown as in stopLoading(), but without setting m_done: the load goes on with
        // another reply, and the handlers would ignore that reply if the flag were set.
        m_connection = nullptr;
        old->setProperty(kInstanceProperty, QVariant());
        old->disconnect(this);
        old->abort();
        old->deleteLater();
    }
    // The instance's request stays the one it was made for: its delegate is registered for that.
    send(next);
}

void VLURLProtocol::onReadyRead()
{
    QNetworkReply *reply = m_connection;
    // Bytes that arrive before the response was reported stay in the reply's buffer. onFinished()
    // calls this once more after the response, so the client gets the response first and then the
    // data.
    if (m_done || !reply || !m_responseSent)
        return;
    const QByteArray data = reply->readAll();
    if (m_client && !data.isEmpty())
        m_client->urlProtocolDidLoadData(this, data);
}

// The order is response, remaining data, end. Each of the first two steps can end the load,
// through a redirect, a download hand-off or a client that stops it, so m_done is tested again
// after each.
void VLURLProtocol::onFinished()
{
    QNetworkReply *reply = m_connection;
    if (m_done || !reply)
        return;
    if (!m_responseSent)
        onMetaData();
    if (m_done)
        return;
    const bool responded = m_responseSent;
    if (responded)
        onReadyRead();
    if (m_done)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    if (m_challengeCancelled) {
        finishWithError(VLWebError::UserCancelledAuthentication, kURLErrorDomain,
            QStringLiteral("The authentication was cancelled"));
        return;
    }
    // An HTTP error status is a response like any other; only a load without one failed.
    if (!responded && error != QNetworkReply::NoError) {
        finishWithError(errorCodeOf(error), kURLErrorDomain, reply->errorString());
        return;
    }
    // Stopping first releases the reply and sets m_done, so nothing more is reported after the
    // client has heard that the load finished.
    stopLoading();
    if (m_client)
        m_client->urlProtocolDidFinishLoading(this);
}

// Runs inside the manager's signal and has to return with the authenticator filled in, or left as
// it is to go on without credentials.
void VLURLProtocol::authenticate(bool proxy, void *authenticatorPointer)
{
    auto *authenticator = static_cast<QAuthenticator *>(authenticatorPointer);
    QNetworkReply *reply = m_connection;
    if (m_done || !reply)
        return;
    VLAuthenticationChallenge::ProtectionSpace space;
    space.url = reply->url();
    space.host = reply->url().host();
    space.port = reply->url().port(reply->url().scheme() == QLatin1String("https") ? 443 : 80);
    space.realm = authenticator->realm();
    space.authenticationMethod = QStringLiteral("http");
    // The count is passed before it is raised: the first challenge of a load reports 0 earlier
    // failures, the next one 1.
    auto challenge = std::make_shared<VLAuthenticationChallenge>(
        proxy ? VLAuthenticationChallenge::Kind::Proxy : VLAuthenticationChallenge::Kind::Server, space,
        m_authFailures++);
    QPointer<QNetworkReply> guard(reply);
    // Waiting runs the event loop, during which the load may be stopped or the reply deleted.
    // handOff() has to be tested first: when it returns false the instance itself may be gone, and
    // m_connection must not be read.
    if (!handOff(challenge) || !guard || m_connection != guard)
        return;
    switch (challenge->disposition()) {
    case VLAuthenticationChallenge::Disposition::UseCredential:
        authenticator->setUser(challenge->user());
        authenticator->setPassword(challenge->password());
        break;
    case VLAuthenticationChallenge::Disposition::Cancel:
        // Only noted here. onMetaData() or onFinished() turns the flag into the
        // UserCancelledAuthentication error once the reply moves on.
        m_challengeCancelled = true;
        break;
    default:
        break; // without credentials: the server's refusal comes through as the response
    }
}

// Qt looks at the ignore request when this slot returns, so the question is asked and answered
// within the call, as in authenticate(). The texts of the errors are joined into one string for
// whoever decides.
void VLURLProtocol::onSslErrors(const QList<QSslError> &errors)
{
    QNetworkReply *reply = m_connection;
    if (m_done || !reply)
        return;
    QStringList texts;
    for (const QSslError &e : errors)
        texts << e.errorString();
    VLAuthenticationChallenge::ProtectionSpace space;
    space.url = reply->url();
    space.host = reply->url().host();
    space.port = reply->url().port(443);
    space.authenticationMethod = QStringLiteral("servertrust");
    space.certificateError = texts.join(QStringLiteral("; "));
    auto challenge
        = std::make_shared<VLAuthenticationChallenge>(VLAuthenticationChallenge::Kind::ServerTrust, space);
    QPointer<QNetworkReply> guard(reply);
    if (!handOff(challenge) || !guard || m_connection != guard)
        return;
    // Only the errors listed in this signal are ignored, and only for this reply. Any other answer
    // sets the flag, so the client is told UserCancelledAuthentication instead of the code
    // errorCodeOf() gives for a failed handshake.
    if (challenge->disposition() == VLAuthenticationChallenge::Disposition::UseCredential)
        reply->ignoreSslErrors(errors);
    else
        m_challengeCancelled = true; // verification stands: the handshake fails
}

// Looks the delegate up by m_request, the request the instance was made for, so the delegate is
// still found after the instance has followed redirects itself.
bool VLURLProtocol::handOff(const VLAuthenticationChallengePtr &challenge)
{
    QPointer<VLURLProtocol> self(this);
    if (VLURLProtocolDelegate *delegate = delegateForRequest(m_request))
        delegate->urlProtocolWillSendRequestForAuthenticationChallenge(this, challenge);
    else
        challenge->cancel();
    // The network stack needs the answer before this call returns.
    return VLAuthenticationChallenge::waitForAnswer(challenge, [&] { return !self || self->m_done; });
}

// Ends the load before reporting, so the client is called with no reply pending and later signals
// are ignored. The address reported is that of the instance's own request, even if the failure
// came on a hop it followed itself.
void VLURLProtocol::finishWithError(int code, const QString &domain, const QString &message)
{
    QUrl url = m_request.url();
    stopLoading();
    if (m_client)
        m_client->urlProtocolDidFailWithError(this, VLWebError { domain, code, message, url });
}

#include "core/Library/Network/VLServiceRequest.h"

#include "core/Library/Network/VLCappedReply.h"
#include "core/Library/Network/VLServiceAddress.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcServiceRequest, "vl.core.network.service")

// Account results use the keys of the platform's result dictionaries.
const QString kResult = QStringLiteral("result");
const QString kErrorCode = QStringLiteral("errorCode");
const QString kErrorMessage = QStringLiteral("errorMessage");
const QString kErrorSource = QStringLiteral("errorSource");

// The texts are those the account screens have always shown for these endings.
QString notSecureMessage()
{
    return QCoreApplication::translate(
        "VLServiceRequest", "The account service address is not secure (https).");
}

QString noAnswerInTimeMessage()
{
    return QCoreApplication::translate("VLServiceRequest", "The account service did not answer in time.");
}

QPointer<QNetworkAccessManager> g_mainManager;
bool g_releaseRegistered = false;
bool g_mainManagerReleased = false;

void releaseMainManager()
{
    delete g_mainManager.data();
    g_mainManagerReleased = true;
}

QNetworkAccessManager *newManager(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

// A request body that can be read once, from start to end, and never rewound.
class VLReadOnceBody : public QIODevice {
public:
    VLReadOnceBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return m_data.size() - m_offset + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_offset >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 take = std::min<qint64>(maxSize, m_data.size() - m_offset);
        if (take <= 0)
            return m_offset >= m_data.size() ? -1 : 0;
        std::memcpy(data, m_data.constData() + m_offset, size_t(take));
        m_offset += take;
        return take;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
};

// Whether error means the transfer itself failed (the connection, TLS, the time-out, the body
// broken off), as opposed to an error that only names the status of a whole answer (404, 500).
bool transferBroke(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::NoError)
        return false;
    if (error == QNetworkReply::ProxyAuthenticationRequiredError)
        return false; // the status 407
    return error < QNetworkReply::ContentAccessDenied || error == QNetworkReply::ProtocolFailure;
}

} // namespace

const QByteArray VLServiceRequest::formContentType = "application/x-www-form-urlencoded; charset=UTF-8";

VLServiceRequest::VLServiceRequest(const QString &base, const QString &path, QByteArray body, int timeoutMs)
    : VLServiceRequest(QUrl(base + path), std::move(body), timeoutMs)
{
    m_serviceNotSet = base.trimmed().isEmpty();
}

VLServiceRequest::VLServiceRequest(const QUrl &url, QByteArray body, int timeoutMs)
    : m_url(url)
    , m_body(std::move(body))
{
    m_policy.timeoutMs = timeoutMs;
}

VLServiceRequest::~VLServiceRequest()
{
    // The reply is let go here rather than when it finishes, so that a request deleted before
    // its end (a caller that stops waiting) ends its transfer too. Never inside the reply's own
    // signals: a request is deleted after its report, which comes on a later turn.
    if (QNetworkReply *reply = m_reply) {
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        delete reply;
    }
}

VLServiceRequest::Policy VLServiceRequest::webPolicy(qint64 maxAnswerBytes, int timeoutMs)
{
    Policy policy;
    policy.httpsOnly = false;
    policy.maxAnswerBytes = maxAnswerBytes;
    policy.timeoutMs = timeoutMs;
    policy.followRedirects = true;
    return policy;
}

bool VLServiceRequest::mayFetch(const QUrl &url, const Policy &policy)
{
    if (!VLServiceAddress::isWebAddress(url))
        return false;
    if (policy.httpsOnly) {
        return url.scheme() == QLatin1String("https")
            || (policy.plainHttpToLoopback && VLServiceAddress::isSecureOrLoopback(url));
    }
    // Whatever a page or a document names, the maker's services carry what is sent to them
    // over TLS only.
    return !VLServiceAddress::isServiceHost(url) || VLServiceAddress::isSecureOrLoopback(url);
}

VLServiceRequest::RedirectRefusal VLServiceRequest::redirectRefusal(
    const QUrl &from, const QUrl &to, int hop, const Policy &policy)
{
    if (hop > maxRedirects)
        return RedirectRefusal::TooMany;
    if (from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"))
        return RedirectRefusal::ToPlainHttp;
    return mayFetch(to, policy) ? RedirectRefusal::None : RedirectRefusal::NotAdmitted;
}

QString VLServiceRequest::redirectRefusalMessage(RedirectRefusal refusal)
{
    switch (refusal) {
    case RedirectRefusal::None:
        break;
    case RedirectRefusal::TooMany:
        return VLStringWithFormat(
            VLLocalizedString("redirect_refused_too_many"), { QString::number(maxRedirects) });
    case RedirectRefusal::ToPlainHttp:
        return VLLocalizedString("redirect_refused_plain_http");
    case RedirectRefusal::NotAdmitted:
        return VLLocalizedString("redirect_refused_address");
    }
    return QString();
}

void VLServiceRequest::setBodyDevice(QIODevice *device)
{
    device->setParent(this);
    m_bodyDevice = device;
}

void VLServiceRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    m_headers.append({ name, value });
}

QNetworkAccessManager *VLServiceRequest::networkManager()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    if (QThread::currentThread() == application->thread()) {
        // Lives until the quit's last step (releaseNetworkManager()), or in a program without
        // that quit until the end of the application object, which it must not outlive: its HTTP
        // thread closes the open connections as it ends, and closing a TLS connection needs the
        // application object. It is not made again once the application object is going.
        if (!g_mainManager && !g_mainManagerReleased) {
            g_mainManager = newManager(application);
            if (!g_releaseRegistered) {
                qAddPostRoutine(&releaseMainManager);
                g_releaseRegistered = true;
            }
        }
        return g_mainManager;
    }
    // Another thread (a crash reported where it happened) has one of its own, gone with the
    // thread: a manager serves only the thread it was made on.
    static thread_local std::unique_ptr<QNetworkAccessManager> threadManager;
    if (!threadManager)
        threadManager.reset(newManager(nullptr));
    return threadManager.get();
}

void VLServiceRequest::releaseNetworkManager()
{
    delete g_mainManager.data();
}

QSslConfiguration VLServiceRequest::sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = VLServiceSettings::stringValue(QStringLiteral("accountExtraCaFile"));
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (authorities.isEmpty())
            qCWarning(lcServiceRequest) << "no certificate in the extra authorities file" << extra;
        configuration.addCaCertificates(authorities);
    }
    return configuration;
}

void VLServiceRequest::start()
{
    if (m_serviceNotSet) {
        qCInfo(lcServiceRequest) << "service request not sent: no address is set for the service";
        failLater(QNetworkReply::ProtocolUnknownError,
            QCoreApplication::translate("VLServiceRequest", "No address is set for the service."), true);
        return;
    }
    if (!mayFetch(m_url, m_policy)) {
        qCWarning(lcServiceRequest) << "refused to send a request to an address its policy does not admit"
                                    << "(not https, or not http at all)";
        failLater(QNetworkReply::ProtocolUnknownError, notSecureMessage());
        return;
    }
    QNetworkAccessManager *network = networkManager();
    if (!network) {
        qCInfo(lcServiceRequest) << "service request to" << m_url.host()
                                 << "not sent: the network is shut down";
        failLater(QNetworkReply::UnknownNetworkError,
            QCoreApplication::translate("VLServiceRequest", "The network is not available."));
        return;
    }
    m_lastHop = m_url;
    send(network, m_url, m_get ? "GET" : "POST");
}

void VLServiceRequest::send(QNetworkAccessManager *network, const QUrl &url, const QByteArray &method)
{
    QNetworkRequest request(url);
    for (const auto &header : std::as_const(m_headers))
        request.setRawHeader(header.first, header.second);
    request.setSslConfiguration(sslConfiguration());
    // Open connections keep the authorities they were made with: a changed setting starts afresh.
    static thread_local QString lastExtraAuthorities;
    const QString extra = VLServiceSettings::stringValue(QStringLiteral("accountExtraCaFile"));
    if (extra != lastExtraAuthorities) {
        network->clearConnectionCache();
        lastExtraAuthorities = extra;
    }
    request.setTransferTimeout(m_policy.timeoutMs);
    // Redirects are followed here, hop by hop (see replyFinished()), never by the network stack.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (method == "GET") {
        m_reply = network->get(request);
    } else if (m_bodyDevice) {
        m_reply = network->post(request, m_bodyDevice.data());
    } else if (m_policy.mayResend) {
        m_reply = network->post(request, m_body);
    } else {
        // The network stack sends a request again only when it can rewind its body: a body that
        // can be read once makes a dropped connection end the request instead.
        auto *once = new VLReadOnceBody(m_body, this);
        request.setHeader(QNetworkRequest::ContentLengthHeader, m_body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        m_reply = network->post(request, once);
    }
    m_answer = VLCappedReply::attach(m_reply, m_policy.maxAnswerBytes);
    connect(m_reply, &QNetworkReply::finished, this, &VLServiceRequest::replyFinished);
}

bool VLServiceRequest::followRedirect(QNetworkReply *reply, int status)
{
    const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (!m_policy.followRedirects || status < 300 || status >= 400 || !location.isValid())
        return false;
    const QUrl target = m_lastHop.resolved(location.toUrl());
    m_redirectRefusal = redirectRefusal(m_lastHop, target, ++m_hops, m_policy);
    if (m_redirectRefusal != RedirectRefusal::None) {
        // Neither address: either may carry a key.
        const char *why = m_redirectRefusal == RedirectRefusal::TooMany ? "(too many hops)"
            : m_redirectRefusal == RedirectRefusal::ToPlainHttp         ? "(from https to plain http)"
                                                                        : "(not admitted)";
        qCWarning(lcServiceRequest) << "refused redirect" << m_hops << "from" << m_lastHop.host() << "to"
                                    << target.host() << why;
        return false;
    }
    // As the web does: a POST answered with 301, 302 or 303 goes on as a GET without its body;
    // 307 and 308 keep the method and the body, when the body can be read again.
    const QByteArray method
        = m_get || (status != 307 && status != 308) ? QByteArrayLiteral("GET") : QByteArrayLiteral("POST");
    if (method == "POST" && m_bodyDevice && !m_bodyDevice->reset()) {
        m_redirectRefusal = RedirectRefusal::NotAdmitted;
        return false;
    }
    QNetworkAccessManager *network = networkManager();
    if (!network)
        return false;
    disconnect(reply, nullptr, this, nullptr);
    reply->deleteLater();
    m_lastHop = target;
    send(network, target, method);
    return true;
}

void VLServiceRequest::failLater(int errorCode, const QString &message, bool serviceNotSet)
{
    VLServiceReply reply;
    reply.errorCode = errorCode;
    reply.errorMessage = message;
    reply.serviceNotSet = serviceNotSet;
    QMetaObject::invokeMethod(
        this, [this, reply] { report(reply); }, Qt::QueuedConnection);
}

void VLServiceRequest::cancel()
{
    if (m_reported)
        return;
    m_cancelled = true;
    if (m_reply) {
        m_reply->abort(); // finishes synchronously
        return;
    }
    VLServiceReply reply;
    reply.outcome = VLServiceReply::Outcome::Cancelled;
    report(reply);
}

void VLServiceRequest::replyFinished()
{
    QNetworkReply *networkReply = m_reply;
    VLServiceReply reply;
    const QVariant status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = networkReply->error();
    if (!m_cancelled && !m_answer->isTooLarge() && status.isValid() && !transferBroke(error)
        && followRedirect(networkReply, status.toInt())) {
        return;
    }
    if (m_cancelled) {
        reply.outcome = VLServiceReply::Outcome::Cancelled;
    } else if (m_answer->isTooLarge()) {
        reply.outcome = VLServiceReply::Outcome::Failed;
        reply.errorCode = QNetworkReply::UnknownContentError;
        reply.errorMessage = VLCappedReply::tooLargeMessage();
        qCInfo(lcServiceRequest) << "service answer from" << m_url.host() << "refused: too large";
    } else if (m_redirectRefusal != RedirectRefusal::None) {
        reply.outcome = VLServiceReply::Outcome::Failed;
        reply.errorCode = m_redirectRefusal == RedirectRefusal::TooMany
            ? QNetworkReply::TooManyRedirectsError
            : QNetworkReply::InsecureRedirectError;
        reply.errorMessage = redirectRefusalMessage(m_redirectRefusal);
    } else if (status.isValid() && !transferBroke(error) && status.toInt() != 204 && status.toInt() != 304
        && m_answer->endedShort()) {
        reply.outcome = VLServiceReply::Outcome::Failed;
        reply.errorCode = QNetworkReply::RemoteHostClosedError;
        reply.errorMessage = VLCappedReply::brokenOffMessage();
        qCInfo(lcServiceRequest) << "service request to" << m_url.host()
                                 << "failed: the connection closed in the middle of the answer";
    } else if (status.isValid() && !transferBroke(error)) {
        reply.outcome = VLServiceReply::Outcome::Answered;
        reply.status = status.toInt();
        reply.body = m_answer->takeBody();
        reply.contentType = networkReply->rawHeader("Content-Type");
        reply.headers = networkReply->rawHeaderPairs();
    } else {
        reply.outcome = VLServiceReply::Outcome::Failed;
        reply.errorCode = error;
        // Only the program's own aborts are not errors of the transfer: the cancel, the cap and a
        // refused redirect are told apart above, so what remains is the time-out.
        reply.timedOut
            = error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError;
        reply.errorMessage = reply.timedOut ? noAnswerInTimeMessage() : networkReply->errorString();
        // The host only: some services carry a user's id or a shared secret in the path.
        qCInfo(lcServiceRequest) << "service request to" << m_url.host() << "failed:" << error
                                 << (status.isValid() ? "after the answer's head" : "");
    }
    // Reported on a later turn, so that the caller never hears back inside its own call.
    QMetaObject::invokeMethod(
        this, [this, reply] { report(reply); }, Qt::QueuedConnection);
}

void VLServiceRequest::report(const VLServiceReply &reply)
{
    if (m_reported)
        return;
    m_reported = true;
    if (m_finished)
        m_finished(reply);
    deleteLater();
}

QVariantMap VLServiceRequest::outcomeDictionary(const VLServiceReply &reply)
{
    switch (reply.outcome) {
    case VLServiceReply::Outcome::Cancelled:
        return { { kResult, false }, { kErrorCode, 0 }, { kErrorSource, 0 } };
    case VLServiceReply::Outcome::Failed:
        if (reply.serviceNotSet) {
            return { { kResult, false }, { kErrorSource, 2 }, { kErrorMessage, reply.errorMessage },
                { QStringLiteral("serviceNotSet"), true } };
        }
        return { { kResult, false }, { kErrorSource, 2 }, { kErrorMessage, reply.errorMessage } };
    case VLServiceReply::Outcome::Answered:
        break;
    }
    return {};
}

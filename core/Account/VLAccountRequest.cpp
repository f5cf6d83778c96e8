/*
 * Sends one HTTP request through a shared network manager and boils its end down to one
 * VLAccountReply. start() checks the address, builds the request and connects the reply's signals;
 * replyFinished() then sorts the outcome by the flags that cancel() and the size check set before
 * they abort. Both the refused address and the finished reply reach report() through a queued
 * call, and report() lets the first outcome through, then schedules the object's deletion. Limits,
 * headers and the finished handler have to be set before start().
 */
#include "core/Account/VLAccountRequest.h"

#include "platform/VLServiceSettings.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>

namespace {

Q_LOGGING_CATEGORY(lcAccountRequest, "vl.core.account.request")

// Account results use the keys of the platform's result dictionaries.
const QString kResult = QStringLiteral("result");
const QString kErrorCode = QStringLiteral("errorCode");
const QString kErrorMessage = QStringLiteral("errorMessage");
const QString kErrorSource = QStringLiteral("errorSource");

} // namespace

const QByteArray VLAccountRequest::formContentType = "application/x-www-form-urlencoded; charset=UTF-8";

VLAccountRequest::VLAccountRequest(const QString &base, const QString &path, QByteArray body, int timeoutMs)
    : m_url(base + path)
    , m_body(std::move(body))
    , m_timeoutMs(timeoutMs)
{ }

void VLAccountRequest::setHeader(const QByteArray &name, const QByteArray &value)
{
    // A name added twice is sent once with its last value, because start() passes the pairs in
    // order to setRawHeader(), which replaces.
    m_headers.append({ name, value });
}

namespace {

QPointer<QNetworkAccessManager> g_manager;

void releaseNetworkManager()
{
    // The QPointer is null when the manager is already gone, and deleting null does nothing.
    delete g_manager.data();
}

} // namespace

QNetworkAccessManager *VLAccountRequest::networkManager()
{
    // Lives as long as the application; every account request goes through it. It goes while the
    // application object still exists: its HTTP thread closes the open connections as it ends,
    // and closing a TLS connection needs the application object.
    if (!g_manager) {
        g_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // A redirect is not followed: a 302 comes back as an answer with status 302, so headers
        // and body go to no address that start() has not checked.
        g_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        static bool releaseRegistered = false;
        if (!releaseRegistered) {
            // Post routines run at the start of the application object's destruction, ahead of the
            // deletion of its children. The flag keeps the routine from being registered again if
            // the manager is ever recreated.
            qAddPostRoutine(&releaseNetworkManager);
            releaseRegistered = true;
        }
    }
    return g_manager;
}

QSslConfiguration VLAccountRequest::sslConfiguration()
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    const QString extra = VLServiceSettings::stringValue(QStringLiteral("accountExtraCaFile"));
    if (!extra.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(extra, QSsl::Pem);
        if (authorities.isEmpty())
            qCWarning(lcAccountRequest) << "no certificate in the extra authorities file" << extra;
        // These add to the default authorities instead of replacing them, so an unreadable file,
        // which yields an empty list, leaves the default set in force.
        configuration.addCaCertificates(authorities);
    }
    return configuration;
}

void VLAccountRequest::start()
{
    const bool schemeAllowed = m_url.scheme() == QLatin1String("https")
        || (m_allowPlainHttp && m_url.scheme() == QLatin1String("http"));
    if (!schemeAllowed || m_url.host().isEmpty()) {
        qCWarning(lcAccountRequest) << "refused to send an account request to a base that is not https";
        VLAccountReply reply;
        reply.errorCode = QNetworkReply::ProtocolUnknownError;
        reply.errorMessage = QCoreApplication::translate(
            "VLAccountRequest", "The account service address is not secure (https).");
        QMetaObject::invokeMethod(
            this, [this, reply] { report(reply); }, Qt::QueuedConnection);
        return;
    }
    QNetworkRequest request(m_url);
    for (const auto &header : std::as_const(m_headers))
        request.setRawHeader(header.first, header.second);
    request.setSslConfiguration(sslConfiguration());
    // Open connections keep the authorities they were made with: a changed setting starts afresh.
    static QString lastExtraAuthorities;
    const QString extra = VLServiceSettings::stringValue(QStringLiteral("accountExtraCaFile"));
    if (extra != lastExtraAuthorities) {
        networkManager()->clearConnectionCache();
        lastExtraAuthorities = extra;
    }
    request.setTransferTimeout(m_timeoutMs);
    m_reply = m_get ? networkManager()->get(request) : networkManager()->post(request, m_body);
    connect(m_reply, &QNetworkReply::finished, this, &VLAccountRequest::replyFinished);
    if (m_maximumAnswerSize >= 0) {
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            // total is -1 while the length is undeclared, so received catches that case. With a
            // limit of 1000, a declared length of 5000 ends the request at the first progress
            // signal. The flag is set before abort(), which runs replyFinished() synchronously.
            if ((received > m_maximumAnswerSize || total > m_maximumAnswerSize) && m_reply && !m_tooLarge) {
                m_tooLarge = true;
                m_reply->abort();
            }
        });
    }
}

void VLAccountRequest::cancel()
{
    if (m_reported)
        return;
    // Set before abort(), since replyFinished() reads it during that call.
    m_cancelled = true;
    if (m_reply) {
        m_reply->abort(); // finishes synchronously
        return;
    }
    VLAccountReply reply;
    reply.outcome = VLAccountReply::Outcome::Cancelled;
    report(reply);
}

void VLAccountRequest::replyFinished()
{
    QNetworkReply *networkReply = m_reply;
    networkReply->deleteLater();
    VLAccountReply reply;
    const QVariant status = networkReply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (m_cancelled) {
        reply.outcome = VLAccountReply::Outcome::Cancelled;
    } else if (m_tooLarge) {
        reply.outcome = VLAccountReply::Outcome::Failed;
        reply.errorCode = QNetworkReply::UnknownContentError;
        reply.errorMessage = QCoreApplication::translate("VLAccountRequest", "The answer is too large.");
        qCInfo(lcAccountRequest) << "account answer from" << m_url.host() << "refused: too large";
    } else if (status.isValid()) {
        reply.outcome = VLAccountReply::Outcome::Answered;
        reply.status = status.toInt();
        reply.body = networkReply->readAll();
        reply.contentType = networkReply->rawHeader("Content-Type");
    } else {
        reply.outcome = VLAccountReply::Outcome::Failed;
        reply.errorCode = networkReply->error();
        // Cancelling and oversize were sorted out above, so this error here comes from the
        // transfer timeout, which also aborts the reply.
        reply.errorMessage = networkReply->error() == QNetworkReply::OperationCanceledError
            ? QCoreApplication::translate("VLAccountRequest", "The account service did not answer in time.")
            : networkReply->errorString();
        qCInfo(lcAccountRequest) << "account request to" << m_url.host() << m_url.path()
                                 << "failed:" << networkReply->error();
    }
    // Reported on a later turn, so that the caller never hears back inside its own call.
    QMetaObject::invokeMethod(
        this, [this, reply] { report(reply); }, Qt::QueuedConnection);
}

void VLAccountRequest::report(const VLAccountReply &reply)
{
    if (m_reported)
        return;
    // Set before the handler runs, so a cancel() made inside it returns at once. It also silences
    // a queued report that arrives after cancel() has already reported.
    m_reported = true;
    if (m_finished)
        m_finished(reply);
    deleteLater();
}

QVariantMap VLAccountRequest::outcomeDictionary(const VLAccountReply &reply)
{
    switch (reply.outcome) {
    case VLAccountReply::Outcome::Cancelled:
        return { { kResult, false }, { kErrorCode, 0 }, { kErrorSource, 0 } };
    case VLAccountReply::Outcome::Failed:
        return { { kResult, false }, { kErrorSource, 2 }, { kErrorMessage, reply.errorMessage } };
    case VLAccountReply::Outcome::Answered:
        break;
    }
    return {};
}

#include "core/Download/VLDownloadTransfer.h"

#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLNetworkCookieJar.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>

namespace {

constexpr int kProgressIntervalMs = 100;
constexpr qint64 kReadChunk = 1024 * 1024;

// "bytes <first>-<last>/<total>": first and total, or false when the header says otherwise.
bool parseContentRange(const QByteArray &header, qint64 *first, qint64 *total)
{
    const QByteArray value = header.trimmed();
    if (!value.toLower().startsWith("bytes "))
        return false;
    const QByteArray rest = value.mid(6).trimmed();
    const int dash = rest.indexOf('-');
    const int slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    *first = rest.left(dash).toLongLong(&ok1);
    *total = rest.mid(slash + 1).toLongLong(&ok2);
    return ok1 && ok2;
}

} // namespace

VLDownloadTransfer::VLDownloadTransfer(quint32 taskId, const QNetworkRequest &request,
    const QString &destinationPath, const QString &temporaryPath, QObject *parent)
    : QObject(parent)
    , m_taskId(taskId)
    , m_request(request)
    , m_destinationPath(destinationPath)
    , m_temporaryPath(temporaryPath)
{
    m_stallTimer.setInterval(250);
    connect(&m_stallTimer, &QTimer::timeout, this, &VLDownloadTransfer::checkStall);
}

VLDownloadTransfer::~VLDownloadTransfer()
{
    dropReply();
}

void VLDownloadTransfer::setResumeValidator(const VLDownloadValidator &validator)
{
    m_validator = validator;
    m_mayResume = true;
}

void VLDownloadTransfer::start(QNetworkAccessManager *manager)
{
    if (m_started)
        return;
    m_started = true;
    m_manager = manager;
    const qint64 kept = QFileInfo(m_temporaryPath).size();
    const qint64 from
        = m_mayResume && m_validator.isUsable() && kept > 0 && kept < m_validator.total ? kept : 0;
    emit started();
    if (m_ended)
        return;
    m_stallTimer.setInterval(qBound(10, m_stallTimeoutMs / 4, 1000));
    m_stallTimer.start();
    send(from);
}

void VLDownloadTransfer::send(qint64 from)
{
    QNetworkRequest r = m_request;
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Each redirect is taken here (onMetaData()), under the rule of every door.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (!m_hop.isEmpty())
        r.setUrl(m_hop);
    // The file's own bytes: a compressed coding would make the ranges count other bytes.
    r.setRawHeader("Accept-Encoding", "identity");
    if (!r.hasRawHeader("User-Agent"))
        r.setRawHeader("User-Agent", VLNetworkCookieJar::userAgent().toUtf8());
    if (from > 0) {
        r.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
        r.setRawHeader("If-Range", m_validator.ifRange());
    } else {
        r.setRawHeader("Range", QByteArray());
        r.setRawHeader("If-Range", QByteArray());
    }
    m_askedFrom = from;
    m_headSeen = false;
    m_received = 0;
    m_contentLength = -1;
    m_sinceLastByte.start();
    QNetworkReply *reply = m_manager->get(r);
    reply->setReadBufferSize(0);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &VLDownloadTransfer::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &VLDownloadTransfer::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &VLDownloadTransfer::onFinished);
}

void VLDownloadTransfer::onMetaData()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_headSeen || m_ended)
        return;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return;
    const int status = statusValue.toInt();
    const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (status >= 300 && status < 400 && location.isValid()) {
        followRedirect(reply->url(), reply->url().resolved(location.toUrl()));
        return;
    }
    m_headSeen = true;
    m_statusCode = status;
    m_sinceLastByte.start();
    if (status >= 400) {
        if (status == 416 && m_askedFrom > 0 && !m_restarted) {
            restartFromZero();
            return;
        }
        fail(status, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const qint64 contentLength = length.isValid() ? length.toLongLong() : -1;
    QIODevice::OpenMode mode = QIODevice::WriteOnly | QIODevice::Truncate;
    if (status == 206) {
        qint64 first = -1;
        qint64 total = -1;
        const bool sameFile = m_askedFrom > 0
            && parseContentRange(reply->rawHeader("Content-Range"), &first, &total) && first == m_askedFrom
            && total == m_validator.total;
        if (!sameFile) {
            if (m_restarted) {
                fail(-1, QStringLiteral("the server answers with a part that does not continue the file"));
                return;
            }
            restartFromZero();
            return;
        }
        m_partial = m_askedFrom;
        mode = QIODevice::WriteOnly | QIODevice::Append;
    } else if (status >= 200 && status < 300) {
        m_partial = 0;
        m_validator.etag = reply->rawHeader("ETag");
        m_validator.lastModified = reply->rawHeader("Last-Modified");
        m_validator.total = contentLength;
    } else {
        fail(status, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    m_contentLength = contentLength;
    m_file.setFileName(m_temporaryPath);
    if (!m_file.open(mode)) {
        fail(QNetworkReply::UnknownContentError, m_file.errorString());
        return;
    }
    m_file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    emit sizeKnown();
    if (!m_ended)
        emitProgress(true);
}

void VLDownloadTransfer::followRedirect(const QUrl &from, const QUrl &to)
{
    const VLServiceRequest::RedirectRefusal refusal
        = VLServiceRequest::redirectRefusal(from, to, ++m_hops, VLServiceRequest::webPolicy(0, 0));
    if (refusal != VLServiceRequest::RedirectRefusal::None) {
        fail(redirectRefusedError, VLServiceRequest::redirectRefusalMessage(refusal));
        return;
    }
    dropReply();
    m_hop = to;
    send(m_askedFrom);
}

void VLDownloadTransfer::onReadyRead()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_ended)
        return;
    if (!m_headSeen)
        onMetaData();
    if (m_ended || !m_file.isOpen())
        return;
    m_sinceLastByte.start();
    if (m_buffer.size() < kReadChunk)
        m_buffer.resize(kReadChunk);
    for (;;) {
        const qint64 n = reply->read(m_buffer.data(), m_buffer.size());
        if (n <= 0)
            break;
        if (m_file.write(m_buffer.constData(), n) != n) {
            failWriting();
            return;
        }
        m_received += n;
    }
    emitProgress(false);
}

void VLDownloadTransfer::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_ended)
        return;
    if (!m_headSeen)
        onMetaData();
    if (m_ended)
        return;
    onReadyRead();
    if (m_ended)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        fail(error, reply->errorString());
        return;
    }
    if (m_contentLength >= 0 && m_received != m_contentLength) {
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("the connection closed before the end"));
        return;
    }
    if (!m_file.flush()) {
        failWriting();
        return;
    }
    m_file.close();
    if (m_file.error() != QFileDevice::NoError) {
        failWriting();
        return;
    }
    m_contentLength = m_received;
    m_ended = true;
    m_stallTimer.stop();
    dropReply();
    // The final count is still a progress notice: the file is not in its place yet, so observers
    // that act on a complete download must not hear of it before completed().
    emitProgress(true);
    m_complete = true;
    emit completed();
}

void VLDownloadTransfer::checkStall()
{
    if (m_ended || !m_reply)
        return;
    if (m_sinceLastByte.elapsed() >= m_stallTimeoutMs)
        fail(QNetworkReply::TimeoutError,
            QStringLiteral("no data for %1 seconds").arg(m_stallTimeoutMs / 1000.0, 0, 'g', 3));
}

void VLDownloadTransfer::restartFromZero()
{
    m_restarted = true;
    dropReply();
    if (m_file.isOpen())
        m_file.close();
    m_partial = 0;
    send(0);
}

void VLDownloadTransfer::failWriting()
{
    // Read before anything else can change it: the call that failed left it.
    const int cause = errno;
    fail(cause == ENOSPC || cause == EDQUOT ? diskFullError : int(QNetworkReply::UnknownContentError),
        m_file.errorString());
}

void VLDownloadTransfer::fail(int code, const QString &message)
{
    if (m_ended)
        return;
    m_ended = true;
    m_stallTimer.stop();
    dropReply();
    if (m_file.isOpen())
        m_file.close();
    emit failed(code, message);
}

void VLDownloadTransfer::cancel()
{
    m_ended = true;
    m_stallTimer.stop();
    dropReply();
    if (m_file.isOpen()) {
        m_file.flush();
        m_file.close();
    }
}

void VLDownloadTransfer::dropReply()
{
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        // Aborted on the next turn: this may run inside one of the reply's own signals.
        QMetaObject::invokeMethod(
            reply,
            [reply] {
                reply->abort();
                reply->deleteLater();
            },
            Qt::QueuedConnection);
    }
}

void VLDownloadTransfer::emitProgress(bool force)
{
    if (!force && m_sinceProgress.isValid() && m_sinceProgress.elapsed() < kProgressIntervalMs)
        return;
    m_sinceProgress.start();
    emit progress(bytesReceived(), expectedTotal());
}

VLDownloadTransferFacts VLDownloadTransfer::facts() const
{
    VLDownloadTransferFacts f;
    f.taskId = m_taskId;
    f.complete = m_complete;
    f.destinationPath = m_destinationPath;
    for (const QByteArray &name : m_request.rawHeaderList())
        f.requestHeaders.insert(name, m_request.rawHeader(name));
    f.responseStatusCode = m_statusCode;
    return f;
}

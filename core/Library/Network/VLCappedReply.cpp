#include "core/Library/Network/VLCappedReply.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace {

Q_LOGGING_CATEGORY(lcCappedReply, "vl.core.network.cap")

// How far the network stack may read ahead of the reader.
constexpr qint64 kReadAhead = 64 * 1024;

} // namespace

VLCappedReply *VLCappedReply::attach(QNetworkReply *reply, qint64 maxBytes)
{
    return new VLCappedReply(reply, maxBytes);
}

VLCappedReply::VLCappedReply(QNetworkReply *reply, qint64 maxBytes)
    : QObject(reply)
    , m_reply(reply)
    , m_maxBytes(maxBytes)
{
    // The network thread hears of the size only once the request has reached it, which for a
    // request with a body is a later turn of this thread: the size is given again then.
    reply->setReadBufferSize(kReadAhead);
    QMetaObject::invokeMethod(
        this, [this] { m_reply->setReadBufferSize(kReadAhead); }, Qt::QueuedConnection);
    connect(reply, &QNetworkReply::metaDataChanged, this, &VLCappedReply::checkAnnouncedLength);
    connect(reply, &QNetworkReply::readyRead, this, &VLCappedReply::readAvailable);
    connect(reply, &QNetworkReply::downloadProgress, this,
        [this](qint64 received, qint64) { m_received = qMax(m_received, received); });
}

void VLCappedReply::checkAnnouncedLength()
{
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (!m_tooLarge && length.isValid() && length.toLongLong() > m_maxBytes)
        refuse();
}

void VLCappedReply::readAvailable()
{
    if (m_tooLarge)
        return;
    const qint64 available = m_reply->bytesAvailable();
    m_received = qMax(m_received, m_body.size() + available);
    if (m_body.size() + available > m_maxBytes) {
        refuse();
        return;
    }
    if (available > 0)
        m_body += m_reply->read(available);
}

void VLCappedReply::refuse()
{
    m_tooLarge = true;
    m_body = QByteArray();
    // The count is what this answer cost in memory at most; nothing of its address or body is
    // logged (both may carry keys).
    qCInfo(
        lcCappedReply, "answer refused: larger than %lld bytes; %lld bytes received", m_maxBytes, m_received);
    m_reply->abort();
}

QByteArray VLCappedReply::takeBody()
{
    readAvailable();
    return m_tooLarge ? QByteArray() : std::exchange(m_body, QByteArray());
}

bool VLCappedReply::endedShort()
{
    readAvailable();
    if (m_tooLarge)
        return false;
    // The stack drops the length of an answer it decodes (gzip and the like): the length it
    // announced was that of the encoded bytes.
    const QByteArray encoding = m_reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (!encoding.isEmpty() && encoding != "identity")
        return false;
    bool ok = false;
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
    return ok && m_body.size() < length;
}

QString VLCappedReply::brokenOffMessage()
{
    return QCoreApplication::translate(
        "VLCappedReply", "The connection closed before the whole answer arrived.");
}

QString VLCappedReply::tooLargeMessage()
{
    return QCoreApplication::translate("VLCappedReply", "The answer is too large.");
}

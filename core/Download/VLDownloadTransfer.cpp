#include "core/Download/VLDownloadTransfer.h"

#include "core/Library/Network/VLServiceRequest.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Security/VLURLProtocol.h"

#include "platform/VLWorker.h"

#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <optional>

namespace {

constexpr int kProgressIntervalMs = 100;

// The temporary files of every download are opened, written and closed here, in the order asked:
// a later transfer of the same file finds what an earlier one wrote. A write waits for the disk, so
// the worker has a thread of its own; what was received is written before the process ends, so a
// later start resumes from it. Never destroyed: a write may still run while the statics go.
VLWorker &fileWrites()
{
    static auto *const worker = new VLWorker(
        { QStringLiteral("download files"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish });
    return *worker;
}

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

// The code of a write whose overlap differs from the kept bytes: the file starts again.
constexpr int kOverlapMismatch = -100;

// The realm of a Basic challenge ("Basic realm=\"x\""), empty without one.
QString realmOf(const QByteArray &challenge)
{
    const int at = challenge.toLower().indexOf("realm=");
    if (at < 0)
        return QString();
    QByteArray value = challenge.mid(at + 6).trimmed();
    if (value.startsWith('"')) {
        const int end = value.indexOf('"', 1);
        value = end > 0 ? value.mid(1, end - 1) : value.mid(1);
    } else {
        value = value.left(value.indexOf(',') < 0 ? value.size() : value.indexOf(','));
    }
    return QString::fromUtf8(value);
}

} // namespace

struct VLDownloadTransfer::Sink {
    QFile file;
    // The kept bytes the answer asks for again (a continuation by overlap), not yet compared.
    QByteArray overlap;
    // The first failure (the open's or a write's): later writes are skipped, the close tells it.
    std::optional<Outcome> failure;

    Outcome failWith(int code, const QString &message)
    {
        failure = Outcome { false, code, message, 0 };
        return *failure;
    }
    // failed()'s code for the error the last call left in errno.
    static int writeErrorCode(int cause)
    {
        return cause == ENOSPC || cause == EDQUOT ? diskFullError : int(QNetworkReply::UnknownContentError);
    }
};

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
    if (m_sink)
        closeFile(m_sink, {});
}

void VLDownloadTransfer::setResumeValidator(const VLDownloadValidator &validator)
{
    m_validator = validator;
    m_mayResume = true;
}

void VLDownloadTransfer::setOverlapResume(qint64 total)
{
    m_mayOverlap = true;
    if (!m_mayResume || !m_validator.isUsable())
        m_validator.total = total > 0 ? total : -1;
}

void VLDownloadTransfer::setCredentials(
    const QString &user, const QString &password, const QString &host, int port)
{
    m_authorization = "Basic " + (user + QLatin1Char(':') + password).toUtf8().toBase64();
    m_authorizationHost = host;
    m_authorizationPort = port;
}

void VLDownloadTransfer::setPaths(const QString &destinationPath, const QString &temporaryPath)
{
    m_destinationPath = destinationPath;
    m_temporaryPath = temporaryPath;
}

void VLDownloadTransfer::start(QNetworkAccessManager *manager)
{
    if (m_started)
        return;
    m_started = true;
    m_manager = manager;
    emit started();
    if (m_ended)
        return;
    m_stallTimer.setInterval(qBound(10, m_stallTimeoutMs / 4, 1000));
    m_stallTimer.start();
    // The size the file has once the writes asked before (an earlier transfer's) are through.
    const QString path = m_temporaryPath;
    onFile(
        nullptr,
        [path](Sink &) {
            Outcome kept;
            kept.bytes = QFileInfo(path).size();
            return kept;
        },
        [this](const Outcome &kept) {
            if (m_ended)
                return;
            if (!m_manager) {
                fail(QNetworkReply::OperationCanceledError,
                    QStringLiteral("the network went before the transfer began"));
                return;
            }
            const qint64 total = m_validator.total;
            if (m_mayResume && m_validator.isUsable() && kept.bytes > 0 && kept.bytes < total)
                send(kept.bytes);
            else if (m_mayOverlap && kept.bytes > 0 && (total <= 0 || kept.bytes < total))
                send(kept.bytes, qMin(kept.bytes, overlapBytes));
            else
                send(0);
        });
}

void VLDownloadTransfer::send(qint64 from, qint64 overlap)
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
    if (!m_authorization.isEmpty() && r.url().host() == m_authorizationHost
        && r.url().port() == m_authorizationPort)
        r.setRawHeader("Authorization", m_authorization);
    m_overlap = overlap;
    from -= overlap;
    if (from > 0 || overlap > 0) {
        r.setRawHeader("Range", "bytes=" + QByteArray::number(from) + '-');
        // The overlap is the check: no validator is known yet.
        r.setRawHeader("If-Range", overlap > 0 ? QByteArray() : m_validator.ifRange());
    } else {
        r.setRawHeader("Range", QByteArray());
        r.setRawHeader("If-Range", QByteArray());
    }
    m_askedFrom = from;
    m_headSeen = false;
    m_received = 0;
    m_contentLength = -1;
    m_replyFinished = false;
    m_sinceLastByte.start();
    QNetworkReply *reply = m_manager->get(r);
    // Bounded: the connection waits while the answer holds this much unread.
    reply->setReadBufferSize(readBufferBytes);
    m_reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &VLDownloadTransfer::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &VLDownloadTransfer::readBody);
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
        if (status == 401)
            m_realm = realmOf(reply->rawHeader("WWW-Authenticate"));
        if (status == 416 && (m_askedFrom > 0 || m_overlap > 0) && !m_restarted) {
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
        const bool asked = m_askedFrom > 0 || m_overlap > 0;
        const bool sameFile = asked && parseContentRange(reply->rawHeader("Content-Range"), &first, &total)
            && first == m_askedFrom
            && (total == m_validator.total || (m_overlap > 0 && m_validator.total <= 0 && total > 0));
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
        if (m_overlap > 0) {
            // What the next continuation checks instead of the overlap.
            m_validator.etag = reply->rawHeader("ETag");
            m_validator.lastModified = reply->rawHeader("Last-Modified");
            m_validator.total = total;
            m_learnedValidator = true;
        }
    } else if (status >= 200 && status < 300) {
        m_overlap = 0;
        m_partial = 0;
        m_validator.etag = reply->rawHeader("ETag");
        m_validator.lastModified = reply->rawHeader("Last-Modified");
        m_validator.total = contentLength;
    } else {
        fail(status, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    m_contentLength = contentLength;
    if (m_namedByAnswer && m_partial == 0) {
        m_namedByAnswer = false;
        m_namingResponse = VLURLProtocol::responseOf(reply);
        emit answerNamed();
        if (m_ended || m_reply != reply)
            return;
    }
    m_sink = std::make_shared<Sink>();
    m_inFlight = 0;
    const QString path = m_temporaryPath;
    const qint64 overlap = m_overlap;
    onFile(
        m_sink,
        [path, mode, overlap](Sink &sink) {
            if (overlap > 0) {
                QFile kept(path);
                if (!kept.open(QIODevice::ReadOnly) || !kept.seek(kept.size() - overlap))
                    return sink.failWith(int(QNetworkReply::UnknownContentError), kept.errorString());
                sink.overlap = kept.read(overlap);
                if (sink.overlap.size() != overlap)
                    return sink.failWith(kOverlapMismatch, QStringLiteral("the kept bytes changed"));
            }
            sink.file.setFileName(path);
            if (!sink.file.open(mode))
                return sink.failWith(int(QNetworkReply::UnknownContentError), sink.file.errorString());
            sink.file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return Outcome();
        },
        [this](const Outcome &opened) {
            if (opened.ok)
                return;
            if (opened.code == kOverlapMismatch && !m_restarted)
                restartFromZero();
            else
                fail(opened.code, opened.message);
        });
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

void VLDownloadTransfer::readBody()
{
    m_readScheduled = false;
    QNetworkReply *reply = m_reply;
    if (!reply || m_ended)
        return;
    if (!m_headSeen)
        onMetaData();
    if (m_ended || m_reply != reply)
        return;
    if (!m_sink) {
        // No head with a body came (a failed connection): the end says why.
        if (m_replyFinished)
            finishBody();
        return;
    }
    qint64 budget = readBufferBytes;
    while (budget > 0 && m_inFlight < writesInFlightBytes) {
        const QByteArray chunk = reply->read(qMin(budget, writesInFlightBytes - m_inFlight));
        if (chunk.isEmpty())
            break;
        m_sinceLastByte.start();
        budget -= chunk.size();
        m_received += chunk.size();
        m_inFlight += chunk.size();
        onFile(
            m_sink,
            [chunk](Sink &sink) {
                Outcome written;
                QByteArray rest = chunk;
                if (!sink.failure && !sink.overlap.isEmpty()) {
                    const qsizetype compared = qMin(sink.overlap.size(), rest.size());
                    if (rest.left(compared) != sink.overlap.left(compared)) {
                        written = sink.failWith(
                            kOverlapMismatch, QStringLiteral("the server's file is not the one begun"));
                    } else {
                        sink.overlap.remove(0, compared);
                        rest.remove(0, compared);
                    }
                }
                if (!sink.failure && !rest.isEmpty()
                    && (sink.file.write(rest) != rest.size() || !sink.file.flush())) {
                    // Read before anything else can change it: the call that failed left it.
                    const int cause = errno;
                    written = sink.failWith(Sink::writeErrorCode(cause), sink.file.errorString());
                }
                written.bytes = chunk.size();
                return written;
            },
            [this](const Outcome &written) {
                m_inFlight -= written.bytes;
                if (!written.ok) {
                    if (written.code == kOverlapMismatch && !m_restarted)
                        restartFromZero();
                    else
                        fail(written.code, written.message);
                    return;
                }
                // Reading paused for the disk goes on.
                if (m_reply && m_reply->bytesAvailable() > 0)
                    scheduleRead();
            });
    }
    emitProgress(false);
    if (reply->bytesAvailable() > 0) {
        // The rest on a later turn: other events first. A disk behind the reading resumes it as
        // its writes end.
        if (m_inFlight < writesInFlightBytes)
            scheduleRead();
        return;
    }
    if (m_replyFinished)
        finishBody();
}

void VLDownloadTransfer::scheduleRead()
{
    if (m_readScheduled)
        return;
    m_readScheduled = true;
    QMetaObject::invokeMethod(this, &VLDownloadTransfer::readBody, Qt::QueuedConnection);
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
    m_replyFinished = true;
    // What the answer still holds is read first, a bounded part per turn.
    readBody();
}

void VLDownloadTransfer::finishBody()
{
    QNetworkReply *reply = m_reply;
    if (!reply || m_ended)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    if (error != QNetworkReply::NoError) {
        fail(error, reply->errorString());
        return;
    }
    if (!m_sink) {
        fail(QNetworkReply::UnknownContentError, QStringLiteral("the answer ended without a body"));
        return;
    }
    if (m_contentLength >= 0 && m_received != m_contentLength) {
        fail(QNetworkReply::RemoteHostClosedError, QStringLiteral("the connection closed before the end"));
        return;
    }
    m_ended = true;
    m_ending = true;
    m_stallTimer.stop();
    dropReply();
    closeFile(m_sink, [this](const Outcome &closed) {
        if (!closed.ok) {
            signalFailed(closed.code, closed.message);
            return;
        }
        m_contentLength = m_received;
        // The final count is still a progress notice: the file is not in its place yet, so
        // observers that act on a complete download must not hear of it before completed().
        emitProgress(true);
        if (m_signalled)
            return;
        m_signalled = true;
        m_complete = true;
        emit completed();
    });
}

void VLDownloadTransfer::checkStall()
{
    if (m_ended || !m_reply)
        return;
    // Waiting for the disk, or for nothing more from the network: no stall of the connection.
    if (m_inFlight >= writesInFlightBytes || m_replyFinished)
        m_sinceLastByte.start();
    if (m_sinceLastByte.elapsed() >= m_stallTimeoutMs)
        fail(QNetworkReply::TimeoutError,
            QStringLiteral("no data for %1 seconds").arg(m_stallTimeoutMs / 1000.0, 0, 'g', 3));
}

void VLDownloadTransfer::restartFromZero()
{
    // The answer may have ended already (its last bytes, which showed the file is another, were
    // still on their way to the disk): the transfer takes a new one.
    m_ended = false;
    m_ending = false;
    m_stallTimer.start();
    m_restarted = true;
    dropReply();
    if (m_sink) {
        closeFile(m_sink, {});
        m_sink.reset();
        m_inFlight = 0;
    }
    m_partial = 0;
    m_learnedValidator = false;
    send(0);
}

void VLDownloadTransfer::fail(int code, const QString &message)
{
    if (m_ending)
        return;
    m_ended = true;
    m_ending = true;
    m_stallTimer.stop();
    dropReply();
    if (!m_sink) {
        signalFailed(code, message);
        return;
    }
    // Told once the bytes read are in the file, so that a continuation finds them there.
    closeFile(m_sink, [this, code, message](const Outcome &) { signalFailed(code, message); });
}

void VLDownloadTransfer::signalFailed(int code, const QString &message)
{
    if (m_signalled)
        return;
    m_signalled = true;
    emit failed(code, message);
}

void VLDownloadTransfer::cancel()
{
    m_ended = true;
    m_ending = true;
    m_signalled = true;
    m_stallTimer.stop();
    dropReply();
    if (m_sink)
        closeFile(m_sink, {});
}

void VLDownloadTransfer::onFile(
    const std::shared_ptr<Sink> &sink, std::function<Outcome(Sink &)> work, Answer answer)
{
    std::function<Outcome()> run = [sink, work = std::move(work)] {
        Sink none;
        return work(sink ? *sink : none);
    };
    if (!answer) {
        fileWrites().post([run = std::move(run)] { run(); });
        return;
    }
    // A write that threw is answered as a failed one.
    fileWrites().postAndReply<Outcome>(
        std::move(run),
        [this, sink, answer = std::move(answer)](const VLWorker::Result<Outcome> &outcome) {
            if (m_sink == sink && !m_signalled)
                answer(outcome.value.value_or(
                    Outcome { false, int(QNetworkReply::UnknownContentError), outcome.failure, 0 }));
        },
        this);
}

void VLDownloadTransfer::closeFile(const std::shared_ptr<Sink> &sink, Answer answer)
{
    onFile(
        sink,
        [](Sink &sink) {
            if (!sink.file.isOpen())
                return sink.failure.value_or(Outcome());
            const bool flushed = sink.file.flush();
            const int cause = errno;
            sink.file.close();
            if (!sink.failure && (!flushed || sink.file.error() != QFileDevice::NoError))
                sink.failWith(Sink::writeErrorCode(cause), sink.file.errorString());
            return sink.failure.value_or(Outcome());
        },
        std::move(answer));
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

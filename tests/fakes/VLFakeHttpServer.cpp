/*
 * Runs a small HTTP/1.1 server on a thread of its own, bound to the loopback address. start
 * creates the listening socket inside that thread, and each accepted socket gets a
 * VLFakeHttpConnection. There, readMore collects bytes, parseOne turns them into a request, answer
 * asks decide for injected faults and otherwise calls handle, and write and endBody send the
 * result and go back to reading. Connection state is touched on the server thread alone; routes,
 * faults and recorded requests are shared with test threads under m_mutex.
 */
#include "tests/fakes/VLFakeHttpServer.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QPointer>
#include <QSemaphore>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/mman.h>

namespace {

// Large bodies are asked to live in huge pages: touching a fresh page costs far more than copying
// it, and a large upload touches every page of its body once.
void preferHugePages(QByteArray &bytes)
{
    // Only whole 2 MiB pages inside the buffer are advised, so the start is rounded up and the end
    // down. A buffer spanning 3 MiB to 9 MiB gives 4 MiB to 8 MiB; one holding no whole page gives
    // end <= begin and is left alone.
    const quintptr huge = quintptr(2) << 20;
    const quintptr begin = (quintptr(bytes.data()) + huge - 1) & ~(huge - 1);
    const quintptr end = (quintptr(bytes.data()) + quintptr(bytes.capacity())) & ~(huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 201:
        return "Created";
    case 204:
        return "No Content";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Keeps the status line well formed for codes not listed; clients go by the number.
        return "Status";
    }
}

} // namespace

QUrlQuery VLFakeHttpRequest::form() const
{
    QByteArray text = body;
    // Form encoding writes a space as '+', which QUrlQuery leaves as it is. Replacing before the
    // parse leaves a real plus alone, since that arrives as %2B.
    text.replace('+', ' ');
    return QUrlQuery(QString::fromUtf8(text));
}

VLFakeHttpResponse VLFakeHttpResponse::text(int status, const QByteArray &body, const QByteArray &contentType)
{
    VLFakeHttpResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({ "Content-Type", contentType });
    return r;
}

// One client connection: reads requests one after another (keep-alive) and writes the answers.
// It belongs to the listening socket, so stopping the server closes every connection it holds.
class VLFakeHttpConnection : public QObject {
public:
    // Bodies from this size on are written separately from the head instead of being copied behind
    // it.
    static constexpr qint64 kCopiedBody = 256 * 1024;

    VLFakeHttpConnection(VLFakeHttpServer *server, QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , m_server(server)
        , m_socket(socket)
    {
        // The connection owns the socket, so deleting the connection deletes both.
        socket->setParent(this);
        // Answers leave at once, not held back for the client's acknowledgement.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { closed(); });
        // An exchange ends when the last byte has left the socket's write buffer, not when write
        // returns. The flag keeps other writes, such as a 100 Continue or a throttled slice, from
        // ending it early.
        QObject::connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_answerLeaving && m_socket->bytesToWrite() == 0) {
                m_answerLeaving = false;
                exchangeOver();
            }
        });
    }

private:
    // Runs on readyRead and again from endBody. While an answer is in progress, arriving bytes are
    // still collected in m_buffer but not parsed.
    void readMore()
    {
        if (m_closed)
            return;
        // Read in one piece per pass: readAll grows its result chunk by chunk, which costs a copy of
        // everything read so far per chunk when a large upload has piled up.
        qint64 available = m_socket->bytesAvailable();
        // m_buffer must be empty: bytes waiting there come earlier in the body than those still in
        // the socket.
        if (available > 0 && m_haveHead && !m_chunked && m_buffer.isEmpty()) {
            // A body under way goes straight into the request: one copy for a large upload.
            const qint64 end = m_bodyLimit >= 0 && m_bodyLimit < m_length ? m_bodyLimit : m_length;
            // Never reads past the end of the body: what follows belongs to the next request and
            // goes through m_buffer below.
            const qint64 want = qMin(available, end - m_request.body.size());
            if (want > 0) {
                const qint64 had = m_request.body.size();
                m_request.body.resize(had + want);
                const qint64 got = m_socket->read(m_request.body.data() + had, want);
                // Shrinks back to what really arrived; a failed read returns -1 and adds nothing.
                // The body's size is what decides when the request is complete.
                m_request.body.resize(had + qMax<qint64>(got, 0));
                available = m_socket->bytesAvailable();
            }
        }
        if (available > 0) {
            const qint64 had = m_buffer.size();
            m_buffer.resize(had + available);
            const qint64 got = m_socket->read(m_buffer.data() + had, available);
            m_buffer.resize(had + qMax<qint64>(got, 0));
        }
        // Several requests may have arrived together. Stopping while busy keeps the answers in the
        // order of the requests.
        while (!m_busy && !m_closed && parseOne()) { }
    }

    // The peer went away: a request whose body was still arriving is reported as cut off.
    void closed()
    {
        // m_haveHead is set only between the head and the end of the body, so a peer that leaves
        // during the answer is not reported here.
        if (m_haveHead) {
            m_haveHead = false;
            m_server->requestIncomplete(m_request);
        }
        exchangeOver();
        m_closed = true;
        // Deferred, because this runs inside a signal of the socket that the connection owns.
        deleteLater();
    }

    // Ends the connection at once, discarding unsent bytes. abort emits disconnected, so closed
    // runs inside this call; the exchange is already over by then and is not reported twice.
    void closeNow()
    {
        exchangeOver();
        m_closed = true;
        m_socket->abort();
        deleteLater();
    }

    // The request in exchange has had its answer (or never will).
    void exchangeOver()
    {
        // Several paths end here, such as an answer fully sent followed by a disconnect. The flag
        // allows at most one requestClosed for a requestOpened.
        if (!m_open)
            return;
        m_open = false;
        m_server->requestClosed(m_openHead);
    }

    // Takes one complete request off the buffer and answers it; false when more bytes are needed.
    bool parseOne()
    {
        // The head is parsed once; m_haveHead lets later calls resume with the body when it
        // arrives in pieces.
        if (!m_haveHead) {
            const int end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return false;
            // Splitting at the line feed leaves a carriage return on each line, which trimmed
            // removes. value() yields an empty array for a missing part, so a short request line
            // gives an empty method or target.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            m_buffer.remove(0, end + 4);
            m_request = VLFakeHttpRequest();
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            m_request.method = first.value(0);
            m_request.target = first.value(1);
            // A request through a proxy names the whole address: the server answers for any host.
            if (const int authority = m_request.target.indexOf("://");
                !m_request.target.startsWith('/') && authority > 0) {
                // The search starts behind "://" so that its own slashes are not taken for the
                // path. Scheme and host followed by "/a?x=1" leave "/a?x=1"; with no path the
                // target becomes "/".
                const int path = m_request.target.indexOf('/', authority + 3);
                m_request.target = path < 0 ? QByteArray("/") : m_request.target.mid(path);
            }
            const int q = m_request.target.indexOf('?');
            m_request.path = q < 0 ? m_request.target : m_request.target.left(q);
            if (q >= 0)
                m_request.query = QUrlQuery(QString::fromUtf8(m_request.target.mid(q + 1)));
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                // Names are stored in lower case, so lookups must use lower case too. Lines
                // without a name before the colon are skipped.
                const int colon = line.indexOf(':');
                if (colon > 0)
                    m_request.headers.insert(
                        line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            m_chunked = m_request.header("transfer-encoding").toLower().contains("chunked");
            // Empty or non-numeric text converts to 0, so without chunked encoding such a request
            // is complete with its head.
            m_length = m_request.header("content-length").toLongLong();
            m_haveHead = true;
            m_answerLeaving = false;
            // The previous answer may still be leaving when the next request is parsed. Its
            // exchange is closed first, so requestClosed for the old one comes before
            // requestOpened for the new one.
            exchangeOver();
            m_open = true;
            // Copied before any body is added, so requestOpened and requestClosed see the head
            // only.
            m_openHead = m_request;
            m_server->requestOpened(m_openHead);
            if (!m_chunked) {
                // Room for a whole number of huge pages, wherever the allocation starts.
                const qint64 slack = m_length >= (qint64(4) << 20) ? (qint64(2) << 20) : 0;
                // With the slack, a 4 MiB body reserves 6 MiB, which holds at least two whole 2
                // MiB pages at any alignment. Reserving up front also spares the copies of a
                // growing body.
                m_request.body.reserve(m_length + slack);
                preferHugePages(m_request.body);
            }
            // Asked once per request, as soon as the head is known. A negative limit means none.
            m_bodyLimit = m_server->requestBodyLimit(m_request);
            // Such a client holds its body back until it is told to go on.
            if (m_request.header("expect").toLower() == "100-continue")
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        // Chunked bodies have no announced length, and the body limit is not applied to them.
        if (m_chunked) {
            if (!takeChunks())
                return false;
        } else {
            // The body moves out of the buffer as it arrives, so a large upload is copied once.
            const qint64 wanted = (m_bodyLimit >= 0 && m_bodyLimit < m_length ? m_bodyLimit : m_length)
                - m_request.body.size();
            const qint64 take = qMin<qint64>(wanted, m_buffer.size());
            m_request.body.append(m_buffer.constData(), take);
            m_buffer.remove(0, take);
            // A limit below the announced length cuts the upload: with length 1000 and limit 300,
            // the connection is aborted at 300 bytes without an answer. m_haveHead is cleared
            // first, or closed, reached through the abort, would report the request a second time.
            if (m_request.body.size() == m_bodyLimit && m_bodyLimit < m_length) {
                m_haveHead = false;
                m_server->requestIncomplete(m_request);
                closeNow();
                return false;
            }
            if (m_request.body.size() < m_length)
                return false;
        }
        // Cleared before answering: a quick answer runs through endBody into readMore, which may
        // parse the next head before answer returns.
        m_haveHead = false;
        answer(m_request);
        return true;
    }

    // Moves complete chunks from m_buffer into the body; true once the last one is taken. An
    // incomplete chunk stays in the buffer whole, so the next call starts again at its size line.
    // For "5\r\nhello\r\n0\r\n\r\n" the first pass needs 1 + 2 + 5 + 2 = 10 bytes and adds
    // "hello", the second ends the body.
    bool takeChunks()
    {
        for (;;) {
            const int lineEnd = m_buffer.indexOf("\r\n");
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hexadecimal, and an extension after ';' is ignored: "1a;x=y" means 26
            // bytes.
            const qint64 size = m_buffer.left(lineEnd).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok) { // malformed chunk header: answer with what arrived
                m_buffer.clear();
                return true;
            }
            if (size == 0) {
                // Searching from the size line's own line end finds the blank line with or without
                // trailer fields in between.
                const int trailerEnd = m_buffer.indexOf("\r\n\r\n", lineEnd);
                if (trailerEnd < 0 && m_buffer.mid(lineEnd, 4) != "\r\n\r\n")
                    return false;
                m_buffer.remove(0, (trailerEnd < 0 ? lineEnd : trailerEnd) + 4);
                return true;
            }
            // Size line, its line end, the data and the line end after the data must all be there.
            if (m_buffer.size() < lineEnd + 2 + size + 2)
                return false;
            m_request.body += m_buffer.mid(lineEnd + 2, size);
            m_buffer.remove(0, lineEnd + 2 + size + 2);
        }
    }

    void answer(const VLFakeHttpRequest &request)
    {
        // Also records the request, so dropped ones are counted too.
        VLFakeHttpServer::Decision d = m_server->decide(request);
        // A drop takes effect at once; a delay injected for the same path is not waited for.
        if (d.drop) {
            closeNow();
            return;
        }
        // Set before run, which may finish the whole answer synchronously and have endBody clear
        // it again.
        m_busy = true;
        // Holds its own copy of the request, because m_request is overwritten when the next head
        // is parsed.
        auto run = [this, d, request]() mutable {
            // An injected status replaces the handler, which is then not called. The injected
            // delay passes before the handler runs, the response's own delay after it.
            VLFakeHttpResponse r = d.answered ? d.response : m_server->handle(request);
            if (r.delayMs > 0) {
                const int ms = r.delayMs;
                r.delayMs = 0;
                // With this as context, the timer does nothing once the connection is deleted.
                QTimer::singleShot(ms, this, [this, r, request] { writeOnceFree(r, request); });
            } else {
                writeOnceFree(r, request);
            }
        };
        if (d.delayMs > 0)
            QTimer::singleShot(d.delayMs, this, run);
        else
            run();
    }

    // Writes the answer once its hold (if any) lets it go; a connection closed meanwhile ends the
    // wait.
    void writeOnceFree(const VLFakeHttpResponse &r, const VLFakeHttpRequest &request)
    {
        // Asked once right away, so an answer that is not held goes out without waiting for a
        // timer tick. Later calls come every 5 ms on the server thread, so holdWhile must return
        // quickly.
        if (!r.holdWhile || !r.holdWhile()) {
            write(r, request);
            return;
        }
        auto *timer = new QTimer(this);
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, this, [this, timer, r, request] {
            if (m_socket->state() != QAbstractSocket::ConnectedState) {
                timer->deleteLater();
                return;
            }
            if (r.holdWhile())
                return;
            // Deferred deletion keeps this lambda and the response it captured alive through
            // write.
            timer->deleteLater();
            write(r, request);
        });
        timer->start();
    }

    void write(const VLFakeHttpResponse &r, const VLFakeHttpRequest &request)
    {
        if (r.closeWithoutAnswer) {
            closeNow();
            return;
        }
        // Without this header the connection stays open for further requests.
        const bool close = request.header("connection").toLower() == "close";
        const bool head = request.method == "HEAD";
        QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' ' + reasonPhrase(r.status) + "\r\n";
        // A HEAD request has no body to repeat, so it takes the ordinary path below.
        if (r.endlessChunked && !head) {
            writeEndless(out, r);
            return;
        }
        bool haveLength = false;
        for (const auto &h : r.headers) {
            // A length set by the response wins, so a test can announce one that differs from the
            // body.
            if (h.first.toLower() == "content-length")
                haveLength = true;
            out += h.first + ": " + h.second + "\r\n";
        }
        if (!haveLength)
            out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
        if (close)
            out += "Connection: close\r\n";
        out += "\r\n";
        // HEAD still announces the length of the body but sends none of it.
        const qint64 bodySize = head ? 0 : r.body.size();
        // Content-Length keeps the full size, so the client can tell that the body was cut: 1000
        // bytes with a drop after 400 announce 1000 and send 400. A drop at or beyond the size has
        // no effect.
        const bool drop = r.dropAfterBodyBytes >= 0 && r.dropAfterBodyBytes < bodySize;
        // Drop wins over stall. Counting an empty body as 1 lets a stall after 0 bytes work there
        // too: the head goes out and the exchange stays open.
        const bool stall
            = !drop && r.stallAfterBodyBytes >= 0 && r.stallAfterBodyBytes < qMax<qint64>(bodySize, 1);
        qint64 sent = bodySize;
        if (drop)
            sent = r.dropAfterBodyBytes;
        else if (stall)
            sent = qMin(r.stallAfterBodyBytes, bodySize);
        // The head goes at full speed; only the body is paced, and only when there is some to
        // send.
        if (r.throttleBytesPerSecond > 0 && sent > 0) {
            m_socket->write(out);
            writeThrottled(r, sent, drop, stall, close);
            return;
        }
        // A large body goes as it is, without a copy behind the head; a small one with the head,
        // in one segment.
        if (sent > 0 && sent < kCopiedBody)
            out += r.body.left(sent);
        m_socket->write(out);
        if (sent >= kCopiedBody)
            m_socket->write(r.body.left(sent));
        // Out at once rather than after one more pass of the event loop: the next request on the
        // connection comes sooner, and the loop is not woken for the write alone.
        m_socket->flush();
        endBody(drop, stall, close);
    }

    // The body in slices of a twentieth of the rate, one every 50 ms, then the ending as usual.
    void writeThrottled(const VLFakeHttpResponse &r, qint64 sent, bool drop, bool stall, bool close)
    {
        m_busy = true;
        // At 1000 bytes per second a slice is 50 bytes. The minimum of 1 keeps rates below 20
        // moving, at about 20 bytes per second.
        const qint64 slice = qMax<qint64>(1, r.throttleBytesPerSecond / 20);
        // Shared, because the timer's lambda cannot change its own captures but must keep its
        // place between ticks.
        auto offset = std::make_shared<qint64>(0);
        auto *timer = new QTimer(this);
        timer->setInterval(50);
        const QByteArray body = r.body.left(sent);
        QObject::connect(
            timer, &QTimer::timeout, this, [this, timer, body, offset, slice, drop, stall, close] {
                if (m_socket->state() != QAbstractSocket::ConnectedState) {
                    timer->deleteLater();
                    return;
                }
                const qint64 n = qMin(slice, body.size() - *offset);
                m_socket->write(body.constData() + *offset, n);
                *offset += n;
                if (*offset >= body.size()) {
                    timer->deleteLater();
                    endBody(drop, stall, close);
                }
            });
        timer->start();
    }

    void endBody(bool drop, bool stall, bool close)
    {
        if (!stall) {
            // The flush may have sent everything already, with bytesWritten emitted before
            // m_answerLeaving was set. No further signal would come, so the exchange ends here.
            if (m_socket->bytesToWrite() == 0)
                exchangeOver();
            else
                m_answerLeaving = true;
        }
        if (drop) { // the bytes written so far still leave before the connection closes
            // m_closed stops further parsing, yet closed still runs on the disconnect and cleans
            // up.
            m_closed = true;
            m_socket->disconnectFromHost();
            return;
        }
        // The exchange stays open as well, until the client disconnects and closed ends it.
        if (stall) { // stays busy: nothing more is read or written on this connection
            m_closed = true;
            return;
        }
        if (close)
            m_socket->disconnectFromHost();
        // Cleared first, or readMore would not parse. The call is needed because the next request
        // may already lie in m_buffer, with no readyRead to follow.
        m_busy = false;
        readMore();
    }

    // The head, then the body as a chunk again and again, kept a few chunks ahead of the client
    // until it goes away. Nothing more is read on the connection.
    void writeEndless(QByteArray out, const VLFakeHttpResponse &r)
    {
        for (const auto &h : r.headers)
            out += h.first + ": " + h.second + "\r\n";
        out += "Transfer-Encoding: chunked\r\n\r\n";
        m_socket->write(out);
        // Stops reading only; the exchange lasts until the client disconnects.
        m_closed = true;
        const QByteArray piece = r.body.isEmpty() ? QByteArray(64 * 1024, ' ') : r.body;
        // A chunk is its size in hexadecimal, the data and a line end: the default 64 KiB piece
        // starts with "10000".
        const QByteArray chunk = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        // Tops the write buffer up to about four chunks and runs again as bytes leave. Without the
        // bound the loop would fill memory, as write only queues.
        auto more = [this, chunk] {
            while (m_socket->state() == QAbstractSocket::ConnectedState
                && m_socket->bytesToWrite() < 4 * chunk.size())
                m_socket->write(chunk);
        };
        QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, more);
        more();
    }

    VLFakeHttpServer *m_server;
    QTcpSocket *m_socket;
    // Bytes received but not yet used: a partial head, chunks or following requests.
    QByteArray m_buffer;
    VLFakeHttpRequest m_request;
    // The head is parsed and the body still arriving.
    bool m_haveHead = false;
    bool m_chunked = false;
    // An answer is being prepared or sent; parsing waits.
    bool m_busy = false;
    // Nothing more is read; the socket may still be connected, as after a stall.
    bool m_closed = false;
    bool m_open = false; // a request's exchange is under way
    bool m_answerLeaving = false; // its answer is written, not yet all sent
    VLFakeHttpRequest m_openHead;
    qint64 m_length = 0;
    qint64 m_bodyLimit = -1;
};

VLFakeHttpServer::VLFakeHttpServer() = default;

VLFakeHttpServer::~VLFakeHttpServer()
{
    // The thread uses this object, so it has to end before the members go.
    stop();
}

bool VLFakeHttpServer::start(quint16 port)
{
    // A running server keeps its port; the argument is ignored.
    if (m_thread)
        return true;
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("fake-http"));
    m_thread->start();
    QSemaphore ready;
    bool ok = false;
    // Sockets must be created in the thread that serves them. This object lives there, receives
    // the call below and owns the listening socket.
    QObject *context = new QObject;
    context->moveToThread(m_thread.get());
    QMetaObject::invokeMethod(context, [this, context, port, &ready, &ok] {
        QTcpServer *server = nullptr;
        if (m_ssl) {
            auto *sslServer = new QSslServer(context);
            sslServer->setSslConfiguration(*m_ssl);
            server = sslServer;
        } else {
            server = new QTcpServer(context);
        }
        // Port 0 lets the system choose a free one, so the real port is read back.
        ok = server->listen(QHostAddress::LocalHost, port);
        m_port = server->serverPort();
        // A TLS connection is pending once its handshake is done.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
            // One signal can stand for several waiting connections, so the queue is drained.
            while (QTcpSocket *socket = server->nextPendingConnection())
                new VLFakeHttpConnection(this, socket, server);
        });
        // Deletes the listening socket, and with it the connections, in their own thread as it
        // ends.
        QObject::connect(m_thread.get(), &QThread::finished, context, &QObject::deleteLater);
        // Last, because ready and ok live on the stack of start, which goes on from here.
        ready.release();
    });
    ready.acquire();
    // Ends the idle thread, so that start can be tried again.
    if (!ok)
        stop();
    return ok;
}

// Once wait returns, the sockets are gone and no handler is running. Call it from another thread,
// not from a handler: a thread cannot wait for itself.
void VLFakeHttpServer::stop()
{
    if (!m_thread)
        return;
    m_thread->quit();
    m_thread->wait();
    m_thread.reset();
    m_port = 0;
}

// Useful only after a successful start; until then the port is 0.
QString VLFakeHttpServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_ssl ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(m_port);
}

void VLFakeHttpServer::setSslConfiguration(const QSslConfiguration &configuration)
{
    // Read when start creates the listening socket, so it has to be set before.
    m_ssl = configuration;
}

// An empty method matches any method. The handler runs on the server thread.
void VLFakeHttpServer::route(const QByteArray &method, const QByteArray &pathPrefix, Handler handler)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_routes.append({ method, pathPrefix, std::move(handler) });
}

// decide uses up one of times per matching request; a negative value is never used up.
void VLFakeHttpServer::injectStatus(const QByteArray &pathPrefix, int status, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault f;
    f.prefix = pathPrefix;
    f.status = status;
    f.times = times;
    m_faults.append(f);
}

// Requests do not use a delay up; clearFaults removes it.
void VLFakeHttpServer::injectDelay(const QByteArray &pathPrefix, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault f;
    f.prefix = pathPrefix;
    f.delayMs = ms;
    m_faults.append(f);
}

void VLFakeHttpServer::injectDrop(const QByteArray &pathPrefix, int times)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    Fault f;
    f.prefix = pathPrefix;
    f.drop = true;
    f.times = times;
    m_faults.append(f);
}

void VLFakeHttpServer::clearFaults()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_faults.clear();
}

// Recorded requests keep their bodies, so large uploads occupy memory until clearRequests.
void VLFakeHttpServer::setRecordRequests(bool record)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_record = record;
}

QList<VLFakeHttpRequest> VLFakeHttpServer::requests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

int VLFakeHttpServer::requestCount(const QByteArray &pathPrefix) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    // A plain prefix test: "/a" counts "/ab" as well.
    for (const auto &r : m_requests)
        n += r.path.startsWith(pathPrefix) ? 1 : 0;
    return n;
}

void VLFakeHttpServer::clearRequests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_requests.clear();
}

// Combines all faults whose prefix matches: delays add up, a drop outranks a status, and the first
// status in order of injection wins. Counted faults go down together, not in turn: 500 twice and
// 503 once on the same path give 500 for two requests.
VLFakeHttpServer::Decision VLFakeHttpServer::decide(const VLFakeHttpRequest &request)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_record)
        m_requests.append(request);
    Decision d;
    for (auto it = m_faults.begin(); it != m_faults.end();) {
        if (!request.path.startsWith(it->prefix) || it->times == 0) {
            ++it;
            continue;
        }
        d.delayMs += it->delayMs;
        if (it->drop)
            d.drop = true;
        if (it->status && !d.answered) {
            d.answered = true;
            d.response.status = it->status;
        }
        if ((it->drop || it->status) && it->times > 0 && --it->times == 0) {
            // erase returns the next fault, so the increment below is skipped.
            it = m_faults.erase(it);
            continue;
        }
        ++it;
    }
    return d;
}

VLFakeHttpResponse VLFakeHttpServer::handle(const VLFakeHttpRequest &request)
{
    // Copied out so that it runs without the lock; a handler may then call route or requests
    // without deadlock.
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int best = -1;
        for (const auto &r : m_routes) {
            // The longest matching prefix wins: "/a/b/c" goes to "/a/b" rather than "/a". Among
            // equals the first added stays, and starting from -1 lets an empty prefix serve as a
            // fallback.
            if ((r.method.isEmpty() || r.method == request.method) && request.path.startsWith(r.prefix)
                && r.prefix.size() > best) {
                best = r.prefix.size();
                handler = r.handler;
            }
        }
    }
    if (handler)
        return handler(request);
    return VLFakeHttpResponse::text(404, "not found");
}

// Subclasses return how many body bytes to accept before the connection is cut; -1 accepts the
// whole body. Like the hooks below, it is called on the server thread.
qint64 VLFakeHttpServer::requestBodyLimit(const VLFakeHttpRequest &)
{
    return -1;
}

// Called with the part of the body that arrived, when the peer left early or the limit was
// reached.
void VLFakeHttpServer::requestIncomplete(const VLFakeHttpRequest &)
{ }

// Called once the head is parsed, before the body is complete.
void VLFakeHttpServer::requestOpened(const VLFakeHttpRequest &)
{ }

// Called when the answer has left the write buffer, or the connection ended without that.
void VLFakeHttpServer::requestClosed(const VLFakeHttpRequest &)
{ }

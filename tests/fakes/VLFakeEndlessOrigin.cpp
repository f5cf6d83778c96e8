/*
 * Answers each complete HTTP request with a chunked body that is never finished. start() opens a
 * loopback server, every accepted socket gets its own connection object, and that object collects
 * the request, writes the head and then lets a timer send chunks. Connections are children of the
 * server, so resetting it in stop() ends them too, before the origin they point back to goes away.
 */
#include "tests/fakes/VLFakeEndlessOrigin.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

constexpr int kChunkBytes = 16 * 1024;
// 16384 bytes every 2 ms make 8,192,000 bytes a second.
constexpr int kChunkIntervalMs = 2;

} // namespace

// One client connection: reads the request, then sends the head and a chunk per tick.
class VLFakeEndlessConnection : public QObject {
public:
    VLFakeEndlessConnection(VLFakeEndlessOrigin *origin, QTcpSocket *socket, QObject *parent)
        : QObject(parent)
        , m_origin(origin)
        , m_socket(socket)
    {
        // The server is the socket's first parent; taking it over makes the socket go with this
        // object on disconnection.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { readRequest(); });
        connect(socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_ticks.setInterval(kChunkIntervalMs);
        m_ticks.setTimerType(Qt::PreciseTimer);
        connect(&m_ticks, &QTimer::timeout, this, [this] { sendChunk(); });
    }

private:
    void readRequest()
    {
        m_request += m_socket->readAll();
        // A connection answers one request; later bytes are only collected.
        if (m_answering)
            return;
        const int headEnd = m_request.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qint64 bodyLength = 0;
        for (const QByteArray &line : m_request.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                bodyLength = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        // The 4 is the CRLFCRLF that ends the head: a 50-byte head announcing 10 body bytes is
        // complete at 64 bytes.
        if (m_request.size() < headEnd + 4 + bodyLength)
            return;
        m_answering = true;
        ++m_origin->m_requests;
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n";
        const qint64 announced = m_origin->m_announcedLength;
        if (announced >= 0)
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
        m_socket->write(head + "\r\n");
        m_ticks.start();
    }

    void sendChunk()
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState) {
            m_ticks.stop();
            return;
        }
        // With 32768 bytes waiting or less, one more 16392-byte frame is queued, so at most 49160
        // bytes wait.
        if (m_socket->bytesToWrite() > 2 * kChunkBytes)
            return; // the client is not reading: nothing piles up here
        static const QByteArray chunk
            = QByteArray::number(kChunkBytes, 16) + "\r\n" + QByteArray(kChunkBytes, 'x') + "\r\n";
        m_socket->write(chunk);
    }

    VLFakeEndlessOrigin *m_origin;
    QTcpSocket *m_socket;
    QByteArray m_request;
    QTimer m_ticks;
    bool m_answering = false;
};

VLFakeEndlessOrigin::VLFakeEndlessOrigin() = default;

VLFakeEndlessOrigin::~VLFakeEndlessOrigin()
{
    stop();
}

bool VLFakeEndlessOrigin::start()
{
    if (m_server)
        return true;
    m_server = std::make_unique<QTcpServer>();
    QTcpServer *server = m_server.get();
    QObject::connect(server, &QTcpServer::pendingConnectionAvailable, server, [this, server] {
        while (QTcpSocket *socket = server->nextPendingConnection())
            new VLFakeEndlessConnection(this, socket, server);
    });
    if (server->listen(QHostAddress::LocalHost, 0))
        return true;
    // Without this a later start() would take the server that failed to listen for a running one.
    m_server.reset();
    return false;
}

void VLFakeEndlessOrigin::stop()
{
    m_server.reset(); // and every connection with it
}

QString VLFakeEndlessOrigin::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server ? m_server->serverPort() : 0);
}

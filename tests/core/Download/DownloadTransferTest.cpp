#include "core/Download/VLDownloadTransfer.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One answer of a fixed body on 127.0.0.1, sent by a thread of its own as fast as the connection
// takes it; what it sent so far, and when it last sent anything.
class BodyOrigin {
public:
    explicit BodyOrigin(QByteArray body)
        : m_body(std::move(body))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
            || ::listen(m_listener, 1) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~BodyOrigin()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        if (m_connection >= 0)
            ::shutdown(m_connection, SHUT_RDWR);
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
        if (m_connection >= 0)
            ::close(m_connection);
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/body.bin").arg(m_port)); }
    bool asked() const { return m_asked; }
    qint64 sent() const { return m_sent; }
    // Everything sent, or nothing for a while: the other side reads no more.
    bool sentAllItCan() const
    {
        return m_sent == m_body.size()
            || Clock::now() - Clock::time_point(Clock::duration(m_lastSent)) > std::chrono::milliseconds(300);
    }

private:
    void serve()
    {
        m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_connection < 0)
            return;
        QByteArray request;
        char buffer[4096];
        while (!request.contains("\r\n\r\n")) {
            const ssize_t n = ::recv(m_connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                return;
            request.append(buffer, n);
        }
        m_lastSent = Clock::now().time_since_epoch().count();
        m_asked = true;
        const QByteArray head
            = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
            + QByteArray::number(m_body.size()) + "\r\n\r\n";
        if (::send(m_connection, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size())
            return;
        while (m_sent < m_body.size()) {
            const ssize_t n = ::send(m_connection, m_body.constData() + m_sent,
                size_t(qMin<qint64>(64 * 1024, m_body.size() - m_sent)), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            m_sent += n;
            m_lastSent = Clock::now().time_since_epoch().count();
        }
    }

    QByteArray m_body;
    int m_listener = -1;
    int m_connection = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_asked { false };
    std::atomic<qint64> m_sent { 0 };
    std::atomic<Clock::rep> m_lastSent { 0 };
};

class DownloadTransferTest : public VLCoreTestHome { };

// A body that piled up while the main thread was busy (a stall elsewhere, a slow disk) is read a
// bounded part per turn of the event loop, never all at once: the answer's buffer is bounded and
// the rest waits in the connection. The file still gets every byte.
TEST_F(DownloadTransferTest, EachTurnOfTheEventLoopReadsABoundedPartOfTheBody)
{
    QByteArray body(24 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < body.size(); ++i)
        body[i] = char((i * 7 + i / 4096) & 0xff);
    BodyOrigin origin(body);
    QNetworkAccessManager network;
    const QString temporary = homePath() + QStringLiteral("/body.bin.download");
    VLDownloadTransfer transfer(
        1, QNetworkRequest(origin.url()), homePath() + QStringLiteral("/body.bin"), temporary);
    std::optional<bool> completed;
    QObject::connect(&transfer, &VLDownloadTransfer::completed, [&] { completed = true; });
    QObject::connect(&transfer, &VLDownloadTransfer::failed, [&] { completed = false; });
    transfer.start(&network);
    ASSERT_TRUE(VLWait::waitFor([&] { return origin.asked(); }));

    // The main thread is held while the origin sends what the connection takes.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(20);
    while (!origin.sentAllItCan() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    qint64 largestTurn = 0;
    qint64 before = transfer.bytesReceived();
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        largestTurn = qMax(largestTurn, transfer.bytesReceived() - before);
        before = transfer.bytesReceived();
    });
    turn.start();
    ASSERT_TRUE(VLWait::waitFor([&] { return completed.has_value(); }, 30000));
    turn.stop();
    EXPECT_TRUE(*completed);
    // A turn may hold the answer's own signal and one continuation of the reading.
    EXPECT_LE(largestTurn, 2 * VLDownloadTransfer::readBufferBytes)
        << "sent while the main thread was held: " << origin.sent();
    EXPECT_EQ(VLTestFiles::readFile(temporary), body);
}

} // namespace

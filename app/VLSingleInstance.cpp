#include "app/VLSingleInstance.h"
#include "platform/VLAppHome.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcSingleInstance, "vl.app.instance")

constexpr int kTimeoutMs = 3000;
// A browser that is still starting answers once its start-up is through.
constexpr int kAnswerTimeoutMs = 30000;
constexpr qint64 kLargestMessage = 1 << 20;
const QByteArray kAcknowledged("ok\n");
constexpr int kLockRetryMs = 10;

// The lock that makes two starts on one data folder claim the socket one after the other: the
// kernel's lock on an open file, which goes with the process however it ends (so a crashed run
// leaves nothing stale) and costs no write to the disk.
class ClaimLock {
public:
    ClaimLock(const QString &path, int timeoutMs)
    {
        m_fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return;
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
                m_locked = true;
                return;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || deadline.hasExpired())
                return;
            QThread::msleep(kLockRetryMs);
        }
    }
    ~ClaimLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    ClaimLock(const ClaimLock &) = delete;
    ClaimLock &operator=(const ClaimLock &) = delete;
    bool isLocked() const { return m_locked; }

private:
    int m_fd = -1;
    bool m_locked = false;
};

} // namespace

VLSingleInstance::VLSingleInstance(const QString &dataFolder, QObject *parent)
    : QObject(parent)
    , m_socketPath(dataFolder + QStringLiteral("/vlbrowser.socket"))
    , m_lockPath(dataFolder + QStringLiteral("/vlbrowser.socket.lock"))
{ }

VLSingleInstance::~VLSingleInstance()
{
    if (m_server)
        m_server->close(); // removes the socket file
}

VLSingleInstance::Outcome VLSingleInstance::claim(const QStringList &addresses)
{
    VLAppHome::ensurePrivateFolder(QFileInfo(m_socketPath).path());
    const ClaimLock lock(m_lockPath, kTimeoutMs * 2);
    if (!lock.isLocked())
        qCWarning(lcSingleInstance) << "could not take" << m_lockPath << "; going on without it";

    if (QFile::exists(m_socketPath)) {
        switch (handOver(addresses)) {
        case HandOver::Delivered:
            return Outcome::HandedOver;
        case HandOver::NoAnswer:
            return Outcome::NoAnswer;
        case HandOver::NoListener:
            break;
        }
        // Nobody answers: a run that ended without closing its socket.
        qCInfo(lcSingleInstance) << "taking over the socket of an earlier run" << m_socketPath;
        QLocalServer::removeServer(m_socketPath);
    }

    m_server = new QLocalServer(this);
    // The socket is born private under a private creation mask, in the private data folder. The
    // toolkit's own access option would bind it in a temporary folder and move it, whose removal
    // waits on the disk at every start.
    const mode_t mask = ::umask(0077);
    const bool listening = m_server->listen(m_socketPath);
    ::umask(mask);
    if (!listening) {
        qCWarning(lcSingleInstance) << "cannot listen on" << m_socketPath << m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return Outcome::Failed;
    }
    QFile::setPermissions(m_socketPath, QFile::ReadOwner | QFile::WriteOwner);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        }
    });
    return Outcome::Running;
}

VLSingleInstance::HandOver VLSingleInstance::handOver(const QStringList &addresses)
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(kTimeoutMs))
        return HandOver::NoListener;
    const QByteArray message
        = QJsonDocument(
              QJsonObject { { QStringLiteral("addresses"), QJsonArray::fromStringList(addresses) } })
              .toJson(QJsonDocument::Compact)
        + '\n';
    socket.write(message);
    QDeadlineTimer deadline(kAnswerTimeoutMs);
    QByteArray answer;
    while (
        !answer.endsWith('\n') && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired()) {
        if (socket.bytesToWrite() > 0)
            socket.waitForBytesWritten(int(deadline.remainingTime()));
        else if (socket.waitForReadyRead(int(deadline.remainingTime())))
            answer += socket.readAll();
    }
    answer += socket.readAll();
    return answer == kAcknowledged ? HandOver::Delivered : HandOver::NoAnswer;
}

void VLSingleInstance::readFrom(QLocalSocket *socket)
{
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kLargestMessage)
            socket->abort();
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(socket->readLine(kLargestMessage));
    socket->write(kAcknowledged);
    socket->disconnectFromServer();
    QStringList addresses;
    for (const QJsonValue &value : document.object().value(QStringLiteral("addresses")).toArray()) {
        if (value.isString())
            addresses.append(value.toString());
    }
    emit addressesReceived(addresses);
}

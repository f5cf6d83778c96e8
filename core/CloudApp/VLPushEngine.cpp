/*
 * Keeps one web socket to the push service and turns its JSON frames into calls on a delegate. A
 * start call creates and opens the socket; once connected, the stored clients are bound, and an
 * accepted binding starts the heartbeat. Incoming text is parsed and dispatched by its protocol
 * name through a table of handlers. One answer timer bounds opening, binding and heartbeats alike,
 * so a silent service ends the channel. When the socket ends, the engine forgets it before telling
 * the delegate, and the next start call builds a new one; nothing here reconnects by itself.
 */
#include "core/CloudApp/VLPushEngine.h"

#include "core/Library/Network/VLAnswerCaps.h"
#include "core/Library/Network/VLServiceAddress.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "platform/VLServiceSettings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSet>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcPush, "vl.core.push")

const QString kResultNotify = QStringLiteral("ResultNotify");
const QString kHeartBeatInterval = QStringLiteral("HeartBeatInterval");
const QString kSyncMessage = QStringLiteral("SyncMessage");
const QString kBroadcastMessage = QStringLiteral("BroadcastMessage");
// Used in both directions: as the protocol of the outgoing frame, and as the "request" value by
// which a ResultNotify says what it answers. The heartbeat name below works the same way.
const QString kClientBinding = QStringLiteral("ClientBinding");
const QString kHeartBeat = QStringLiteral("HeartBeat");

// A member read as an integer, as the service may write it as a number or as text; absent is 0.
int integerValue(const QVariantMap &data, const QString &name)
{
    return data.value(name).toInt();
}

} // namespace

// ---- VLWebSocket ----

VLWebSocket::VLWebSocket(const QUrl &url, const VLPushTiming &timing)
    : intervalSeconds(timing.initialIntervalSeconds)
    , m_url(url)
    , m_timing(timing)
{
    // Verification stays on; a test service's authority comes from the same setting as the
    // account service's.
    setSslConfiguration(VLServiceRequest::sslConfiguration());
    // The socket gathers a whole message before handing it over: without a bound, a service (or
    // whoever stands in its place) could make it hold any amount.
    setMaxAllowedIncomingMessageSize(VLAnswerCaps::serviceAnswer);
    setMaxAllowedIncomingFrameSize(VLAnswerCaps::serviceAnswer);
    connect(&timer, &QTimer::timeout, this, &VLWebSocket::sendHeartBeat);
    responseTimer.setSingleShot(true);
    connect(&responseTimer, &QTimer::timeout, this, [this] {
        qCInfo(lcPush, "no answer from the push service; closing the channel");
        // A connected socket closes in good order and then reports disconnected, which the engine
        // takes as a close. One still connecting gets its own signal, which the engine takes as a
        // failure.
        if (state() == QAbstractSocket::ConnectedState)
            close();
        else
            emit openingTimedOut(); // a connection that never opens reports nothing by itself
    });
}

void VLWebSocket::startHeartBeat()
{
    timer.stop();
    timer.start(intervalSeconds * m_timing.millisecondsPerSecond);
}

void VLWebSocket::sendHeartBeat()
{
    // While an answer is awaited the beat is skipped, because arming the timer again would push
    // the deadline back. With a 30 s period and the 130 s timeout, a beat at 30 s left unanswered
    // makes those at 60, 90, 120 and 150 s pass silently, and the timer fires at 160 s.
    if (m_letGo || responseTimer.isActive())
        return;
    sendFrame(VLPushEngine::getHeartBeatMessageWithTimeInterval(intervalSeconds));
    armResponseTimer();
}

void VLWebSocket::armResponseTimer()
{
    // Starting a running QTimer restarts it, so the full time counts from the latest call: 130 *
    // 1000 = 130000 ms by default.
    responseTimer.start(m_timing.answerTimeoutSeconds * m_timing.millisecondsPerSecond);
}

void VLWebSocket::stopTimers()
{
    timer.stop();
    responseTimer.stop();
}

void VLWebSocket::sendFrame(const QVariantMap &frame)
{
    // A frame that cannot go out now is dropped, not queued. The binding survives this because its
    // values stay on the socket and socketOpened() builds the frame from them.
    if (m_letGo || state() != QAbstractSocket::ConnectedState)
        return;
    sendTextMessage(
        QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(frame)).toJson(QJsonDocument::Compact)));
}

void VLWebSocket::letGo()
{
    if (m_letGo)
        return;
    // Set first, so that a repeated call returns at once and nothing more is sent.
    m_letGo = true;
    stopTimers();
    // One failure raises both an error and a disconnection: after the first nobody hears more.
    disconnect(this, nullptr, nullptr, nullptr);
    // Comes after the disconnect above, so a disconnected signal raised by abort() no longer
    // reaches the engine.
    abort();
    // Deletion waits for the event loop, since socketEnded() gets here from inside a signal of
    // this very socket.
    deleteLater();
}

// ---- VLPushEngine ----

VLPushEngine::VLPushEngine(const VLPushTiming &timing)
    : m_timing(timing)
{
    // The key is the frame's protocol name, so supporting another message means adding an entry
    // here. Handlers receive the engine as an argument instead of capturing it.
    m_handlersTable.insert(
        kResultNotify, [](VLPushEngine *engine, const QVariantMap &data, VLWebSocket *socket) {
            engine->handleResultNotify(data, socket);
        });
    m_handlersTable.insert(
        kHeartBeatInterval, [](VLPushEngine *engine, const QVariantMap &data, VLWebSocket *socket) {
            engine->handleHeartBeatInterval(data, socket);
        });
    // Both notices go to the delegate unchanged. The name is captured by value because the loop
    // variable is gone by the time a frame arrives.
    for (const QString &name : { kSyncMessage, kBroadcastMessage }) {
        m_handlersTable.insert(name, [name](VLPushEngine *engine, const QVariantMap &data, VLWebSocket *) {
            if (engine->m_delegate)
                engine->m_delegate->connectDidReceiveMessage(data, name);
        });
    }
}

VLPushEngine::~VLPushEngine()
{
    // The socket has no parent, so the engine must release it. letGo() also cuts its signals, so
    // the delegate hears nothing of this ending.
    if (m_webSocket)
        m_webSocket->letGo();
}

bool VLPushEngine::isAllowedAddress(const QUrl &url)
{
    // Both tests must pass. An empty setting gives an empty scheme and is refused here, as is an
    // https address.
    return (url.scheme() == QLatin1String("wss") || url.scheme() == QLatin1String("ws"))
        && VLServiceAddress::isSecureOrLoopback(url);
}

// May be called repeatedly. The first call creates and opens the socket, a call during opening
// just replaces the values to be bound, and a call on an open socket sends a new binding at once.
void VLPushEngine::startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
    const QList<VLClient> &clients, const QString &deviceId, const QString &apnDeviceToken)
{
    if (!m_webSocket) {
        const QUrl url(VLServiceSettings::stringValue(QStringLiteral("pushHost")));
        if (!isAllowedAddress(url)) {
            // The binding carries the user's key: never over an unencrypted remote connection.
            static QSet<QString> warned;
            // Start calls may repeat, so each distinct address is warned about once per process.
            if (!warned.contains(url.toString())) {
                warned.insert(url.toString());
                qCWarning(
                    lcPush, "push service address missing or not secure (wss); the channel stays closed");
            }
            // No socket exists at this point and the delegate is not called; a later start call
            // reads the setting again.
            return;
        }
        auto *socket = new VLWebSocket(url, m_timing);
        m_webSocket = socket;
        // The captured pointer is compared with the current socket in each of these connections,
        // so a late signal from an earlier socket cannot touch its successor.
        connect(socket, &QWebSocket::connected, this, [this, socket] {
            if (socket == m_webSocket)
                socketOpened();
        });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (socket == m_webSocket)
                socketEnded(false);
        });
        // QWebSocket::error names both a getter and a signal; the overload cast picks the signal.
        // If a disconnection follows the error, it is not reported again, as socketEnded() has
        // already cleared m_webSocket.
        connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            [this, socket](QAbstractSocket::SocketError) {
                if (socket == m_webSocket)
                    socketEnded(true);
            });
        connect(socket, &VLWebSocket::openingTimedOut, this, [this, socket] {
            if (socket == m_webSocket)
                socketEnded(true);
        });
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &text) {
            if (socket == m_webSocket)
                messageReceived(text);
        });
    }
    // Kept on the socket, because socketOpened() reads them when the connection is finally up.
    m_webSocket->clients = clients;
    m_webSocket->deviceID = deviceId;
    m_webSocket->apnDeviceToken = apnDeviceToken;
    // Guards against a second open() while the handshake is still running; socketEnded() resets it
    // for the next socket.
    if (!m_hasBeenOpened) {
        m_hasBeenOpened = true;
        m_webSocket->open(m_webSocket->url());
        // Opening is bounded like any answer: a service that takes the connection and never
        // completes the handshake would otherwise hold the channel closed for good.
        m_webSocket->armResponseTimer();
    }
    // False while still connecting, so the binding is not attempted here on a first call:
    // socketOpened() sends it.
    if (isOpen()) {
        m_webSocket->sendFrame(getClientBindMessageDicFromClientsWithDeviceIDAndApnDeviceToken(
            clients, deviceId, apnDeviceToken));
    }
}

// Only begins the closing. The socket stays current until it reports disconnected; socketEnded()
// then clears it and tells the delegate.
void VLPushEngine::close()
{
    if (m_webSocket)
        m_webSocket->close();
}

bool VLPushEngine::isOpen() const
{
    return m_webSocket && !m_webSocket->isLetGo() && m_webSocket->state() == QAbstractSocket::ConnectedState;
}

void VLPushEngine::unbindAPNDeviceTokenWithUserIdAndDeviceToken(
    const QString &userId, const QString &deviceToken)
{
    if (isOpen())
        m_webSocket->sendFrame(getUnbindAPNDeviceWithUserIdAndDeviceToken(userId, deviceToken));
}

void VLPushEngine::socketOpened()
{
    VLWebSocket *socket = m_webSocket;
    socket->sendFrame(getClientBindMessageDicFromClientsWithDeviceIDAndApnDeviceToken(
        socket->clients, socket->deviceID, socket->apnDeviceToken));
    // Swaps the opening deadline for a fresh one for the binding's answer: if opening took 20 s,
    // the service still gets the full 130 s, not the remaining 110.
    socket->stopResponseTimer();
    socket->armResponseTimer();
}

void VLPushEngine::socketEnded(bool failed)
{
    VLWebSocket *socket = m_webSocket;
    // Cleared before the delegate is called, so a delegate that starts the channel again from its
    // callback gets a new socket instead of the dying one.
    m_webSocket = nullptr;
    m_hasBeenOpened = false;
    socket->letGo();
    qCInfo(lcPush, failed ? "push channel failed" : "push channel closed");
    if (!m_delegate)
        return;
    if (failed)
        m_delegate->connectDidFail();
    else
        m_delegate->connectDidClose();
}

void VLPushEngine::messageReceived(const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    // Text that is not valid JSON gives a null document and ends here too. Unusable frames are
    // ignored without closing the channel.
    if (!document.isObject())
        return;
    const QJsonObject frame = document.object();
    const QJsonValue protocol = frame.value(QStringLiteral("protocol"));
    const QJsonValue data = frame.value(QStringLiteral("data"));
    if (!protocol.isString() || !data.isObject())
        return;
    const auto handler = m_handlersTable.constFind(protocol.toString());
    if (handler == m_handlersTable.constEnd())
        return;
    // The handler may let the socket go (a refused binding closes it).
    QPointer<VLWebSocket> socket = m_webSocket;
    (*handler)(this, data.toObject().toVariantMap(), socket);
}

void VLPushEngine::handleResultNotify(const QVariantMap &data, VLWebSocket *socket)
{
    if (!socket)
        return;
    const QString request = data.value(QStringLiteral("request")).toString();
    if (request == kClientBinding) {
        // A nonzero code is a refusal. Closing then reaches the delegate as connectDidClose(), not
        // connectDidFail().
        if (integerValue(data, QStringLiteral("code")) != 0) {
            qCInfo(lcPush, "binding refused by the push service");
            socket->close();
            return;
        }
        // Also runs when an open channel is bound again: the heartbeat period starts over and the
        // delegate hears of success once more.
        socket->startHeartBeat();
        socket->stopResponseTimer();
        if (m_delegate)
            m_delegate->connectDidSuccess();
    } else if (request == kHeartBeat) {
        // With the timer stopped, the next sendHeartBeat() may send again.
        socket->stopResponseTimer();
    }
}

// Takes the service's interval less 50 s, within limits: 300 gives 250, 60 gives 10 and is raised
// to 30, an absent value gives -50 and also becomes 30, and 100000 is cut to 86400.
void VLPushEngine::handleHeartBeatInterval(const QVariantMap &data, VLWebSocket *socket)
{
    if (!socket)
        return;
    // At least 30 s; at most a day, which also keeps the period in milliseconds within range.
    socket->intervalSeconds = std::clamp(integerValue(data, QStringLiteral("interval")) - 50, 30, 24 * 3600);
    // The running timer keeps its old period until restarted, so the new interval needs this call.
    socket->startHeartBeat();
    socket->stopResponseTimer();
}

QVariantMap VLPushEngine::getBaseMessageDic(const QString &name)
{
    // The empty "data" is a placeholder: the builders below insert under the same key, which
    // replaces it.
    return { { QStringLiteral("protocol"), name }, { QStringLiteral("data"), QVariantMap() } };
}

QVariantMap VLPushEngine::getDataDicFromBaseMessageDic(const QVariantMap &frame)
{
    return frame.value(QStringLiteral("data")).toMap();
}

QVariantMap VLPushEngine::getHeartBeatMessageWithTimeInterval(int seconds)
{
    QVariantMap frame = getBaseMessageDic(kHeartBeat);
    frame.insert(QStringLiteral("version"), 2);
    frame.insert(QStringLiteral("data"),
        QVariantMap { { QStringLiteral("interval"), seconds }, { QStringLiteral("echo"), true } });
    return frame;
}

QVariantMap VLPushEngine::getClientBindMessageDicFromClientsWithDeviceIDAndApnDeviceToken(
    const QList<VLClient> &clients, const QString &deviceId, const QString &apnDeviceToken)
{
    QVariantList list;
    for (const VLClient &client : clients) {
        list.append(QVariantMap {
            { QStringLiteral("user_id"), client.userID },
            { QStringLiteral("app_list"), client.appList },
            { QStringLiteral("client_id"), client.clientID },
            { QStringLiteral("client_type"), client.clientType },
            { QStringLiteral("client_version"), client.clientVersion },
            { QStringLiteral("client_pn"), client.clientPN },
            { QStringLiteral("client_location"), client.clientLocation },
            { QStringLiteral("client_language"), client.clientLanguage },
            { QStringLiteral("auth_token"), client.authToken },
        });
    }
    QVariantMap frame = getBaseMessageDic(kClientBinding);
    frame.insert(QStringLiteral("version"), 2);
    frame.insert(QStringLiteral("data"),
        QVariantMap { { QStringLiteral("client_list"), list }, { QStringLiteral("device_id"), deviceId },
            { QStringLiteral("_apn_device_token"),
                apnDeviceToken.isNull() ? QString(QLatin1String("")) : apnDeviceToken } });
    return frame;
}

QVariantMap VLPushEngine::getUnbindAPNDeviceWithUserIdAndDeviceToken(
    const QString &userId, const QString &deviceToken)
{
    QVariantMap frame = getBaseMessageDic(QStringLiteral("UnbindAPNDevice"));
    frame.insert(QStringLiteral("version"), 2);
    // Trimming only decides whether the token is blank; any other token is sent as given,
    // surrounding spaces included.
    frame.insert(QStringLiteral("data"),
        QVariantMap { { QStringLiteral("user_id"), userId },
            { QStringLiteral("device_token"),
                deviceToken.trimmed().isEmpty() ? QString(QLatin1String("")) : deviceToken } });
    return frame;
}

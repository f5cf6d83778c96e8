/*
 * Accepts web-socket clients, records the JSON frames they send and answers two of the protocols
 * as scripted. accept() numbers each connection and ties its text messages to received(), which
 * checks, stores and announces a frame before answer() replies on the same socket. The sending and
 * closing calls walk the same list of sockets, whose entries turn null once a socket is deleted.
 * Everything relies on the event loop of the owning thread.
 */
#include "tests/fakes/VLFakePushService.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocket>

VLFakePushService::VLFakePushService() = default;

VLFakePushService::~VLFakePushService()
{
    stop();
}

bool VLFakePushService::start(const std::optional<QSslConfiguration> &tls)
{
    m_server = std::make_unique<QWebSocketServer>(
        QStringLiteral("push"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode);
    if (tls)
        m_server->setSslConfiguration(*tls);
    connect(m_server.get(), &QWebSocketServer::newConnection, this, &VLFakePushService::accept);
    return m_server->listen(QHostAddress::LocalHost);
}

void VLFakePushService::stop()
{
    if (!m_server)
        return;
    abortAll();
    m_server->close();
    // Sockets handed out by the server are its children, so any still left are deleted here and
    // their entries in m_sockets become null. Frames and counters stay readable after a stop.
    m_server.reset();
}

QString VLFakePushService::url() const
{
    return m_server ? m_server->serverUrl().toString() : QString();
}

void VLFakePushService::accept()
{
    while (QWebSocket *socket = m_server->nextPendingConnection()) {
        // Refused connections take a number too: after refuseConnections(1), the first client that
        // is kept has number 2.
        const int number = ++m_accepted;
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
        if (m_refuse > 0) {
            --m_refuse;
            socket->abort();
            continue;
        }
        m_sockets.append(socket);
        connect(socket, &QWebSocket::textMessageReceived, this,
            [this, socket, number](const QString &text) { received(socket, number, text); });
    }
}

void VLFakePushService::received(QWebSocket *socket, int number, const QString &text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    const QJsonObject object = document.object();
    // Both a text "protocol" and an object "data" are required, so {"protocol": "HeartBeat"} alone
    // is counted as unreadable and gets no answer. A missing "version" is accepted and leaves an
    // invalid QVariant.
    if (!document.isObject() || !object.value(QStringLiteral("protocol")).isString()
        || !object.value(QStringLiteral("data")).isObject()) {
        ++m_unreadable;
        return;
    }
    Frame frame { number, object.value(QStringLiteral("protocol")).toString(),
        object.value(QStringLiteral("version")).toVariant(),
        object.value(QStringLiteral("data")).toObject().toVariantMap() };
    m_frames.append(frame);
    // The frame is already stored, so a directly connected slot finds it in frames(). The answer
    // is chosen afterwards, so such a slot can still change it for this very request.
    emit frameReceived(frame.protocol, frame.data);
    if (frame.protocol == QLatin1String("ClientBinding"))
        answer(socket, frame.protocol, m_bindingAnswer);
    else if (frame.protocol == QLatin1String("HeartBeat"))
        answer(socket, frame.protocol, m_heartBeatAnswer);
}

void VLFakePushService::answer(QWebSocket *socket, const QString &request, const Answer &how)
{
    if (!how.reply)
        return;
    QJsonObject data { { QStringLiteral("request"), request } };
    if (how.code)
        data.insert(QStringLiteral("code"), *how.code);
    const QJsonObject frame { { QStringLiteral("protocol"), QStringLiteral("ResultNotify") },
        { QStringLiteral("data"), data } };
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void VLFakePushService::sendToAll(const QString &protocol, const QVariantMap &data)
{
    const QJsonObject frame { { QStringLiteral("protocol"), protocol }, { QStringLiteral("version"), 2 },
        { QStringLiteral("data"), QJsonObject::fromVariantMap(data) } };
    sendRawToAll(QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact)));
}

void VLFakePushService::sendRawToAll(const QString &text)
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        // An entry may be null, or its socket may still be closing and not yet deleted; both are
        // passed over.
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            socket->sendTextMessage(text);
    }
}

void VLFakePushService::closeAll()
{
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->close();
    }
}

void VLFakePushService::abortAll()
{
    // Aborting may emit disconnected at once, but deleteLater postpones the deletion, so the
    // socket outlives its abort() call.
    for (const QPointer<QWebSocket> &socket : std::as_const(m_sockets)) {
        if (socket)
            socket->abort();
    }
}

int VLFakePushService::liveConnections() const
{
    int live = 0;
    for (const QPointer<QWebSocket> &socket : m_sockets) {
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            ++live;
    }
    return live;
}

QList<VLFakePushService::Frame> VLFakePushService::frames(const QString &protocol) const
{
    QList<Frame> out;
    for (const Frame &frame : m_frames) {
        if (frame.protocol == protocol)
            out.append(frame);
    }
    return out;
}

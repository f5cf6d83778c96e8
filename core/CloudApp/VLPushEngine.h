#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <QWebSocket>

#include <functional>
#include <memory>

// One entry of the binding's client list.
struct VLClient {
    QString userID; // decimal text, "0" for the guest
    QStringList appList; // the cloud apps whose notices the client wants
    QString clientID; // the formatted cloud device id
    QString clientType; // the application id
    QString clientVersion;
    QString clientPN = QStringLiteral("0");
    QString clientLocation = QStringLiteral("cn");
    QString clientLanguage;
    QString authToken; // "" for the guest, else the user's key
};

class VLPushEngineDelegate {
public:
    virtual ~VLPushEngineDelegate() = default;
    virtual void connectDidSuccess() = 0;
    virtual void connectDidFail() = 0;
    virtual void connectDidClose() = 0;
    // data is the message's "data" object; protocol its name ("SyncMessage", "BroadcastMessage").
    virtual void connectDidReceiveMessage(const QVariantMap &data, const QString &protocol) = 0;
};

// Durations of the channel. Heartbeat periods travel in seconds; a test shortens the second.
struct VLPushTiming {
    int millisecondsPerSecond = 1000;
    int answerTimeoutSeconds = 130; // an unanswered binding or heartbeat closes the socket
    int initialIntervalSeconds = 300; // the heartbeat period of a new socket
};

// The socket of the push channel: what is to be bound and the two timers. Owned by the engine;
// let go (disconnected from the engine, timers stopped, deleted later) on its first failure or
// close, after which it never sends again.
class VLWebSocket : public QWebSocket {
    Q_OBJECT
public:
    VLWebSocket(const QUrl &url, const VLPushTiming &timing);

    QUrl url() const { return m_url; }
    // Stops the current heartbeat timer and starts a repeating one of intervalSeconds; the first
    // heartbeat goes out one period later.
    void startHeartBeat();
    // Sends a heartbeat unless an answer is still awaited, and arms the answer timer.
    void sendHeartBeat();
    // Arms the one-shot answer timer afresh; when it fires the socket closes.
    void armResponseTimer();
    void stopResponseTimer() { responseTimer.stop(); }
    void stopTimers();
    // Sends one frame (compact JSON) while open and not let go.
    void sendFrame(const QVariantMap &frame);
    void letGo();
    bool isLetGo() const { return m_letGo; }

signals:
    // The answer timer ran out before the connection opened.
    void openingTimedOut();

public:
    QList<VLClient> clients;
    int intervalSeconds;
    QTimer timer;
    QTimer responseTimer;
    QString deviceID;
    QString apnDeviceToken;

private:
    QUrl m_url;
    VLPushTiming m_timing;
    bool m_letGo = false;
};

// The push channel: one long-lived web socket to the push service (service setting "pushHost",
// the whole address). The device binds itself over it, keeps the binding alive with heartbeats,
// withdraws a signed-out user's push token, and receives notices for its delegate. Frames are
// JSON objects {"protocol", "version": 2, "data"}; they carry the user's key and are never
// logged. The key travels only over wss, or over ws to a loopback host (a local test service).
// Main thread only.
class VLPushEngine : public QObject {
    Q_OBJECT
public:
    explicit VLPushEngine(const VLPushTiming &timing = VLPushTiming());
    ~VLPushEngine() override;

    void setDelegate(VLPushEngineDelegate *delegate) { m_delegate = delegate; }
    VLPushEngineDelegate *delegate() const { return m_delegate; }

    void startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        const QList<VLClient> &clients, const QString &deviceId, const QString &apnDeviceToken);
    void close();
    bool isOpen() const;
    // Sends "UnbindAPNDevice" when the socket is open; otherwise nothing (it is not queued).
    void unbindAPNDeviceTokenWithUserIdAndDeviceToken(const QString &userId, const QString &deviceToken);

    VLWebSocket *webSocket() const { return m_webSocket; }
    bool hasBeenOpened() const { return m_hasBeenOpened; }

    // Frame builders.
    static QVariantMap getBaseMessageDic(const QString &name);
    static QVariantMap getDataDicFromBaseMessageDic(const QVariantMap &frame);
    static QVariantMap getHeartBeatMessageWithTimeInterval(int seconds);
    static QVariantMap getClientBindMessageDicFromClientsWithDeviceIDAndApnDeviceToken(
        const QList<VLClient> &clients, const QString &deviceId, const QString &apnDeviceToken);
    static QVariantMap getUnbindAPNDeviceWithUserIdAndDeviceToken(
        const QString &userId, const QString &deviceToken);

    // Whether an address may carry the user's key: wss, or ws to a loopback host.
    static bool isAllowedAddress(const QUrl &url);

private:
    using Handler = std::function<void(VLPushEngine *, const QVariantMap &data, VLWebSocket *)>;

    void socketOpened();
    void socketEnded(bool failed);
    void messageReceived(const QString &text);
    void handleResultNotify(const QVariantMap &data, VLWebSocket *socket);
    void handleHeartBeatInterval(const QVariantMap &data, VLWebSocket *socket);

    VLPushTiming m_timing;
    QPointer<VLWebSocket> m_webSocket;
    bool m_hasBeenOpened = false;
    QHash<QString, Handler> m_handlersTable;
    VLPushEngineDelegate *m_delegate = nullptr;
};

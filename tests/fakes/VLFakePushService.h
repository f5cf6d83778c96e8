#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QVariantMap>
#include <QWebSocketServer>

#include <memory>
#include <optional>

class QWebSocket;

// The push service: a web-socket server on 127.0.0.1 (plain, or TLS with a given configuration)
// that reads every text frame as {"protocol", "version", "data"} and records it per connection.
// It answers "ClientBinding" and "HeartBeat" with "ResultNotify" {"request", "code"}, as scripted;
// a test sends notices to the connections and can close, abort or refuse them. Runs on the
// thread that starts it (the test's, whose event loop turns while the test waits).
class VLFakePushService : public QObject {
    Q_OBJECT
public:
    struct Frame {
        int connection = 0; // numbered from 1 in the order they were accepted
        QString protocol;
        QVariant version;
        QVariantMap data;
    };
    // How a request is answered: with this code, without "code" (nullopt), or not at all.
    struct Answer {
        bool reply = true;
        std::optional<int> code = 0;
    };

    VLFakePushService();
    ~VLFakePushService() override;

    bool start(const std::optional<QSslConfiguration> &tls = std::nullopt);
    void stop();
    QString url() const; // "ws://127.0.0.1:<port>" or "wss://..."

    void setBindingAnswer(const Answer &answer) { m_bindingAnswer = answer; }
    void setHeartBeatAnswer(const Answer &answer) { m_heartBeatAnswer = answer; }
    // The next n connections are closed as soon as they are accepted.
    void refuseConnections(int n) { m_refuse = n; }

    // Sends {"protocol", "version": 2, "data"} to every live connection.
    void sendToAll(const QString &protocol, const QVariantMap &data);
    void sendRawToAll(const QString &text);
    void closeAll();
    void abortAll();

    int liveConnections() const;
    int acceptedConnections() const { return m_accepted; }
    QList<Frame> frames() const { return m_frames; }
    QList<Frame> frames(const QString &protocol) const;
    int unreadableFrames() const { return m_unreadable; }
    void clearFrames() { m_frames.clear(); }

signals:
    // Each readable frame, as it is recorded.
    void frameReceived(const QString &protocol, const QVariantMap &data);

private:
    void accept();
    void received(QWebSocket *socket, int number, const QString &text);
    void answer(QWebSocket *socket, const QString &request, const Answer &how);

    std::unique_ptr<QWebSocketServer> m_server;
    QList<QPointer<QWebSocket>> m_sockets;
    QList<Frame> m_frames;
    Answer m_bindingAnswer;
    Answer m_heartBeatAnswer;
    int m_refuse = 0;
    int m_accepted = 0;
    int m_unreadable = 0;
};

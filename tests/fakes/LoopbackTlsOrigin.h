#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QSslServer>
#include <QString>

// An HTTPS origin on 127.0.0.1 with a certificate of its own, made at start and signed by itself,
// so that no browser trusts it. Every request gets the same small page. Runs on the thread that
// starts it (the test's main thread, whose event loop turns while the test waits).
class LoopbackTlsOrigin {
public:
    explicit LoopbackTlsOrigin(QByteArray body);

    bool start();
    QString url(const QString &path) const;

    // Connections a client began (its handshake started), and of them those that are gone (a
    // client that does not trust the certificate drops the connection in the handshake).
    int connectionsBegun() const { return m_begun; }
    int connectionsEnded() const { return m_ended; }

    // A server configuration with a fresh self-signed certificate for 127.0.0.1 and its key;
    // certificatePem gets the certificate, for a client that is told to trust it.
    static bool makeServerConfiguration(QSslConfiguration &configuration, QByteArray &certificatePem);

private:
    void serve();

    QSslServer m_server;
    QByteArray m_body;
    int m_begun = 0;
    int m_ended = 0;
};

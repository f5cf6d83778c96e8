#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;

// Reads a reply's body as it arrives and keeps at most a cap of it. An answer that announces
// (Content-Length) or brings more than the cap is aborted at once: the reply then finishes with
// an error and isTooLarge() tells why. The reply's own buffer is kept small as well, so the
// network stack does not read far ahead: what the answer costs in memory stays near the cap,
// whatever the server sends. (The stack's network thread hears of that buffer size a moment after
// it has the request; a server that pours out its answer without a pause from the first byte, as
// only one on this machine can, may get somewhat more in before the stack holds back.)
//
// It is the reply's child and lives on the reply's thread; the reply's owner reads the body
// through it (never from the reply itself) once the reply has finished.
class VLCappedReply : public QObject {
    Q_OBJECT
public:
    // Watches reply from now on; call it before control returns to the event loop after the
    // request was sent. maxBytes >= 0.
    static VLCappedReply *attach(QNetworkReply *reply, qint64 maxBytes);

    qint64 maxBytes() const { return m_maxBytes; }
    bool isTooLarge() const { return m_tooLarge; }
    // The body: once the reply has finished, all of it; empty when the answer was too large.
    QByteArray takeBody();
    // Once the reply has finished without an error: whether the answer announced its length
    // (Content-Length, the body not re-encoded by the stack) and less of its body arrived. The
    // network stack now and then ends a reply whose connection closed in the middle of the body
    // as if the body were whole.
    bool endedShort();

    // What a person is told about an answer that was too large, and about one that broke off.
    static QString tooLargeMessage();
    static QString brokenOffMessage();

private:
    VLCappedReply(QNetworkReply *reply, qint64 maxBytes);
    void checkAnnouncedLength();
    void readAvailable();
    void refuse();

    QNetworkReply *m_reply;
    qint64 m_maxBytes;
    QByteArray m_body;
    qint64 m_received = 0; // body bytes that reached the reply, read or not
    bool m_tooLarge = false;
};

#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

class VLFakePushService;

// The transfer and share service: POST "/transfile/device" takes a form (action "send", "get" or
// "delete", with user, authapp, authkey, device) and POST "/share" a JSON object. Sends wait per
// user and receiving device until that device deletes them; a send also goes to the receiving
// device as a push notice ("SyncMessage", app "dsnd") when a push fake is attached, and a share
// goes to its people as an "other_transfile" notice. The share's verdict travels in the header
// "X-Vorlane-Code", apart from the HTTP status, as scripted.
//
// Every request is recorded (VLFakeHttpServer::requests()); a test scripts per endpoint (an action
// of the device form, or "share") a status, a body, headers, a delay or no answer at all. Known
// users only: a form or share with an unknown user or a wrong key is answered 403.
//
// Thread use: as VLFakeHttpServer; the push fake is driven on its own thread.
class VLFakeTransferService : public VLFakeHttpServer {
public:
    struct Item {
        QString path;
        QString type;
        QString fromDevice;
        std::optional<QString> screenName;
    };
    // A scripted answer for the next `times` requests of an endpoint (-1: all).
    struct Script {
        std::optional<int> status; // nothing: the service's own status
        std::optional<QByteArray> body; // nothing: the service's own body
        std::optional<QByteArray> resultCode; // share only: the header's value; empty: no header
        int delayMs = 0;
        bool noAnswer = false; // the connection closes without an answer
        int times = -1;
    };
    struct Share {
        QJsonObject request;
    };

    VLFakeTransferService();
    ~VLFakeTransferService() override;

    // Plain http, or https with a server configuration (its certificate and key).
    bool startService(const std::optional<QSslConfiguration> &tls = std::nullopt);
    // Notices go to every connection of push; the push fake must outlive this service's use of it.
    void setPushService(VLFakePushService *push);

    void addUser(const QString &userId, const QString &key);
    // Another device sends directly: the item waits for device and its notice goes out.
    void addWaiting(const QString &userId, const QString &device, const Item &item, bool notify = true);
    QList<Item> waiting(const QString &userId, const QString &device) const;
    QList<Share> shares() const;
    // The forms of the device endpoint in arrival order, as (name, value) pairs as sent.
    QList<QList<QPair<QString, QString>>> forms(const QString &action = QString()) const;

    // "send", "get", "delete" or "share".
    void script(const QString &endpoint, const Script &script);
    // Forgets waiting items, shares, scripts, faults and the request log (users stay).
    void reset();

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;

private:
    VLFakeHttpResponse handleDevice(const VLFakeHttpRequest &request);
    VLFakeHttpResponse handleShare(const VLFakeHttpRequest &request);
    // The scripted answer of endpoint applied to response (the script's count goes down).
    VLFakeHttpResponse scripted(const QString &endpoint, VLFakeHttpResponse response);
    void notify(const QString &userId, const QString &appId, const QJsonObject &message);

    mutable std::mutex m_stateMutex;
    QMap<QString, QString> m_keys; // user -> key
    QMap<QPair<QString, QString>, QList<Item>> m_waiting; // (user, device) -> items
    QList<Share> m_shares;
    QMap<QString, Script> m_scripts;
    VLFakePushService *m_push = nullptr;
};

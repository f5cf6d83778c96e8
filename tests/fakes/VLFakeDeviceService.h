#pragma once

#include "tests/fakes/VLFakeHttpServer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class VLFakePushService;

// The device service on 127.0.0.1 (plain HTTP, or HTTPS with a certificate made at start and
// trusted only by a client told to), holding per user the key its requests must carry and a
// registry of the user's devices in the order they were first bound:
//   POST /device/bind/<uid>    {app, device_id, device_type, device_name, key, client_version,
//                               language, os_version, device_ip, device_resolution} (all text)
//                              -> 200; the device registered, online
//   POST /device/status/<uid>  {app, device_id, key, device_resolution}
//                              -> 200 {"device_online":[{device_id, device_name, device_type}],
//                                      "device_offline":[...]} from the registry, the asker too
//   POST /device/unbind/<uid>  {app, device_id, key} -> 200; the device leaves the registry
// An unknown user or a uid that is not a whole number gets 404, a wrong key 403, a body that is
// not a JSON object of text members 400. A test may script answers per endpoint (status, body,
// delay, no answer), let the next n requests of an endpoint fail, and have every change of a
// registry announced to the user's devices as a "dmgt" notice through a push service fake.
//
// Thread use as the base class: set-up and inspection from the test's thread, answers on the
// server's. The state is guarded by one mutex. The push service is told on its own thread.
class VLFakeDeviceService : public VLFakeHttpServer {
public:
    enum class Endpoint { Bind, Status, Unbind };
    struct Device {
        QString id;
        QString name;
        QString type;
        bool online = true;
    };

    VLFakeDeviceService();
    ~VLFakeDeviceService() override;

    bool startTls(quint16 port = 0);
    bool writeCertificate(const QString &path) const;

    void setUser(qint64 uid, const QString &key);
    // Puts a device into the user's registry (or changes it), as another device of the user would.
    void setDevice(qint64 uid, const Device &device);
    QList<Device> devices(qint64 uid) const;
    int binds(qint64 uid) const;

    static QByteArray path(Endpoint endpoint);
    // The next n requests of the endpoint are answered with status and no body.
    void failNext(Endpoint endpoint, int n, int status = 500);
    // Every later request of the endpoint gets this answer, with its delay or its silence
    // (VLFakeHttpResponse); nullopt: the service's own again.
    void setAnswer(Endpoint endpoint, std::optional<VLFakeHttpResponse> response);
    // The next requests of the endpoint get these answers, one each, before setAnswer's or the
    // service's own.
    void queueAnswers(Endpoint endpoint, const QList<VLFakeHttpResponse> &responses);
    // The requests of an endpoint as they arrived.
    QList<VLFakeHttpRequest> requests(Endpoint endpoint) const;
    // When each request of the endpoint arrived, scripted faults included (steady clock, ms).
    QList<qint64> arrivals(Endpoint endpoint) const;
    // Forgets users, registries, scripted answers, faults and the request log.
    void reset();

    // Every change of a registry (a new device, another name, type or state, a device gone) is
    // announced to all connections of push as {"user_id": "<uid>", "app_id": "dmgt", "message":
    // "{\"action\":\"device_status_changed\"}"}. Null: nothing is announced.
    void setPushService(VLFakePushService *push);
    // Announces a change of the user's devices now (the test's thread).
    static void sendDeviceNotice(
        VLFakePushService *push, qint64 uid, const QString &action = QStringLiteral("device_status_changed"));

    static QVariantMap jsonBody(const VLFakeHttpRequest &request);

    // Called on the server's thread with each accepted bind: the user and what the device said of
    // itself, its key left out (the standalone program prints it).
    void setDeviceBound(std::function<void(qint64 uid, const QJsonObject &device)> f);

protected:
    VLFakeHttpResponse handle(const VLFakeHttpRequest &request) override;
    void requestOpened(const VLFakeHttpRequest &head) override;

private:
    struct User {
        QString key;
        QList<Device> devices;
        int binds = 0;
    };
    VLFakeHttpResponse answer(const VLFakeHttpRequest &request, bool &changed, qint64 &uid);
    // Replaces or adds; whether anything changed.
    static bool put(User &user, const Device &device);
    void announce(qint64 uid);

    mutable std::mutex m_stateMutex;
    QHash<qint64, User> m_users;
    QHash<int, VLFakeHttpResponse> m_answers;
    QHash<int, QList<VLFakeHttpResponse>> m_queued;
    QList<QPair<QByteArray, qint64>> m_arrivals; // path, time
    QPointer<VLFakePushService> m_push;
    std::function<void(qint64, const QJsonObject &)> m_deviceBound;
    QByteArray m_certificatePem;
};

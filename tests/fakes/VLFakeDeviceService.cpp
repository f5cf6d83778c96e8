/*
 * Plays a device registry server for tests, with a key, a device list and a bind count per user.
 * Each request goes through handle() to answer(), which works under m_stateMutex and reports
 * through changed and uid whether a registry was altered. Only after the lock is released does
 * handle() call announce(), which queues a notice on the push service's thread, and then the bind
 * callback. setDevice() takes the same way through put() and announce(), so a change made by a
 * test is announced like one made by a client.
 */
#include "tests/fakes/VLFakeDeviceService.h"

#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakePushService.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace {

// answer() requires each of these to be a JSON string, and its 400 answer names the first one that
// is not, in this order.
const QStringList kDeviceBindMembers { "app", "device_id", "device_type", "device_name", "key",
    "client_version", "language", "os_version", "device_ip", "device_resolution" };
const QStringList kDeviceStatusMembers { "app", "device_id", "key", "device_resolution" };
const QStringList kDeviceUnbindMembers { "app", "device_id", "key" };

VLFakeHttpResponse deviceJsonAnswer(const QJsonObject &object)
{
    return VLFakeHttpResponse::text(
        200, QJsonDocument(object).toJson(QJsonDocument::Compact), "application/json");
}

} // namespace

VLFakeDeviceService::VLFakeDeviceService() = default;

VLFakeDeviceService::~VLFakeDeviceService()
{
    // Ends the server's thread while the members that handle() and requestOpened() use still
    // exist.
    stop();
}

bool VLFakeDeviceService::startTls(quint16 port)
{
    QSslConfiguration configuration;
    if (!LoopbackTlsOrigin::makeServerConfiguration(configuration, m_certificatePem))
        return false;
    setSslConfiguration(configuration);
    return start(port);
}

bool VLFakeDeviceService::writeCertificate(const QString &path) const
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(m_certificatePem) == m_certificatePem.size();
}

void VLFakeDeviceService::setUser(qint64 uid, const QString &key)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Changes the key alone: a known user keeps devices and bind count, and an unknown one starts
    // with an empty registry.
    m_users[uid].key = key;
}

void VLFakeDeviceService::setDevice(qint64 uid, const Device &device)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        changed = put(m_users[uid], device);
    }
    // Called after the lock is released, since announce() takes the same mutex.
    if (changed)
        announce(uid);
}

QList<VLFakeDeviceService::Device> VLFakeDeviceService::devices(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_users.value(uid).devices;
}

int VLFakeDeviceService::binds(qint64 uid) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    return m_users.value(uid).binds;
}

QByteArray VLFakeDeviceService::path(Endpoint endpoint)
{
    switch (endpoint) {
    case Endpoint::Bind:
        return "/device/bind/";
    case Endpoint::Status:
        return "/device/status/";
    case Endpoint::Unbind:
        return "/device/unbind/";
    }
    return QByteArray();
}

void VLFakeDeviceService::failNext(Endpoint endpoint, int n, int status)
{
    injectStatus(path(endpoint), status, n);
}

void VLFakeDeviceService::setAnswer(Endpoint endpoint, std::optional<VLFakeHttpResponse> response)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    if (response)
        m_answers.insert(int(endpoint), *response);
    else
        m_answers.remove(int(endpoint));
}

void VLFakeDeviceService::queueAnswers(Endpoint endpoint, const QList<VLFakeHttpResponse> &responses)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_queued[int(endpoint)] += responses;
}

QList<VLFakeHttpRequest> VLFakeDeviceService::requests(Endpoint endpoint) const
{
    QList<VLFakeHttpRequest> matching;
    // The qualified name is needed, because the overload with an endpoint hides the base class's
    // requests().
    for (const VLFakeHttpRequest &request : VLFakeHttpServer::requests()) {
        if (request.path.startsWith(path(endpoint)))
            matching.append(request);
    }
    return matching;
}

QList<qint64> VLFakeDeviceService::arrivals(Endpoint endpoint) const
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    QList<qint64> times;
    for (const auto &arrival : m_arrivals) {
        if (arrival.first.startsWith(path(endpoint)))
            times.append(arrival.second);
    }
    return times;
}

void VLFakeDeviceService::requestOpened(const VLFakeHttpRequest &head)
{
    // Taken before the lock, so that waiting for the mutex does not shift the time. The steady
    // clock has no calendar meaning; only the differences between arrivals tell something.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_arrivals.append({ head.path, now });
}

void VLFakeDeviceService::reset()
{
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Users have to be set again after this, or their requests get 404. The push service, the
        // bind callback and the certificate stay as they are.
        m_users.clear();
        m_arrivals.clear();
        m_answers.clear();
        m_queued.clear();
    }
    clearFaults();
    clearRequests();
}

void VLFakeDeviceService::setPushService(VLFakePushService *push)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_push = push;
}

void VLFakeDeviceService::sendDeviceNotice(VLFakePushService *push, qint64 uid, const QString &action)
{
    const QJsonObject message { { QStringLiteral("action"), action } };
    push->sendToAll(QStringLiteral("SyncMessage"),
        { { QStringLiteral("user_id"), QString::number(uid) },
            { QStringLiteral("app_id"), QStringLiteral("dmgt") },
            { QStringLiteral("message"),
                QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)) } });
}

void VLFakeDeviceService::announce(qint64 uid)
{
    QPointer<VLFakePushService> push;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        push = m_push;
    }
    if (!push)
        return;
    // The push service lives on the test's thread; this may run on the server's.
    QMetaObject::invokeMethod(
        push.data(),
        [push, uid] {
            // The queued call runs later, when the service may already be gone, so the pointer is
            // tested again.
            if (push)
                sendDeviceNotice(push.data(), uid);
        },
        Qt::QueuedConnection);
}

QVariantMap VLFakeDeviceService::jsonBody(const VLFakeHttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object().toVariantMap();
}

bool VLFakeDeviceService::put(User &user, const Device &device)
{
    // A known device is overwritten in its place, which keeps the order of first binding. One that
    // binds again with the same name and type while online gives false, and so causes no notice.
    for (Device &known : user.devices) {
        if (known.id != device.id)
            continue;
        const bool changed
            = known.name != device.name || known.type != device.type || known.online != device.online;
        known = device;
        return changed;
    }
    user.devices.append(device);
    return true;
}

void VLFakeDeviceService::setDeviceBound(std::function<void(qint64, const QJsonObject &)> f)
{
    std::lock_guard<std::mutex> lock(m_stateMutex);
    m_deviceBound = std::move(f);
}

VLFakeHttpResponse VLFakeDeviceService::handle(const VLFakeHttpRequest &request)
{
    bool changed = false;
    qint64 uid = 0;
    // answer() has released the mutex when it returns, so announce() can lock it.
    const VLFakeHttpResponse response = answer(request, changed, uid);
    if (changed)
        announce(uid);
    std::function<void(qint64, const QJsonObject &)> bound;
    {
        std::lock_guard<std::mutex> lock(m_stateMutex);
        // Copied under the lock and called without it, so that the callback can itself use methods
        // that lock, such as devices().
        bound = m_deviceBound;
    }
    if (bound && response.status == 200 && request.path.startsWith(path(Endpoint::Bind))) {
        QJsonObject device = QJsonDocument::fromJson(request.body).object();
        device.remove(QStringLiteral("key"));
        bound(uid, device);
    }
    return response;
}

VLFakeHttpResponse VLFakeDeviceService::answer(const VLFakeHttpRequest &request, bool &changed, qint64 &uid)
{
    std::optional<Endpoint> endpoint;
    for (const Endpoint candidate : { Endpoint::Bind, Endpoint::Status, Endpoint::Unbind }) {
        if (request.path.startsWith(path(candidate)))
            endpoint = candidate;
    }
    if (!endpoint || request.method != "POST")
        return VLFakeHttpResponse::text(404, "not found");

    std::lock_guard<std::mutex> lock(m_stateMutex);
    // Queued answers go first, one per request, then the fixed one from setAnswer(). Both are
    // given before uid, body and key are looked at, and they leave the registry alone.
    QList<VLFakeHttpResponse> &queued = m_queued[int(*endpoint)];
    if (!queued.isEmpty())
        return queued.takeFirst();
    if (m_answers.contains(int(*endpoint)))
        return m_answers.value(int(*endpoint));

    bool isNumber = false;
    // path() ends in a slash, so the rest is the uid: "/device/bind/42" gives 42. More text after
    // the number, as in "42/x", does not parse and gets 404.
    uid = request.path.mid(path(*endpoint).size()).toLongLong(&isNumber);
    if (!isNumber || !m_users.contains(uid))
        return VLFakeHttpResponse::text(404, "unknown user");
    // A body that is not a JSON object gives an empty object here, which fails the member check
    // below at "app" with 400.
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject body = document.object();
    const QStringList &members = *endpoint == Endpoint::Bind ? kDeviceBindMembers
        : *endpoint == Endpoint::Status                      ? kDeviceStatusMembers
                                                             : kDeviceUnbindMembers;
    for (const QString &member : members) {
        if (!body.value(member).isString())
            return VLFakeHttpResponse::text(400, "missing or not text: " + member.toUtf8());
    }
    User &user = m_users[uid];
    // Comes after the member check, so a request with both a missing member and a wrong key gets
    // 400, not 403.
    if (body.value(QStringLiteral("key")).toString() != user.key)
        return VLFakeHttpResponse::text(403, "wrong key");
    const QString deviceId = body.value(QStringLiteral("device_id")).toString();

    switch (*endpoint) {
    case Endpoint::Bind:
        // Counts each bind that passes the checks, also one that repeats a known device and
        // changes nothing.
        ++user.binds;
        changed = put(user,
            Device { deviceId, body.value(QStringLiteral("device_name")).toString(),
                body.value(QStringLiteral("device_type")).toString(), true });
        return VLFakeHttpResponse::text(200, "{}", "application/json");
    case Endpoint::Status: {
        QJsonArray online;
        QJsonArray offline;
        // as_const keeps the loop from detaching the implicitly shared list.
        for (const Device &device : std::as_const(user.devices)) {
            const QJsonObject entry { { QStringLiteral("device_id"), device.id },
                { QStringLiteral("device_name"), device.name },
                { QStringLiteral("device_type"), device.type } };
            (device.online ? online : offline).append(entry);
        }
        return deviceJsonAnswer(
            { { QStringLiteral("device_online"), online }, { QStringLiteral("device_offline"), offline } });
    }
    case Endpoint::Unbind:
        // Unbinding a device that is not registered still answers 200, but changed stays false and
        // no notice goes out.
        changed = user.devices.removeIf([&](const Device &device) { return device.id == deviceId; }) > 0;
        return VLFakeHttpResponse::text(200, "{}", "application/json");
    }
    return VLFakeHttpResponse::text(404, "not found");
}

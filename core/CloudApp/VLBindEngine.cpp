/*
 * Turns bind, unbind and device-list calls into JSON POSTs built from a device's properties, and
 * hands replies back through the caller's block. The requests share send(), which keeps each one
 * in m_pending until its reply arrives. Replies to list requests go to statusAnswered(), which
 * compares the drop count noted at sending with that of the cached answers, and so decides whether
 * a reply is set aside, replaces the cache or is merged into it.
 */
#include "core/CloudApp/VLBindEngine.h"

#include "core/Library/Network/VLServiceRequest.h"
#include "platform/VLDispatch.h"
#include "platform/VLServiceSettings.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScreen>

namespace {

Q_LOGGING_CATEGORY(lcBind, "vl.core.cloud.device")

QString deviceServiceBase()
{
    return VLServiceSettings::stringValue(QStringLiteral("deviceHost"));
}

QString deviceServiceAddress(const char *what, const QString &uid)
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside the base or the uid
    // stays as it is. Base "B", what "bind" and uid "42" give "B/device/bind/42".
    return QStringLiteral("%1/device/%2/%3").arg(deviceServiceBase(), QLatin1String(what), uid);
}

QString deviceEntryText(const QJsonObject &object, const QString &key)
{
    // A missing key or a value that is not a string gives an empty string; a number is not
    // converted.
    return object.value(key).toString();
}

} // namespace

VLBindEngine::~VLBindEngine()
{
    // The finished handlers hold a pointer to this object, so they must be cleared before its
    // members go.
    cancelAllRequests();
}

QByteArray VLBindEngine::getDeviceBindJson(const VLDevice &device)
{
    return device.jsonWithPropertyKeys(VLDevice::propertyKeys());
}

QByteArray VLBindEngine::getDeviceStatusJson(const VLDevice &device)
{
    return device.jsonWithPropertyKeys({ QStringLiteral("app"), QStringLiteral("device_id"),
        QStringLiteral("key"), QStringLiteral("device_resolution") });
}

QByteArray VLBindEngine::getDeviceUnBindJson(const VLDevice &device)
{
    return device.jsonWithPropertyKeys(
        { QStringLiteral("app"), QStringLiteral("device_id"), QStringLiteral("key") });
}

QString VLBindEngine::getDeviceBindHostWithUid(const QString &uid)
{
    return deviceServiceAddress("bind", uid);
}

QString VLBindEngine::getDeviceStatusHostWithUid(const QString &uid)
{
    return deviceServiceAddress("status", uid);
}

QString VLBindEngine::getDeviceUnBindHostWithUid(const QString &uid)
{
    return deviceServiceAddress("unbind", uid);
}

QString VLBindEngine::getDeviceType()
{
    return QStringLiteral("pad/ipad");
}

QSize VLBindEngine::getDeviceResolution()
{
    // primaryScreen() needs a QGuiApplication. Under a plain QCoreApplication, or with no
    // application object at all, the cast gives null and the size stays empty.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QSize();
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return QSize();
    // An 801 point wide screen at scale 1.5 is 1201.5 pixels, which becomes 1201.
    const qreal scale = screen->devicePixelRatio();
    const QSize size = screen->size();
    // Truncated toward zero, as the service has always been told.
    return QSize(int(size.width() * scale), int(size.height() * scale));
}

void VLBindEngine::send(const QString &address, const QByteArray &json, Answered answered)
{
    // The address is the whole of it: the door takes a base and a path, the path here empty.
    auto *request = new VLServiceRequest(address, QString(), json, requestTimeoutMs);
    request->setHeader("Content-Type", "application/json");
    // The service expects no persistent connections.
    request->setHeader("Connection", "close");
    // The guarded pointer turns null when the request is deleted, so cancelAllRequests() can skip
    // it.
    const QPointer<VLServiceRequest> guard(request);
    m_pending.append(guard);
    request->setFinished([this, request, answered = std::move(answered)](const VLServiceReply &reply) {
        // Taken off the list before the block runs, so a block that calls cancelAllRequests() does
        // not meet the request it is being called for.
        m_pending.removeAll(request);
        if (reply.outcome != VLServiceReply::Outcome::Cancelled && answered)
            answered(reply);
    });
    request->start();
}

void VLBindEngine::cancelAllRequests()
{
    // The list is moved out first: the loop walks its own copy, and m_pending is already empty
    // should anything in it lead back here.
    const QList<QPointer<VLServiceRequest>> pending = std::exchange(m_pending, {});
    for (const QPointer<VLServiceRequest> &request : pending) {
        if (!request)
            continue;
        // The handler goes before the cancel, so a cancellation that is reported finds nothing to
        // run.
        request->setFinished({});
        request->cancel();
    }
}

void VLBindEngine::bindDeviceWithReturnBlock(const VLDevice &device, BindReturnBlock block)
{
    send(getDeviceBindHostWithUid(device.userID), getDeviceBindJson(device),
        [block = std::move(block)](const VLServiceReply &reply) {
            const bool bound = reply.outcome == VLServiceReply::Outcome::Answered && reply.status == 200;
            if (bound)
                qCInfo(lcBind) << "device bound";
            else
                qCInfo(lcBind) << "device binding failed, status" << reply.status << "error"
                               << reply.errorCode;
            if (block)
                block(bound ? 0 : -1);
        });
}

void VLBindEngine::getRegisteredDeviceWithCurrentDeviceWithReturnBlock(
    const VLDevice &device, DevicesReturnBlock block)
{
    // A filled cache answers without a look at device.userID, so after a change of user
    // removeCachedDevices() has to come first.
    if (m_cachedDevices) {
        if (block) {
            // The task holds a copy of the list and nothing of this engine, so a cache drop or the
            // engine's end before it runs does not change what the block gets.
            VLDispatch::mainAsync([block, devices = cachedList()] { block(devices); });
        }
        return;
    }
    const QString own = device.deviceID;
    // The drop count is captured now, with the request. A removeCachedDevices() while the request
    // is under way raises m_cacheGeneration and leaves this reply with the older number.
    send(getDeviceStatusHostWithUid(device.userID), getDeviceStatusJson(device),
        [this, own, generation = m_cacheGeneration, block = std::move(block)](
            const VLServiceReply &reply) { statusAnswered(reply, own, generation, block); });
}

void VLBindEngine::statusAnswered(const VLServiceReply &reply, const QString &ownDeviceID, quint64 generation,
    const DevicesReturnBlock &block)
{
    // Stays nullopt for a failed request or an unreadable body; an empty list is a success that
    // names no other device.
    std::optional<QList<VLDevice>> devices;
    if (reply.outcome == VLServiceReply::Outcome::Answered && reply.status == 200)
        devices = devicesFromStatusAnswer(reply.body, ownDeviceID);
    // Say request A leaves at count 0, a drop makes it 1, and request B leaves and fills the cache
    // with number 1. A's late reply has 0 < 1 and ends here. Had A come in first, with the cache
    // still empty, it would have filled it with number 0 until B's reply replaced it.
    if (m_cachedDevices && generation < m_cachedGeneration) {
        // Asked before the cache was dropped (a device notice), and the list asked after is in:
        // what this one says may be older than the change that dropped it.
        if (block)
            block(cachedList());
        return;
    }
    // What an answer asked before the last drop left is replaced, not added to: a device it
    // listed may be gone.
    if (m_cachedDevices && generation > m_cachedGeneration)
        m_cachedDevices.reset();
    // An overlapping request of the same age filled the cache meanwhile: its devices first, then
    // this answer.
    if (m_cachedDevices && block)
        block(cachedList());
    // A failure leaves a cache of the same age in place; an older one has already been dropped
    // above.
    if (!devices) {
        qCInfo(lcBind) << "device list not available, status" << reply.status << "error" << reply.errorCode;
        if (block)
            block(std::nullopt);
        return;
    }
    // Set even when the list is empty and the cache stays unfilled; the comparisons above check
    // m_cachedDevices before they use this number.
    m_cachedGeneration = generation;
    for (const VLDevice &device : std::as_const(*devices)) {
        // Created only once there is a device to store, so an answer without devices leaves the
        // cache unfilled and the next call asks the service again.
        if (!m_cachedDevices)
            m_cachedDevices.emplace();
        // Cached a, b merged with an answer b, c gives a, b, c: b takes the new data but keeps its
        // place.
        auto same = std::find_if(m_cachedDevices->begin(), m_cachedDevices->end(),
            [&](const VLDevice &cached) { return cached.deviceID == device.deviceID; });
        if (same != m_cachedDevices->end())
            *same = device;
        else
            m_cachedDevices->append(device);
    }
    // The block gets this answer alone, not the merged cache: b and c in the example above.
    if (block)
        block(devices);
}

std::optional<QList<VLDevice>> VLBindEngine::devicesFromStatusAnswer(
    const QByteArray &body, const QString &ownDeviceID)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject answer = document.object();
    QList<VLDevice> devices;
    // Offline entries come first, and a later entry with the same id overwrites the earlier one in
    // the cache, so a device named in both lists ends up online there.
    for (const bool online : { false, true }) {
        const QJsonValue member
            = answer.value(online ? QStringLiteral("device_online") : QStringLiteral("device_offline"));
        if (!member.isArray())
            continue;
        for (const QJsonValue &value : member.toArray()) {
            // An entry that is not an object becomes an empty one here, and the check of its id
            // then skips it.
            const QJsonObject entry = value.toObject();
            const QJsonValue id = entry.value(QStringLiteral("device_id"));
            if (!id.isString() || id.toString() == ownDeviceID)
                continue;
            VLDevice device;
            device.deviceID = id.toString();
            device.deviceName = deviceEntryText(entry, QStringLiteral("device_name"));
            device.deviceType = deviceEntryText(entry, QStringLiteral("device_type"));
            device.isOnline = online;
            devices.append(device);
        }
    }
    return devices;
}

void VLBindEngine::updateCachedDevicesWithReturnBlock(const VLDevice &device, DevicesReturnBlock block)
{
    // The drop has to come before the request: it keeps the call below from being served from the
    // cache and makes replies still under way count as older.
    removeCachedDevices();
    getRegisteredDeviceWithCurrentDeviceWithReturnBlock(device, std::move(block));
}

void VLBindEngine::removeCachedDevices()
{
    m_cachedDevices.reset();
    // Counted even when the cache was already empty, because requests under way must still become
    // older than those sent after this call.
    ++m_cacheGeneration;
}

void VLBindEngine::unBindDevice(const VLDevice &device)
{
    // send() tests the handler before calling it, so an empty one is allowed; a failed unbind is
    // neither logged here nor repeated.
    send(getDeviceUnBindHostWithUid(device.userID), getDeviceUnBindJson(device), {});
}

QList<VLDevice> VLBindEngine::cachedList() const
{
    // Returns a copy, so a block may drop the cache while it reads the list; an unfilled cache
    // reads as an empty list.
    return m_cachedDevices.value_or(QList<VLDevice>());
}

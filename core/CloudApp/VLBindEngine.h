#pragma once

#include "core/CloudApp/VLDevice.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class VLServiceRequest;
struct VLServiceReply;

// The client of the device service (the service setting "deviceHost"): binds this device to its
// user, lists the user's other devices and which of them are online, and keeps that list until it
// is cleared. Every request is a JSON POST of string members to "<deviceHost>/device/<what>/<uid>"
// through the service request door: https only with the certificate verified, 30 s, the connection
// closed after the answer, the Host header the door's own (host[:port]). Neither the bodies nor the
// key reach a log.
//
// Main thread only; answers come on a later turn of the main loop. cancelAllRequests() drops the
// pending requests: their blocks never run.
class VLBindEngine {
public:
    // 0 when the service answered 200, -1 for any other status or no answer.
    using BindReturnBlock = std::function<void(int code)>;
    // The devices, or nullopt when the service did not answer 200.
    using DevicesReturnBlock = std::function<void(const std::optional<QList<VLDevice>> &devices)>;

    static constexpr int requestTimeoutMs = 30000;

    VLBindEngine() = default;
    ~VLBindEngine();
    VLBindEngine(const VLBindEngine &) = delete;
    VLBindEngine &operator=(const VLBindEngine &) = delete;

    void bindDeviceWithReturnBlock(const VLDevice &device, BindReturnBlock block);
    // From the cache when it is filled (on a later turn, no request); otherwise asks the service:
    // its devices, offline ones first then online ones in the answer's order, without this device,
    // each also put into the cache by id. When the cache was filled meanwhile by an overlapping
    // request, the block first gets the cache, then the answer: it runs twice. Answers count by
    // the drops of the cache (removeCachedDevices) before their request left: an answer older than
    // the one the cache holds neither changes the cache nor reaches the block, which gets the
    // cache alone; a newer one replaces the cache instead of adding to it.
    void getRegisteredDeviceWithCurrentDeviceWithReturnBlock(
        const VLDevice &device, DevicesReturnBlock block);
    // Clears the cache, then lists as above.
    void updateCachedDevicesWithReturnBlock(const VLDevice &device, DevicesReturnBlock block);
    void removeCachedDevices();
    bool hasCachedDevices() const { return m_cachedDevices.has_value(); }
    // Tells the service the device left its user; the answer is not read.
    void unBindDevice(const VLDevice &device);
    // Drops every pending request without running its block.
    void cancelAllRequests();

    // The bodies and addresses of the three requests.
    static QByteArray getDeviceBindJson(const VLDevice &device);
    static QByteArray getDeviceStatusJson(const VLDevice &device);
    static QByteArray getDeviceUnBindJson(const VLDevice &device);
    static QString getDeviceBindHostWithUid(const QString &uid);
    static QString getDeviceStatusHostWithUid(const QString &uid);
    static QString getDeviceUnBindHostWithUid(const QString &uid);
    // "pad/ipad": this build is the tablet one.
    static QString getDeviceType();
    // The primary screen's size in pixels (points times scale); empty without a screen.
    static QSize getDeviceResolution();
    // The devices of a status answer's body, as listed above; nullopt when the body is no JSON
    // object. Members that are not arrays, entries that are not objects and entries without a
    // textual "device_id" are skipped.
    static std::optional<QList<VLDevice>> devicesFromStatusAnswer(
        const QByteArray &body, const QString &ownDeviceID);

private:
    using Answered = std::function<void(const VLServiceReply &reply)>;
    void send(const QString &address, const QByteArray &json, Answered answered);
    void statusAnswered(const VLServiceReply &reply, const QString &ownDeviceID, quint64 generation,
        const DevicesReturnBlock &block);
    QList<VLDevice> cachedList() const;

    // By device id, in the order first listed; nullopt until an answer lists a device.
    std::optional<QList<VLDevice>> m_cachedDevices;
    quint64 m_cacheGeneration = 0; // counts removeCachedDevices()
    quint64 m_cachedGeneration = 0; // of the answers in m_cachedDevices
    QList<QPointer<VLServiceRequest>> m_pending;
};

#pragma once

#include "core/CloudApp/VLBindEngine.h"
#include "core/CloudApp/VLDevice.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

// This device's place among the signed-in user's devices: bound to the user at sign-in (retried
// after every failure, VLCloudTiming::bindRetryMs apart, until it succeeds), the list of the
// user's other devices for the send-to screens, refreshed on each device notice of the push
// channel ("dmgt"), and forgotten at sign-out. The cloud facade owns one and drives it.
//
// Main thread only. Blocks and signals come on later turns of the main loop; nothing asked before
// stop() answers after it.
class VLDeviceBinding : public QObject {
    Q_OBJECT
public:
    using DevicesReturnBlock = VLBindEngine::DevicesReturnBlock;

    // Posted (no object) when the device list was fetched again after a device notice, whether
    // the fetch succeeded or not.
    static const QString kDeviceUpdateNotification; // "device_update_notification"

    explicit VLDeviceBinding(QObject *parent = nullptr);
    ~VLDeviceBinding() override;

    // A user signed in: binds this device (formattedDeviceID, CloudServicesUtils::formateDeviceID)
    // to them with their key, and keeps trying. The same user again changes nothing; another user
    // replaces the first (stop(), then start).
    void start(qint64 userID, const QString &userKey, const QString &formattedDeviceID);
    // Signed out: no more attempts, pending answers dropped, the device list forgotten.
    void stop();
    bool isStarted() const { return m_userID.has_value(); }

    // Whether a binding succeeded since start().
    bool isBinded() const { return m_binded; }
    // Whether an attempt waits for its timer.
    bool isBindRetryPending() const { return m_bindDeviceTimer.isActive(); }
    // One attempt now (an armed retry is dropped); a failure arms the next.
    void bindDevice();

    // This device as the service is told of it; empty identity fields before start().
    VLDevice generateDevice() const;
    // "<given name>_<model>" without any blank.
    static QString deviceNameFor(const QString &givenName, const QString &model);

    // The user's other devices, online first (VLDevice::sortForDisplay): from the cache when
    // filled, else from the service; nullopt when the service did not answer 200. The block may
    // run twice when requests overlap, the second time with the fresher list.
    void getRegisteredDeviceWithReturnBlock(DevicesReturnBlock block);
    // The last list the service gave, in the same order; empty before any and after stop().
    QList<VLDevice> deviceList() const { return m_deviceList; }

    // A push "SyncMessage"'s data. A device notice of the signed-in user ("user_id" the user's id,
    // "app_id" "dmgt", "message" a JSON object whose "action" is "device_online" or
    // "device_status_changed", every one of them text) drops the cache and fetches the list once;
    // when that fetch ends, kDeviceUpdateNotification is posted once, and once more when an
    // overlapping fetch answered it first and its own answer then changes the list. Whether data
    // was such a notice; anything else, a field of another type included, is ignored.
    bool handleMessageFromPushEngine(const QVariantMap &data);

    VLBindEngine &bindEngine() { return m_bindEngine; }

signals:
    // A binding succeeded.
    void deviceBound();
    // deviceList() changed.
    void deviceListChanged();

private:
    void startBindDeviceTimer();
    void stopBindDeviceTimer();
    void devicesArrived(const std::optional<QList<VLDevice>> &devices, const DevicesReturnBlock &block);
    // Wraps a block so that it runs only while this object lives and nothing stopped it since.
    std::function<void(const std::optional<QList<VLDevice>> &)> guarded(
        std::function<void(const std::optional<QList<VLDevice>> &)> block);

    VLBindEngine m_bindEngine;
    QTimer m_bindDeviceTimer;
    std::optional<qint64> m_userID;
    QString m_userKey;
    QString m_deviceID;
    bool m_binded = false;
    QList<VLDevice> m_deviceList;
    // Changes at every start() and stop(): blocks of an earlier session do nothing.
    int m_session = 0;
};

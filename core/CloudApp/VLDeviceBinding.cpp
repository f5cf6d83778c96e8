/*
 * Binds this device to the signed-in user and keeps the list of the user's devices up to date.
 * start() records the identity and makes the first attempt, and a failed attempt arms a timer that
 * leads back to bindDevice(). Lists, whether asked for by a caller or fetched after a push notice,
 * pass through devicesArrived(), which sorts them, stores them and signals a change. Engine
 * callbacks carry the session number of their request and do nothing once start() or stop() has
 * moved it on.
 */
#include "core/CloudApp/VLDeviceBinding.h"

#include "core/Account/VLAccountManager.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/SystemUtils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLMachine.h"
#include "platform/VLNotificationCenter.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSysInfo>

namespace {

Q_LOGGING_CATEGORY(lcBinding, "vl.core.cloud.device")

bool isTextValue(const QVariant &value)
{
    // The type is checked before toString() is used, because QVariant would also turn a number
    // into text and let it pass.
    return value.typeId() == QMetaType::QString;
}

} // namespace

const QString VLDeviceBinding::kDeviceUpdateNotification = QStringLiteral("device_update_notification");

VLDeviceBinding::VLDeviceBinding(QObject *parent)
    : QObject(parent)
{
    m_bindDeviceTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: attempts are never closer than the interval.
    m_bindDeviceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_bindDeviceTimer, &QTimer::timeout, this, &VLDeviceBinding::bindDevice);
}

VLDeviceBinding::~VLDeviceBinding() = default;

void VLDeviceBinding::start(qint64 userID, const QString &userKey, const QString &formattedDeviceID)
{
    // All three parts must match. The same user with a new key or device id goes through stop()
    // and binds again.
    if (m_userID == userID && m_userKey == userKey && m_deviceID == formattedDeviceID)
        return;
    // Clears the previous user's retry, requests and list before the new identity is stored;
    // called later, it would wipe that identity.
    stop();
    ++m_session;
    m_userID = userID;
    m_userKey = userKey;
    m_deviceID = formattedDeviceID;
    bindDevice();
}

void VLDeviceBinding::stop()
{
    // Moved on before the requests are cancelled, so an answer that arrives during or after the
    // cancelling already belongs to an old session.
    ++m_session;
    stopBindDeviceTimer();
    m_bindEngine.cancelAllRequests();
    m_bindEngine.removeCachedDevices();
    m_userID.reset();
    m_userKey.clear();
    m_deviceID.clear();
    m_binded = false;
    // Listeners hear of the sign-out only when there was a list to lose.
    if (!m_deviceList.isEmpty()) {
        m_deviceList.clear();
        emit deviceListChanged();
    }
}

void VLDeviceBinding::bindDevice()
{
    // An attempt started by hand replaces the armed retry, so the timer does not add a second one
    // soon after it.
    stopBindDeviceTimer();
    if (!m_userID)
        return;
    const QPointer<VLDeviceBinding> self(this);
    const int session = m_session;
    m_bindEngine.bindDeviceWithReturnBlock(generateDevice(), [self, session](int code) {
        // The QPointer is tested first, since m_session may be read only while the object lives.
        if (!self || self->m_session != session)
            return;
        if (code != 0) {
            self->startBindDeviceTimer();
            return;
        }
        self->m_binded = true;
        emit self->deviceBound();
    });
}

void VLDeviceBinding::startBindDeviceTimer()
{
    m_bindDeviceTimer.start(VLCloudTiming::current().bindRetryMs);
}

void VLDeviceBinding::stopBindDeviceTimer()
{
    m_bindDeviceTimer.stop();
}

QString VLDeviceBinding::deviceNameFor(const QString &givenName, const QString &model)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    // Blanks are removed after joining, so both parts lose theirs: "My PC" and "Model 5" give
    // "MyPC_Model5".
    return QStringLiteral("%1_%2").arg(givenName, model).remove(blanks);
}

VLDevice VLDeviceBinding::generateDevice() const
{
    VLDevice device;
    device.app = VLCommons::VLAppID();
    device.deviceID = m_deviceID;
    device.deviceType = VLBindEngine::getDeviceType();
    // The host name stands for the name a person gave the device.
    device.deviceName = deviceNameFor(QSysInfo::machineHostName(), VLMachine::machineModel());
    device.userID = m_userID ? QString::number(*m_userID) : QString();
    device.userKey = m_userKey;
    device.deviceVersion = VLAccountManager::sharedInstance()->appVer();
    device.language = AppUtils::currentPreferredLanguage();
    device.osVersion = AppUtils::currentSystem();
    device.deviceIP = SystemUtils::getIPAddress();
    const QSize resolution = VLBindEngine::getDeviceResolution();
    device.deviceResolution = QStringLiteral("%1*%2").arg(resolution.width()).arg(resolution.height());
    return device;
}

// The session is captured when the block is wrapped, not when it runs, so the wrapping has to
// happen as the request is made.
std::function<void(const std::optional<QList<VLDevice>> &)> VLDeviceBinding::guarded(
    std::function<void(const std::optional<QList<VLDevice>> &)> block)
{
    const QPointer<VLDeviceBinding> self(this);
    return
        [self, session = m_session, block = std::move(block)](const std::optional<QList<VLDevice>> &devices) {
            if (self && self->m_session == session)
                block(devices);
        };
}

void VLDeviceBinding::devicesArrived(
    const std::optional<QList<VLDevice>> &devices, const DevicesReturnBlock &block)
{
    std::optional<QList<VLDevice>> sorted = devices;
    // A failed fetch leaves the stored list as it was; the block still runs and receives nullopt.
    if (sorted) {
        VLDevice::sortForDisplay(*sorted);
        // Compared after sorting, because list equality depends on order: the same devices in
        // another service order must not count as a change if sorting puts them back.
        if (*sorted != m_deviceList) {
            m_deviceList = *sorted;
            emit deviceListChanged();
        }
    }
    if (block)
        block(sorted);
}

void VLDeviceBinding::getRegisteredDeviceWithReturnBlock(DevicesReturnBlock block)
{
    if (!m_userID) {
        // Queued so that the caller's block does not run inside this call. With this object as
        // context, the block is dropped if the object is destroyed first.
        if (block)
            QMetaObject::invokeMethod(
                this, [block = std::move(block)] { block(std::nullopt); }, Qt::QueuedConnection);
        return;
    }
    m_bindEngine.getRegisteredDeviceWithCurrentDeviceWithReturnBlock(generateDevice(),
        guarded([this, block = std::move(block)](
                    const std::optional<QList<VLDevice>> &devices) { devicesArrived(devices, block); }));
}

bool VLDeviceBinding::handleMessageFromPushEngine(const QVariantMap &data)
{
    const QVariant user = data.value(QStringLiteral("user_id"));
    const QVariant app = data.value(QStringLiteral("app_id"));
    const QVariant message = data.value(QStringLiteral("message"));
    if (!m_userID || !isTextValue(user) || !isTextValue(app) || !isTextValue(message))
        return false;
    if (user.toString() != QString::number(*m_userID) || app.toString() != QLatin1String("dmgt"))
        return false;
    const QJsonDocument document = QJsonDocument::fromJson(message.toString().toUtf8());
    const QJsonValue action = document.object().value(QStringLiteral("action"));
    // object() gives an empty object for text that is not a JSON object, so reading the action
    // above is harmless and the notice is refused here.
    if (!document.isObject() || !action.isString()
        || (action.toString() != QLatin1String("device_online")
            && action.toString() != QLatin1String("device_status_changed")))
        return false;
    qCDebug(lcBinding) << "device notice" << action.toString();
    // Overlapping fetches may answer this one twice, first with the list another one brought:
    // the notice is announced once, and again when its own answer changes the list.
    auto announced = std::make_shared<bool>(false);
    m_bindEngine.updateCachedDevicesWithReturnBlock(
        generateDevice(), guarded([this, announced](const std::optional<QList<VLDevice>> &devices) {
            const QList<VLDevice> before = m_deviceList;
            devicesArrived(devices, {});
            // The first answer sets the flag and is announced, even when it failed or brought the
            // same list. A second answer finds the flag set and is announced only if
            // devicesArrived() has just changed the list.
            if (std::exchange(*announced, true) && m_deviceList == before)
                return;
            VLNotificationCenter::defaultCenter().post(kDeviceUpdateNotification);
        }));
    return true;
}

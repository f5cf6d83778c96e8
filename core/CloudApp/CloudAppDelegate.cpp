#include "core/CloudApp/CloudAppDelegate.h"

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Core/VLTabSyncManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLDispatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

Q_LOGGING_CATEGORY(lcCloud, "vl.core.cloud")

// The cloud apps whose notices a signed-in user's device wants, in the order the service expects.
const QStringList kPushApps { QStringLiteral("tbsc"), QStringLiteral("dsnd"), QStringLiteral("usnd"),
    QStringLiteral("disk"), QStringLiteral("dmgt") };

} // namespace

CloudAppDelegate::CloudAppDelegate()
    : m_pushEngine(std::make_unique<VLPushEngine>())
{
    m_pushEngine->setDelegate(this);
    if (VLTabSyncManager *tabs = VLTabSyncManager::sharedInstance())
        tabs->setSink(m_tabsSink);
}

CloudAppDelegate::~CloudAppDelegate()
{
    m_pushEngine->setDelegate(nullptr);
}

void CloudAppDelegate::setPushTimingForTesting(const VLPushTiming &timing, int reconnectDelayMs)
{
    m_pushEngine->setDelegate(nullptr);
    m_pushEngine = std::make_unique<VLPushEngine>(timing);
    m_pushEngine->setDelegate(this);
    m_reconnectDelayMs = reconnectDelayMs;
    m_lastPushUser.reset();
}

void CloudAppDelegate::startPushEngine()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    const bool guest = account->isDefaultUser();
    const std::optional<qint64> uid = account->currentUserID();
    const QString user = guest || !uid ? QStringLiteral("0") : QString::number(*uid);
    if (m_lastPushUser == user && m_pushEngine->isOpen())
        return;
    m_lastPushUser = user;

    VLClient client;
    client.userID = user;
    if (user != QLatin1String("0"))
        client.appList = kPushApps;
    client.clientID = CloudServicesUtils::formateDeviceID(AppUtils::deviceId());
    client.clientType = VLCommons::VLAppID();
    client.clientVersion = account->appVer();
    client.clientLanguage = AppUtils::currentPreferredLanguage();
    client.authToken = user == QLatin1String("0") ? QString(QLatin1String("")) : account->currentUserKey();
    const QString token = account->applePushDeviceToken();
    if (user == QLatin1String("0")) {
        if (const std::optional<qint64> gone = account->logoutUserID())
            m_pushEngine->unbindAPNDeviceTokenWithUserIdAndDeviceToken(QString::number(*gone), token);
    }
    m_pushEngine->startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client }, client.clientID, token);
}

void CloudAppDelegate::closePushEngine()
{
    m_pushEngine->close();
}

void CloudAppDelegate::accountChange()
{
    ++m_accountChanges;
    startPushEngine();
}

void CloudAppDelegate::connectDidSuccess()
{
    // A signed-in user's device would now fetch the items waiting for it; the app that keeps them
    // is not part of the build yet.
}

void CloudAppDelegate::connectDidFail()
{
    reconnectLater();
}

void CloudAppDelegate::connectDidClose()
{
    reconnectLater();
}

void CloudAppDelegate::reconnectLater()
{
    m_lastPushUser.reset();
    std::weak_ptr<int> alive = m_alive;
    VLDispatch::after(m_reconnectDelayMs, [this, alive] {
        if (alive.lock())
            startPushEngine();
    });
}

void CloudAppDelegate::connectDidReceiveMessage(const QVariantMap &data, const QString &protocol)
{
    if (protocol != QLatin1String("SyncMessage"))
        return; // broadcasts go to the cloud apps' handlers, none of which is built yet
    const QString text = data.value(QStringLiteral("message")).toString();
    if (text.trimmed().isEmpty())
        return;
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString action = message.value(QStringLiteral("action")).toString();
    // Notices carry names, links and messages of other people: kept out of the normal log.
    qCDebug(lcCloud) << "connectDidReceiveMessage action" << action;
    if (action == QLatin1String("other_transfile")) {
        if (m_userSend) {
            m_userSend(message.value(QStringLiteral("avatar_url")).toString(),
                message.value(QStringLiteral("nickname")).toString(),
                message.value(QStringLiteral("type")).toString(),
                message.value(QStringLiteral("message")).toString(),
                message.value(QStringLiteral("link")).toString());
        }
    }
}

void CloudAppDelegate::getURLFromNameFromDeviceIDWithReturnBlock(
    const QString &, const QString &, URLReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn, QString()); });
}

void CloudAppDelegate::getTextFromNameToLocalFilePathFromDeviceIDWithReturnBlock(
    const QString &, const QString &, const QString &, FileReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn); });
}

void CloudAppDelegate::getImageForNameToLocalFilePathFromDeviceIDWithReturnBlock(
    const QString &, const QString &, const QString &, FileReturnBlock block)
{
    if (block)
        VLDispatch::mainAsync([block = std::move(block)] { block(NotSignedIn); });
}

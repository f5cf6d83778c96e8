#include "core/CloudApp/CloudAppManager.h"

#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/VLCloudEngine.h"
#include "platform/VLServiceSettings.h"

#include <QJsonDocument>
#include <QJsonObject>

Q_LOGGING_CATEGORY(lcCloudEngine, "vl.core.cloud.engine")

namespace {

// Every message of the engine's log passes.
const auto kLogEverything = _VL_CS_LOG_LEVEL(5);
// The engine's number for this kind of client.
const int kPlatform = 5;

} // namespace

CloudAppManager::CloudAppManager(const QString &userID, const QString &userKey, const QString &deviceID,
    const QString &appName, const QString &rootPath)
    : m_userID(userID)
    , m_userKey(userKey)
    , m_deviceID(deviceID)
    , m_appName(appName)
    , m_rootPath(rootPath)
{ }

CloudAppManager::~CloudAppManager()
{
    VLEngineCallbacks::releaseIfAlive(m_authId);
}

QByteArray CloudAppManager::authenticationDocument() const
{
    const QJsonObject document {
        { QStringLiteral("app"), m_appName },
        { QStringLiteral("user_id"), m_userID },
        { QStringLiteral("device"), CloudServicesUtils::formateDeviceID(m_deviceID) },
        { QStringLiteral("key"), m_userKey },
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

void CloudAppManager::initProccess()
{
    const QString host = VLServiceSettings::stringValue(QStringLiteral("fileSyncHost"));
    if (host.isEmpty()) {
        qCWarning(lcCloudEngine) << "no file-sync service is set: the engine is not started";
        return;
    }
    const VLCloudEngine &engine = VLCloudEngine::current();
    const int started = engine.start(host.toUtf8().constData());
    qCDebug(lcCloudEngine) << "start:" << started;
    // A second start is refused as already started; the engine runs either way.
    m_engineStarted = started == 0 || started == VL_CS_ERROR_CODE_ALREADY_STARTED;

    const QByteArray document = authenticationDocument();
    const QByteArray logFile = (m_rootPath + QStringLiteral("/log")).toUtf8();
    qCDebug(lcCloudEngine) << "log file:" << engine.setLogFile(kLogEverything, logFile.constData());

    if (!m_authId) {
        VLEngineCallbacks::Handlers handlers;
        handlers.onAuth = [](bool ok) { qCDebug(lcCloudEngine) << "session token:" << ok; };
        m_authId = VLEngineCallbacks::sharedInstance()->registerHandlers(nullptr, std::move(handlers));
    }
    const QByteArray user = m_userID.toUtf8();
    const QByteArray work = m_rootPath.toUtf8();
    const int login = engine.userLogin(user.constData(), document.constData(), user.constData(),
        user.constData(), kPlatform, work.constData(), VLEngineCallbacks::authTrampoline,
        VLEngineCallbacks::context(m_authId));
    qCDebug(lcCloudEngine) << "login:" << login;
}

void CloudAppManager::startApp(CloudApp *app)
{
    initProccess();
    app->start();
}

void CloudAppManager::stop()
{
    for (const StartedApp &entry : std::as_const(m_apps))
        entry.app->clearCloudTasks();
    VLEngineCallbacks::releaseIfAlive(m_authId);
    m_authId = 0;
    if (!m_engineStarted)
        return;
    qCDebug(lcCloudEngine) << "stop:" << VLCloudEngine::current().stop();
    m_engineStarted = false;
}

void CloudAppManager::logout()
{
    const VLCloudEngine &engine = VLCloudEngine::current();
    const QByteArray user = m_userID.toUtf8();
    for (const StartedApp &entry : std::as_const(m_apps)) {
        // What the clean and the stop answer the pending tasks (-37, -12, -34) reaches nobody.
        entry.app->clearCloudTasks();
        if (m_engineStarted) {
            const QByteArray name = entry.name.toUtf8();
            qCDebug(lcCloudEngine) << "clean" << entry.name << ":"
                                   << engine.appClean(user.constData(), name.constData());
        }
    }
    VLEngineCallbacks::releaseIfAlive(m_authId);
    m_authId = 0;
    if (!m_engineStarted)
        return;
    qCDebug(lcCloudEngine) << "logout:" << engine.userLogout(user.constData());
    qCDebug(lcCloudEngine) << "stop:" << engine.stop();
    m_engineStarted = false;
}

/*
 * Turns one user's session into an ordered queue of engine calls: the main thread packs values
 * into lambdas and one worker runs them. Two flags steer this. m_engineStarted, kept on the main
 * thread, decides whether a teardown queues anything for the engine; m_engineRunning, shared with
 * the queued lambdas, decides whether a call whose turn has come gets through. initProccess() sets
 * both, the first at once and the second from the worker, so it has to come before the other
 * engine calls.
 */
#include "core/CloudApp/CloudAppManager.h"

#include "core/CloudApp/CloudApp.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/VLCloudEngine.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLWorker.h"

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
    // QJsonObject keeps its keys sorted, so the compact text comes out as app, device, key,
    // user_id whatever order they are listed in here.
    const QJsonObject document {
        { QStringLiteral("app"), m_appName },
        { QStringLiteral("user_id"), m_userID },
        { QStringLiteral("device"), CloudServicesUtils::formateDeviceID(m_deviceID) },
        { QStringLiteral("key"), m_userKey },
    };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

VLWorker &CloudAppManager::engineWorker()
{
    // Never destroyed: the engine's own thread lives as long as the process, and a call still
    // under way at its end must not find its worker gone.
    static auto *const worker = new VLWorker({ QStringLiteral("cloud engine"), VLWorker::Runner::OwnThread,
        VLWorker::AtQuit::FinishWithin, kEngineQuitBoundMs, true });
    return *worker;
}

void CloudAppManager::callEngine(EngineCall call, std::function<void(int code)> answer)
{
    // A test's table, read here on the main thread; null for the library's.
    const VLCloudEngine *const table = VLCloudEngine::testing();
    std::function<int()> work = [running = m_engineRunning, call = std::move(call), table] {
        // Read when the call's turn comes, not when it is queued: a request made right after
        // initProccess() finds the flag as that start left it. The lambda shares ownership of the
        // flag, so the read stays valid after the manager is destroyed.
        if (!running->load())
            return int(VL_CS_ERROR_CODE_NOT_STARTED);
        return call(table ? *table : VLCloudEngine::real());
    };
    if (!answer) {
        engineWorker().post([work = std::move(work)] { work(); });
        return;
    }
    engineWorker().postAndReply<int>(
        std::move(work),
        [answer = std::move(answer)](
            VLWorker::Result<int> code) { answer(code.value.value_or(int(VL_CS_ERROR_CODE_FAILED))); },
        &m_answers);
}

void CloudAppManager::initProccess()
{
    const QString host = VLServiceSettings::stringValue(QStringLiteral("fileSyncHost"));
    if (host.isEmpty()) {
        qCWarning(lcCloudEngine) << "no file-sync service is set: the engine is not started";
        return;
    }
    // Set before the worker has run anything, so that a stop() or logout() following at once still
    // queues its engine calls behind this start.
    m_engineStarted = true;
    // Each startApp() comes through here again; the one registration is reused until stop() or
    // logout() resets the id to 0.
    if (!m_authId) {
        VLEngineCallbacks::Handlers handlers;
        handlers.onAuth = [](bool ok) { qCDebug(lcCloudEngine) << "session token:" << ok; };
        m_authId = VLEngineCallbacks::sharedInstance()->registerHandlers(nullptr, std::move(handlers));
    }
    const VLCloudEngine *const table = VLCloudEngine::testing();
    // The UTF-8 copies belong to the lambda, which keeps the constData() pointers below valid for
    // the whole of each engine call.
    engineWorker().post([running = m_engineRunning, host = host.toUtf8(), document = authenticationDocument(),
                            logFile = (m_rootPath + QStringLiteral("/log")).toUtf8(),
                            user = m_userID.toUtf8(), work = m_rootPath.toUtf8(),
                            authContext = VLEngineCallbacks::context(m_authId), table] {
        const VLCloudEngine &engine = table ? *table : VLCloudEngine::real();
        const int started = engine.start(host.constData());
        qCDebug(lcCloudEngine) << "start:" << started;
        // A second start is refused as already started; the engine runs either way.
        if (started == 0 || started == VL_CS_ERROR_CODE_ALREADY_STARTED)
            running->store(true);
        qCDebug(lcCloudEngine) << "log file:" << engine.setLogFile(kLogEverything, logFile.constData());
        const int login = engine.userLogin(user.constData(), document.constData(), user.constData(),
            user.constData(), kPlatform, work.constData(), VLEngineCallbacks::authTrampoline, authContext);
        qCDebug(lcCloudEngine) << "login:" << login;
    });
}

void CloudAppManager::startApp(CloudApp *app)
{
    // Goes first so that the engine's start is queued ahead of any call app->start() makes through
    // callEngine().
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
    // Goes through callEngine(), so an engine that refused the start is not asked to stop.
    callEngine([](const VLCloudEngine &engine) {
        const int stopped = engine.stop();
        qCDebug(lcCloudEngine) << "stop:" << stopped;
        return stopped;
    });
    m_engineStarted = false;
}

void CloudAppManager::logout()
{
    const QByteArray user = m_userID.toUtf8();
    for (const StartedApp &entry : std::as_const(m_apps)) {
        // What the clean and the stop answer the pending tasks (-37, -12, -34) reaches nobody.
        entry.app->clearCloudTasks();
        if (m_engineStarted) {
            // With two entries the worker's order is clean, clean, then logout and stop together,
            // so no clean runs after the sign-out.
            callEngine([user, name = entry.name](const VLCloudEngine &engine) {
                const int cleaned = engine.appClean(user.constData(), name.toUtf8().constData());
                qCDebug(lcCloudEngine) << "clean" << name << ":" << cleaned;
                return cleaned;
            });
        }
    }
    VLEngineCallbacks::releaseIfAlive(m_authId);
    m_authId = 0;
    if (!m_engineStarted)
        return;
    // The logout's code is only logged: the stop follows whatever it was.
    callEngine([user](const VLCloudEngine &engine) {
        qCDebug(lcCloudEngine) << "logout:" << engine.userLogout(user.constData());
        const int stopped = engine.stop();
        qCDebug(lcCloudEngine) << "stop:" << stopped;
        return stopped;
    });
    // A repeated logout() or a later stop() now returns before queuing another stop.
    m_engineStarted = false;
}

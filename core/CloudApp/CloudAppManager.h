#pragma once

#include "core/CloudApp/VLEngineCallbacks.h"

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcCloudEngine)

class CloudApp;
class VLWorker;
struct VLCloudEngine;

// The engine sign-in of one signed-in user: starts the engine at the service the setting
// "fileSyncHost" names, sets its log file, signs the user in with an authentication document,
// starts the user's cloud apps, and at sign-out cleans them, signs out and stops the engine. Made
// for one user and released after logout(), never reused for another.
//
// With "fileSyncHost" empty nothing is started: engineStarted() stays false and the apps answer
// every request with VL_CS_ERROR_CODE_NOT_STARTED on a later turn.
//
// Every engine call goes through the engine's worker (engineWorker()), in the order it was made,
// so that none holds the main thread while the engine thread is busy: the start-up pass, the
// apps' requests and listings, the sign-out and the stop return at once, and an answer comes back
// to the main thread on a later turn. The blocking engine calls' results are logged by code only:
// the authentication document holds the user's key. Main thread only.
class CloudAppManager {
public:
    // One engine app started through this manager: the object and the name it was started under
    // (one object may serve two names).
    struct StartedApp {
        std::shared_ptr<CloudApp> app;
        QString name;
    };

    // Copies the texts; calls nothing in the engine. deviceID is the raw device id; rootPath the
    // engine work folder of this user and device.
    CloudAppManager(const QString &userID, const QString &userKey, const QString &deviceID,
        const QString &appName, const QString &rootPath);
    ~CloudAppManager();
    CloudAppManager(const CloudAppManager &) = delete;
    CloudAppManager &operator=(const CloudAppManager &) = delete;

    // One start-up pass: start, log file at rootPath/log, login with the work folder rootPath, all
    // queued. Repeating it is harmless: the engine refuses the second start and the login of the
    // same user only refreshes its document.
    void initProccess();
    // initProccess(), then app->start().
    void startApp(CloudApp *app);
    // Drops every started app's pending tasks unanswered, cleans each started app once per entry
    // in start order, signs the user out and stops the engine.
    void logout();
    // Quit: drops every started app's pending tasks unanswered and stops the engine, nothing
    // more; the user stays signed in to it and the partial transfers stay for a later continue.
    void stop();
    // Whether the engine was started for this manager and not stopped since (counted as started
    // from the moment its start is queued; a start the engine refuses makes the queued calls
    // answer VL_CS_ERROR_CODE_NOT_STARTED).
    bool engineStarted() const { return m_engineStarted; }

    // An engine call of this session, queued behind every call made before it. answer, when given,
    // gets the call's code on the main thread on a later turn, while this manager lives. A call
    // queued after the engine refused to start answers VL_CS_ERROR_CODE_NOT_STARTED without calling
    // it; one that throws is logged and answers VL_CS_ERROR_CODE_FAILED. Its captures must be
    // values: the call runs on the worker's thread, maybe after this manager went.
    using EngineCall = std::function<int(const VLCloudEngine &engine)>;
    void callEngine(EngineCall call, std::function<void(int code)> answer = {});

    // The one thread on which the engine is called: its calls wait until the engine thread takes
    // them, which behind a busy disk can be seconds. Each call runs with the engine table that was
    // current when it was queued (the library's is loaded on this thread on first use, never on the
    // caller's). At the quit it is quit by the facade, once the engine's stop is queued: the quit
    // waits up to kEngineQuitBoundMs for the calls before it and the stop; past that, the call
    // under way runs on inside the engine while the process ends (logged).
    static VLWorker &engineWorker();
    static constexpr int kEngineQuitBoundMs = 10000;

    QString userID() const { return m_userID; }
    QString userKey() const { return m_userKey; }
    QString deviceID() const { return m_deviceID; }
    void setDeviceID(const QString &deviceID) { m_deviceID = deviceID; }
    const QList<StartedApp> &apps() const { return m_apps; }
    void setApps(const QList<StartedApp> &apps) { m_apps = apps; }
    QString appName() const { return m_appName; }
    void setAppName(const QString &appName) { m_appName = appName; }
    QString rootPath() const { return m_rootPath; }
    void setRootPath(const QString &rootPath) { m_rootPath = rootPath; }

    // The authentication document: {"app", "user_id", "device" (the formatted device id), "key"}.
    QByteArray authenticationDocument() const;

private:
    QString m_userID;
    QString m_userKey;
    QString m_deviceID;
    QString m_appName;
    QString m_rootPath;
    QList<StartedApp> m_apps;
    VLEngineCallbacks::Id m_authId = 0;
    bool m_engineStarted = false;
    // Whether the engine took this manager's start: written and read on the engine's worker.
    std::shared_ptr<std::atomic<bool>> m_engineRunning = std::make_shared<std::atomic<bool>>(false);
    // The context of the answers: none comes once the manager is gone.
    QObject m_answers;
};

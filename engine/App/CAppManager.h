// The signed-in engine user: identity, credentials for the session token, the auth callback, the
// conf database holding the stored token, and the table of the user's open apps. Created by the
// login command, deleted by logout, by a login as another user, and when the engine stops (which
// closes every app). Engine thread only.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "App/CAppNode.h"
#include "DB/CUserDBOPeration.h"
#include "vl_cs.h"

class CAppManager {
public:
    // What the main loop waits for when no app timer is due: no app is open.
    static constexpr int kNoAppWaitSecs = 1800000;
    // Largest stored token the login takes.
    static constexpr unsigned kMaxTokenLength = 256;

    // Creates the work folder (0700: it holds the user's token and caches) when it is missing.
    CAppManager(const std::string &workDir, const std::string &userId, const std::string &auth,
        const std::string &des, const std::string &plat);
    // Closes every app, then the conf database.
    ~CAppManager();
    CAppManager(const CAppManager &) = delete;
    CAppManager &operator=(const CAppManager &) = delete;

    const std::string &UserId() const { return m_strUserId; }
    const std::string &WorkDir() const { return m_strWorkDir; }
    const std::string &Auth() const { return m_strAuth; }
    const std::string &Des() const { return m_strDes; }
    const std::string &Plat() const { return m_strPlat; }
    void SetAuth(const std::string &auth) { m_strAuth = auth; }
    void SetAuthCallback(vl_cs_auth_cb callback, void *context);
    // Tells the host how a token request went (the user id cut to 127 characters).
    void NotifyAuth(bool ok);

    // Reads the stored session token (raw bytes) into Token(): true when a non-empty one fits
    // kMaxTokenLength.
    bool getToken();
    // Stores the session token's raw bytes with the client description.
    int setToken(const std::string &token);
    const std::string &Token() const { return m_strToken; }
    bool HasToken() const { return m_bHasToken; }
    void SetHasToken(bool hasToken) { m_bHasToken = hasToken; }

    // Opens an app (an app already open is returned as it is, its new attributes unused). None
    // when the app name cannot name a folder of its own below the work folder.
    CAppNode *InitApp(const std::string &app, const SAppAtrribute &attribute);
    CAppNode *GetAppNode(const std::string &app);
    void CleanApp(const std::string &app);

    // Every app's timer pass, in app-name order.
    void TimerCall();
    // True while an app has a request in flight or more log pages due at once.
    bool DoOnTheWay() const;
    // Milliseconds until the next app timer is due (kNoAppWaitSecs without apps); saves every
    // app's snapshot on the way, since the engine is about to wait.
    int64_t GetNextCallMs();
    // While the engine is busy: milliseconds until some app's timer has work (0: now).
    int64_t NextDueMs();
    // Saves and drops every app's snapshot (the engine stops).
    void ReleaseSnapshot();

private:
    std::string m_strWorkDir;
    std::string m_strUserId;
    std::string m_strAuth;
    std::string m_strDes;
    std::string m_strPlat;
    vl_cs_auth_cb m_pAuthCallback = nullptr;
    void *m_pAuthContext = nullptr;
    CUserDBOPeration m_userDB;
    std::string m_strToken;
    bool m_bHasToken = false;
    // After the conf database: the apps close first.
    std::map<std::string, std::unique_ptr<CAppNode>> m_apps;
};

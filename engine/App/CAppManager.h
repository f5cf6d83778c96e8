// The signed-in engine user: identity, credentials for the session token, the auth callback, and
// the conf database holding the stored token. Created by the login command, deleted by logout,
// by a login as another user, and when the engine stops. Engine thread only.
#pragma once

#include <string>

#include "DB/CUserDBOPeration.h"
#include "vl_cs.h"

class CAppManager {
public:
    // What the main loop waits for when no app timer is due: no app is open.
    static const int kNoAppWaitSecs = 1800000;
    // Largest stored token the login takes.
    static const unsigned kMaxTokenLength = 256;

    // Creates the work folder (0700: it holds the user's token and caches) when it is missing.
    CAppManager(const std::string &workDir, const std::string &userId, const std::string &auth,
        const std::string &des, const std::string &plat);
    CAppManager(const CAppManager &) = delete;
    CAppManager &operator=(const CAppManager &) = delete;

    const std::string &UserId() const { return m_strUserId; }
    const std::string &WorkDir() const { return m_strWorkDir; }
    const std::string &Auth() const { return m_strAuth; }
    const std::string &Des() const { return m_strDes; }
    const std::string &Plat() const { return m_strPlat; }
    void SetAuth(const std::string &auth) { m_strAuth = auth; }
    void SetAuthCallback(vl_cs_auth_cb callback, void *context);

    // Reads the stored session token into Token(): true when a non-empty one fits kMaxTokenLength.
    bool getToken();
    // Stores the session token with the client description.
    int setToken(const std::string &token);
    const std::string &Token() const { return m_strToken; }
    bool HasToken() const { return m_bHasToken; }
    void SetHasToken(bool hasToken) { m_bHasToken = hasToken; }

    // Seconds until the next app timer is due.
    int GetNextCallSecs() const { return kNoAppWaitSecs; }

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
};

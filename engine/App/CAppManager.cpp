#include "App/CAppManager.h"

#include <sys/stat.h>

#include "Utils/utils.h"

CAppManager::CAppManager(const std::string &workDir, const std::string &userId, const std::string &auth,
    const std::string &des, const std::string &plat)
    : m_strWorkDir(workDir)
    , m_strUserId(userId)
    , m_strAuth(auth)
    , m_strDes(des)
    , m_strPlat(plat)
    , m_userDB(workDir, userId)
{
    struct stat st { };
    if (stat(workDir.c_str(), &st) != 0)
        wchar_mkdir(workDir, true, 0700);
}

void CAppManager::SetAuthCallback(vl_cs_auth_cb callback, void *context)
{
    m_pAuthCallback = callback;
    m_pAuthContext = context;
}

bool CAppManager::getToken()
{
    // One byte of room more than a token may have: a length still at the capacity afterwards means
    // the stored token was too long (the buffer was left untouched).
    std::string des;
    unsigned char buffer[kMaxTokenLength + 1];
    unsigned int length = sizeof buffer;
    if (m_userDB.getToken(des, buffer, length) != 0 || length == 0 || length > kMaxTokenLength)
        return false;
    m_strToken.assign(reinterpret_cast<const char *>(buffer), length);
    return true;
}

int CAppManager::setToken(const std::string &token)
{
    return m_userDB.setToken(
        m_strDes, reinterpret_cast<const unsigned char *>(token.data()), unsigned(token.size()));
}

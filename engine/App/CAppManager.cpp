/*
 * Keeps one signed-in user's open apps in a map and passes the engine's timer calls on to them.
 * InitApp() checks the name, creates the node and registers its root; from then on the map owns it
 * and callers get plain pointers. Tasks point at app nodes, so closing an app, alone or with the
 * manager, ends the tasks first and destroys the node after. The wait times are the smallest over
 * the open apps, under a fixed upper limit.
 */
#include "App/CAppManager.h"

#include <sys/stat.h>

#include <algorithm>

#include "Task/CTaskManager.h"
#include "Utils/GlobalConfig.h"
#include "Utils/utils.h"

namespace {

// An app name becomes a folder below the work folder: one plain component.
bool usableAppName(const std::string &app)
{
    // Both kinds of slash are refused, so a name such as "a/b" cannot reach a nested folder and
    // ".." cannot leave the work folder.
    return !app.empty() && app != "." && app != ".." && app.find_first_of("/\\") == std::string::npos;
}

} // namespace

CAppManager::CAppManager(const std::string &workDir, const std::string &userId, const std::string &auth,
    const std::string &des, const std::string &plat)
    : m_strWorkDir(workDir)
    , m_strUserId(userId)
    , m_strAuth(auth)
    , m_strDes(des)
    , m_strPlat(plat)
    , m_userDB(workDir, userId)
{
    // Private whether it is made here or was there already.
    struct stat st { };
    if (stat(workDir.c_str(), &st) != 0)
        wchar_mkdir(workDir, true, 0700);
    else if (S_ISDIR(st.st_mode) && (st.st_mode & 077))
        chmod(workDir.c_str(), 0700);
}

CAppManager::~CAppManager()
{
    // No task may outlive the apps it points at: whatever the owner left queued ends here.
    CTaskManager::GetInstance()->Clean(VL_CS_ERROR_CODE_REPLACED, true);
    m_apps.clear();
}

void CAppManager::SetAuthCallback(vl_cs_auth_cb callback, void *context)
{
    m_pAuthCallback = callback;
    m_pAuthContext = context;
}

void CAppManager::NotifyAuth(bool ok)
{
    if (!m_pAuthCallback)
        return;
    char user[128];
    c2w(user, sizeof user, m_strUserId.c_str());
    m_pAuthCallback(user, ok, m_pAuthContext);
}

bool CAppManager::getToken()
{
    // One byte of room more than a token may have: a length still at the capacity afterwards means
    // the stored token was too long (the buffer was left untouched).
    std::string des;
    unsigned char buffer[kMaxTokenLength + 1];
    unsigned int length = sizeof buffer;
    // The buffer has 257 bytes: a token of 256 passes, while a length of 257 is refused like an
    // empty token. Token() keeps its earlier value on every refusal.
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

CAppNode *CAppManager::InitApp(const std::string &app, const SAppAtrribute &attribute)
{
    if (CAppNode *open = GetAppNode(app))
        return open;
    if (!usableAppName(app))
        return nullptr;
    std::string dataFolder = get_fullpath(m_strWorkDir, app);
    if (!change_path_to_inner(dataFolder, false))
        return nullptr;
    // The map takes ownership on the next line; the returned pointer is good until CleanApp() or
    // the manager's destructor.
    CAppNode *node = new CAppNode(m_strUserId, app, dataFolder, attribute);
    m_apps[app].reset(node);
    // The root is read back from the node, because its constructor converts the path it was given
    // to the inner form.
    GlobalConfig::instance()->registerAppRoot(app, node->Root());
    return node;
}

CAppNode *CAppManager::GetAppNode(const std::string &app)
{
    const auto it = m_apps.find(app);
    return it == m_apps.end() ? nullptr : it->second.get();
}

void CAppManager::CleanApp(const std::string &app)
{
    // The tasks end while the node still exists. A name that is not open leaves the task manager
    // alone, and the erase below then does nothing.
    if (m_apps.count(app))
        CTaskManager::GetInstance()->CleanApp(app);
    m_apps.erase(app);
}

void CAppManager::TimerCall()
{
    for (auto &app : m_apps)
        app.second->TimerCall();
}

bool CAppManager::DoOnTheWay() const
{
    return std::any_of(m_apps.begin(), m_apps.end(), [](const auto &app) {
        // The snapshot is null once ReleaseSnapshot() has run, although the app is still in the
        // map.
        CSnapshot *snapshot = app.second->Snapshot();
        return snapshot && snapshot->OnTheWay();
    });
}

int64_t CAppManager::GetNextCallMs()
{
    int64_t ms = int64_t(kNoAppWaitSecs) * 1000;
    for (auto &app : m_apps) {
        ms = std::min(ms, app.second->GetNextCallMs());
        if (CSnapshot *snapshot = app.second->Snapshot())
            snapshot->SaveDB(true);
    }
    return ms;
}

int64_t CAppManager::NextDueMs()
{
    // The same upper limit as in GetNextCallMs(), but without the forced save, since the engine is
    // not about to wait here.
    int64_t ms = int64_t(kNoAppWaitSecs) * 1000;
    for (auto &app : m_apps)
        ms = std::min(ms, app.second->NextDueMs());
    return ms;
}

void CAppManager::ReleaseSnapshot()
{
    for (auto &app : m_apps)
        app.second->ReleaseSnapshot();
}

#include "App/CAppNode.h"

#include <sys/stat.h>

#include <ctime>

#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Task/TaskNode.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

CAppNode::CAppNode(const std::string &userId, const std::string &app, const std::string &dataFolder,
    const SAppAtrribute &attribute)
    : m_strUserId(userId)
    , m_strApp(app)
    , m_strRoot(attribute.root ? attribute.root : "")
    , m_strDataFolder(dataFolder)
    , m_notifyMode(attribute.notify_mode)
    , m_pChange(attribute.change_notify)
    , m_pChangeCtx(attribute.change_ctx)
    , m_pEmpty(attribute.empty_notify)
    , m_pEmptyCtx(attribute.empty_ctx)
    , m_pPatch(attribute.patch_notify)
    , m_pPatchCtx(attribute.patch_ctx)
    , m_bUr(attribute.ur)
    , m_bIr(attribute.ir)
{
    change_path_to_inner(m_strRoot, false);
    wchar_mkdir(m_strRoot, true, 0755);
    // The data folder holds the app's keyed databases: private to the user, also when it was
    // there already.
    if (wchar_mkdir(m_strDataFolder, true, 0700) != 0)
        chmod(m_strDataFolder.c_str(), 0700);
    m_pDB.reset(new DBOperation(m_strDataFolder, m_strUserId, m_strApp));
    m_pSnapshot.reset(new CSnapshot(this));
    m_pSnapshot->LoadDB();
    CleanPartials();
}

CAppNode::~CAppNode()
{
    ReleaseSnapshot();
    m_pDB.reset();
    m_taskCounts.clear();
}

void CAppNode::CleanPartials()
{
    // Links are not followed, emptied folders go, the ".cs" folder itself stays.
    const int64_t limit = int64_t(time(nullptr)) - kPartialMaxAgeSecs;
    wchar_rmdir_recur(get_fullpath(m_strRoot, ".cs"), nullptr, true, limit);
}

vl_cs_empty_notify_cb CAppNode::TakeEmptyCallback(void *&context)
{
    const vl_cs_empty_notify_cb callback = m_pEmpty;
    context = m_pEmptyCtx;
    m_pEmpty = nullptr;
    m_pEmptyCtx = nullptr;
    return callback;
}

vl_cs_change_notify_cb CAppNode::TakeUpdateEndCallback(void *&context)
{
    const vl_cs_change_notify_cb callback = m_pUpdateEnd;
    context = m_pUpdateEndCtx;
    m_pUpdateEnd = nullptr;
    m_pUpdateEndCtx = nullptr;
    return callback;
}

void CAppNode::SetUpdateEndCallback(vl_cs_change_notify_cb callback, void *context)
{
    m_pUpdateEnd = callback;
    m_pUpdateEndCtx = context;
}

bool CAppNode::HasTask(const std::string &path) const
{
    return m_taskCounts.count(path) != 0;
}

void CAppNode::InsertTask(const std::string &path)
{
    ++m_taskCounts[path];
}

void CAppNode::DeleteTask(const std::string &path)
{
    const auto it = m_taskCounts.find(path);
    if (it != m_taskCounts.end() && --it->second <= 0)
        m_taskCounts.erase(it);
}

void CAppNode::TimerCall()
{
    if (!m_pSnapshot)
        return;
    m_pSnapshot->RequestSnapshot();
    m_pSnapshot->RequestRevLog(false);
    m_pSnapshot->AddNotify();
    m_pSnapshot->SaveDB(false);
}

int64_t CAppNode::GetNextCallMs()
{
    return m_pSnapshot ? m_pSnapshot->GetNextRevMs() : int64_t(m_uBaseInterval);
}

int64_t CAppNode::NextDueMs()
{
    return m_pSnapshot ? m_pSnapshot->NextDueMs() : int64_t(m_uBaseInterval);
}

void CAppNode::ReleaseSnapshot()
{
    if (!m_pSnapshot)
        return;
    // Forced: an unforced save within a second of the last one would drop what came since.
    m_pSnapshot->SaveDB(true);
    m_pSnapshot.reset();
}

void CAppNode::PushAutoPull(std::unique_ptr<TaskNode> node)
{
    node->_manual = false;
    node->_op = TaskNode::PullAdd;
    node->_kind = TaskNode::GetDataCode;
    ITask *task = CTaskManager::CreateTask(node.get());
    if (!task)
        return;
    node.release();
    CTaskManager::GetInstance()->QueueAutomatic(task);
}

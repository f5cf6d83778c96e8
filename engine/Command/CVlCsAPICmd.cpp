/*
 * Carries one API call from the calling thread to the engine thread and its result back. Run()
 * waits on the notifier while Handle() picks a handler by type, and the outcome goes into
 * m_iResult. A transfer only prepares a task in m_pPendingTask, which Handle() queues after the
 * handler has finished; a blocking transfer also leaves the release of the caller to that task.
 * For the other commands Handle() releases the caller itself. Handlers reach the user and the apps
 * through the manager slot of the engine, which login fills and logout empties.
 */
#include "Command/CVlCsAPICmd.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "App/CAppManager.h"
#include "HttpClient/CHttpClientManager.h"
#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/base64.h"
#include "Utils/utils.h"

CVlCsAPICmd::CVlCsAPICmd(int type)
    : m_pNotify(new CVlCsTaskNotify())
    , m_iType(type)
{ }

CVlCsAPICmd::~CVlCsAPICmd() = default;

int CVlCsAPICmd::Run()
{
    // A false from Wait() is reported as a stopped engine, and the return callback is then called
    // from inside Run().
    if (!m_pNotify->Wait(this)) {
        m_iResult = VL_CS_ERROR_CODE_STOPPED;
        OnReturn(false);
    }
    return m_iResult;
}

int CVlCsAPICmd::Handle(CAppManager **appManagerSlot)
{
    m_ppAppManager = appManagerSlot;
    // Nothing may unwind out of the engine thread: a failure becomes the command's result.
    try {
        Dispatch();
    } catch (const std::bad_alloc &) {
        m_iResult = VL_CS_ERROR_CODE_NO_MEMORY;
    } catch (...) {
        m_iResult = VL_CS_ERROR_CODE_FAILED;
    }
    // The task is queued last: one that holds its caller may end (and release it) at once, and
    // the command must not be touched after its caller was released.
    ITask *pending = m_pPendingTask;
    m_pPendingTask = nullptr;
    const bool held = m_bHeldByTask;
    // Everything needed below is copied into locals, so no member is read after QueueManual().
    // Without a held task the caller is still waiting and the notifier is alive; with one it may
    // already be gone and is not touched.
    CVlCsTaskNotify *notify = m_pNotify.get();
    if (pending) {
        try {
            CTaskManager::GetInstance()->QueueManual(pending);
        } catch (...) {
            GlobalLogger::instance()->error("a task could not be queued\n");
        }
    }
    // A held caller is released by its task. A signal here would let it read the result and the
    // received data before the transfer has ended.
    if (!held)
        notify->Signal();
    return 0;
}

void CVlCsAPICmd::Abandon()
{
    m_iResult = VL_CS_ERROR_CODE_STOPPED;
    OnReturn(false);
    // The signal comes last, after the result and the callback, because the released caller may
    // destroy the command at once.
    m_pNotify->Signal();
}

void CVlCsAPICmd::Dispatch()
{
    switch (m_iType) {
    case UserLogin:
        Handle_User_Login();
        break;
    case UserLogout:
        Handle_User_Logout();
        break;
    case AppInit:
        Handle_App_Init();
        break;
    case AppClean:
        Handle_App_Clean();
        break;
    case PutData:
    case GetData:
    case PutFile:
    case GetFile:
    case PutDataBlocking:
    case GetDataBlocking:
    case PutFileBlocking:
    case GetFileBlocking:
    case DelDirectory:
    case DelFile:
        Handle_Transfer();
        break;
    case Ls:
        Handle_Ls();
        break;
    case AppUpdate:
        Handle_AppUpdate();
        break;
    case PauseTask:
        Handle_CancelTask(true);
        break;
    case CancelTask:
        Handle_CancelTask(false);
        break;
    case StartSync:
        Handle_StartSync();
        break;
    case StopSync:
        Handle_StopSync();
        break;
    case SetSync:
        Handle_SetSync();
        break;
    case Proxy:
        Handle_Proxy();
        break;
    case AppRevInterval:
        Handle_AppRevInterval();
        break;
    case SyncAtRest:
        Handle_SyncAtRest();
        break;
    default:
        break; // wake-up, stop and unknown codes only release the caller
    }
}

void CVlCsAPICmd::OnReturn(bool)
{
    if (!m_pReturnCallback)
        return;
    char user[128];
    char app[128];
    c2w(user, sizeof user, m_strUserId.c_str());
    c2w(app, sizeof app, m_strApp.c_str());
    // The host gets the path as it passed it in, not the inner form the handlers work with.
    m_pReturnCallback(user, app, m_strPath.c_str(), m_iResult, m_pReturnContext, nullptr, 0);
}

CAppNode *CVlCsAPICmd::getNodeApp(const std::string &app)
{
    // Two cases end here: Handle() has not set the slot yet, or the slot is empty because no user
    // is signed in.
    if (!m_ppAppManager || !*m_ppAppManager) {
        GlobalLogger::instance()->debug("GetNodeApp Error,AppManager is NULL\n");
        return nullptr;
    }
    return (*m_ppAppManager)->GetAppNode(app);
}

bool CVlCsAPICmd::IsSignedInUser() const
{
    return m_ppAppManager && *m_ppAppManager && (*m_ppAppManager)->UserId() == m_strUserId;
}

void CVlCsAPICmd::Refuse(int code)
{
    // The result is set first because OnReturn() passes m_iResult to the host. A refused transfer
    // has no task that could report later, so the callback is called here.
    m_iResult = code;
    OnReturn(false);
}

void CVlCsAPICmd::Handle_User_Login()
{
    // A reference to the engine's own slot, so the assignments below change the signed-in user for
    // the whole engine.
    CAppManager *&manager = *m_ppAppManager;
    if (manager && manager->UserId() == m_strUserId) {
        // The same user again: only the credentials change; apps, tasks and token stay.
        manager->SetAuth(m_strAuth);
        m_iResult = 0;
        return;
    }
    // Another user: the old user's apps close before anything of the new user opens, and no
    // request of the old user (a token request included) survives.
    delete manager;
    // Emptied at once: the steps below can throw, Handle() catches that, and the slot would
    // otherwise keep pointing at the deleted manager.
    manager = nullptr;
    CHttpClientManager *http = CHttpClientManager::GetInstance();
    http->Clean();
    http->Init();
    // The work folder's settings are loaded before the new manager opens its database and any app.
    GlobalConfig::instance()->loadWorkFolderConfig(m_strWorkDir);
    manager = new CAppManager(m_strWorkDir, m_strUserId, m_strAuth, m_strDes, std::to_string(m_iPlat));
    manager->SetAuthCallback(m_pAuthCallback, m_pAuthContext);
    if (manager->getToken()) {
        const std::string &token = manager->Token();
        // The database holds the token as raw bytes, while the HTTP side is given it as base64
        // text. Without a stored token the login still succeeds and HasToken() stays false.
        http->SetToken(
            base64_encode_b2s(reinterpret_cast<const unsigned char *>(token.data()), token.size()), m_strDes);
        manager->SetHasToken(true);
    }
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_User_Logout()
{
    // A logout for a user other than the signed-in one is refused and leaves the current session
    // as it is.
    if (!IsSignedInUser()) {
        m_iResult = VL_CS_ERROR_CODE_INVALID_ARG;
        return;
    }
    // Deleting the manager ends the queued tasks and closes the apps, and the HTTP client is
    // cleaned only after that.
    delete *m_ppAppManager;
    *m_ppAppManager = nullptr;
    CHttpClientManager::GetInstance()->Clean();
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_App_Init()
{
    if (!IsSignedInUser()) {
        m_iResult = VL_CS_ERROR_CODE_INVALID_ARG;
        return;
    }
    (*m_ppAppManager)->InitApp(m_strApp, *m_pAttribute);
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_App_Clean()
{
    if (!IsSignedInUser()) {
        m_iResult = VL_CS_ERROR_CODE_INVALID_ARG;
        return;
    }
    (*m_ppAppManager)->CleanApp(m_strApp);
    m_iResult = 0;
}

CAppNode *CVlCsAPICmd::CheckedApp(bool reportToCallback)
{
    CAppNode *app = getNodeApp(m_strApp);
    int refusal = 0;
    // The app is looked up in whichever user's table is open, so finding it does not prove that
    // the caller is that user; the second test does. When both tests would fail, the missing app
    // is what gets reported.
    if (!app || !app->Snapshot())
        refusal = VL_CS_ERROR_CODE_UNINIT_APP;
    else if (!IsSignedInUser())
        refusal = VL_CS_ERROR_CODE_INVALID_ARG;
    if (!refusal)
        return app;
    // Transfers want the refusal in their return callback too; the other handlers only set the
    // result.
    if (reportToCallback)
        Refuse(refusal);
    else
        m_iResult = refusal;
    return nullptr;
}

uint32_t CVlCsAPICmd::TaskCode(int type)
{
    // The blocking and non-blocking forms give the same code, since they differ only in who
    // releases the caller. Types that are no transfer give 0.
    switch (type) {
    case PutData:
    case PutDataBlocking:
        return TaskNode::PutDataCode;
    case GetData:
    case GetDataBlocking:
        return TaskNode::GetDataCode;
    case PutFile:
    case PutFileBlocking:
        return TaskNode::PutFileCode;
    case GetFile:
    case GetFileBlocking:
        return TaskNode::GetFileCode;
    case DelDirectory:
        return TaskNode::DelDirCode;
    case DelFile:
        return TaskNode::DelFileCode;
    default:
        return 0;
    }
}

// Checks the request, builds a record, turns it into a task and leaves that in m_pPendingTask for
// Handle() to queue. Each refusal on the way goes through Refuse() and returns before anything is
// counted or queued, so a refused call leaves no trace in the app.
void CVlCsAPICmd::Handle_Transfer()
{
    CAppNode *app = CheckedApp(true);
    if (!app)
        return;
    std::string inner = m_strPath;
    if (!change_path_to_inner(inner, true)) {
        Refuse(VL_CS_ERROR_CODE_INVALID_PATH);
        return;
    }
    // HasTask() covers the host's pending calls counted by InsertTask(), not transfers started by
    // sync. With m_bReplace a second call for the same path goes through.
    if (app->HasTask(inner) && !m_bReplace) {
        Refuse(VL_CS_ERROR_CODE_TASK_EXISTS);
        return;
    }
    const uint32_t code = TaskCode(m_iType);
    const bool upload = code == TaskNode::PutDataCode || code == TaskNode::PutFileCode;
    FileBasicMeta meta;
    if (code == TaskNode::PutDataCode) {
        meta.size = m_uDataLen;
        meta.mtime = uint64_t(time(nullptr));
        // A trailing slash makes the upload a folder: "docs/" gets Directory and "docs/a.txt" gets
        // RegularFile.
        meta.flags = inner.back() == '/' ? FileBasicMeta::Directory : FileBasicMeta::RegularFile;
    } else if (code == TaskNode::PutFileCode) {
        // Only a regular file can be uploaded: opening a FIFO or a device would hang the engine.
        if (fileInfo(m_strPutSrc, meta) != 0 || !(meta.flags & FileBasicMeta::RegularFile)) {
            Refuse(VL_CS_ERROR_CODE_FILE_NOT_EXIST);
            return;
        }
    }
    // Stays 0 for downloads, for deletions and for an upload whose path the snapshot does not
    // know.
    uint32_t baseRevision = 0;
    if (upload) {
        if (const SnapshotNode *known = app->Snapshot()->Find(inner)) {
            // Conflict mode 2 refuses an upload over a known path unless that entry is marked as
            // changed here; the other modes go on with the known revision as their base.
            if (m_iConflictMode == 2 && !(known->state & SnapshotNode::ChangedHere)) {
                Refuse(VL_CS_ERROR_CODE_CONFLICT);
                return;
            }
            baseRevision = known->revision;
        }
    }
    std::unique_ptr<TaskNode> node(new TaskNode(app, code, inner, meta, nullptr, baseRevision));
    node->_on_return = m_pReturnCallback;
    node->_return_ctx = m_pReturnContext;
    node->_on_progress = m_pProgressCallback;
    node->_progress_ctx = m_pProgressContext;
    node->_manual = true;
    node->_conflict = m_iConflictMode;
    node->_force = m_bForce;
    node->_cloud_path = inner;
    node->_local_src = m_strPutSrc;
    node->_local_dst = m_strGetDst;
    // The bytes are copied because a non-blocking caller is released before the upload runs and
    // may then free its buffer.
    if (code == TaskNode::PutDataCode && m_uDataLen) {
        // Caught here and not left to Handle(), which would set the result but not call the return
        // callback.
        try {
            const unsigned char *bytes = static_cast<const unsigned char *>(m_pData);
            node->_data.assign(bytes, bytes + m_uDataLen);
        } catch (const std::bad_alloc &) {
            Refuse(VL_CS_ERROR_CODE_NO_MEMORY);
            return;
        }
    }
    ITask *task = CTaskManager::CreateTask(node.get());
    // Until node.release() below the record is still owned here, so this refusal frees it.
    if (!task) {
        Refuse(VL_CS_ERROR_CODE_FAILED);
        return;
    }
    node.release();
    if (IsBlocking(m_iType)) {
        // The local pointer was given up above, so the record is reached through its task.
        TaskNode *record = task->Node();
        // These pointers lead into this command. They stay valid because the caller, and with it
        // the command, is held until the task signals the notifier.
        record->_blocking = m_pNotify.get();
        record->_blocking_result = &m_iResult;
        if (m_iType == GetDataBlocking) {
            record->_pdata = &m_pRecvData;
            record->_plen = &m_uRecvLen;
        }
        m_bHeldByTask = true;
    }
    // Set before the task is queued, so that a blocking task, which writes through
    // _blocking_result, cannot have its result overwritten here.
    m_iResult = 0;
    // Counted before Handle() queues the task, so the path is already known as pending when the
    // task starts.
    app->InsertTask(inner);
    m_pPendingTask = task;
}

void CVlCsAPICmd::Handle_Ls()
{
    if (CAppNode *app = CheckedApp(false))
        BuildListing(app->Snapshot()->ServerMap(), m_pEntries, m_iEntryCount);
}

void CVlCsAPICmd::Handle_AppUpdate()
{
    CAppNode *app = CheckedApp(false);
    if (!app)
        return;
    // Registered before the request goes out, so the end of that update finds the callback. It
    // replaces one that is still waiting.
    app->SetUpdateEndCallback(m_pUpdateEndCallback, m_pUpdateEndContext);
    app->Snapshot()->RequestRevLog(true);
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_CancelTask(bool pause)
{
    CAppNode *app = CheckedApp(false);
    if (!app)
        return;
    std::string inner = m_strPath;
    if (!change_path_to_inner(inner, true)) {
        m_iResult = VL_CS_ERROR_CODE_INVALID_PATH;
        return;
    }
    // Pausing needs a pending call, but cancelling does not: partial downloads can remain after
    // their task has ended, and a cancel must still be able to remove them.
    if (pause && !app->HasTask(inner)) {
        m_iResult = VL_CS_ERROR_CODE_NO_TASK;
        return;
    }
    // Both keep the partial downloads as the tasks end; a cancel removes them below.
    CTaskManager::GetInstance()->CancelTasks(app->AppName() + "/" + inner, true, true);
    // A cancel also removes the path's partial downloads, whatever their age.
    if (!pause)
        wchar_rmdir_recur(get_fullpath(app->Root(), ".cs"), hash64_hex(inner).c_str(), false, -1);
    m_iResult = 0;
}

void CVlCsAPICmd::BuildListing(const SnapshotMap &server, _vl_cs_file_entry *&entries, int &count)
{
    // One byte is kept for the terminator. sizeof does not evaluate its operand, so entries need
    // not point anywhere yet.
    const size_t maxPath = sizeof(entries->path) - 1;
    // The entries are collected first so that the array can be allocated at its exact size. The
    // pointers stay good because the map is not changed in between.
    std::vector<const SnapshotMap::value_type *> listed;
    for (const auto &entry : server) {
        if (!(entry.second.state & SnapshotNode::Present))
            continue;
        if (entry.first.size() > maxPath) {
            GlobalLogger::instance()->debug(
                "ls: path longer than %zu left out: %s\n", maxPath, entry.first.c_str());
            continue;
        }
        listed.push_back(&entry);
    }
    entries = nullptr;
    count = int(listed.size());
    // An empty listing is no error: the host gets a null array and a count of 0.
    if (listed.empty())
        return;
    // The zeroed memory also supplies the terminator of each path, which the memcpy below does not
    // write.
    entries = static_cast<_vl_cs_file_entry *>(calloc(listed.size(), sizeof(_vl_cs_file_entry)));
    // Handle() turns this into the out-of-memory result.
    if (!entries)
        throw std::bad_alloc();
    for (size_t i = 0; i < listed.size(); ++i) {
        const SnapshotNode &node = listed[i]->second;
        _vl_cs_file_entry &e = entries[i];
        memcpy(e.path, listed[i]->first.data(), listed[i]->first.size());
        e.is_dir = (node.meta.flags & FileBasicMeta::Directory) != 0;
        // Entries that are not Present were skipped above, so no deleted one gets this far.
        e.is_deleted = false;
        e.size = node.meta.size;
        e.mtime = node.meta.mtime;
        e.rev_time = node.rev_time;
    }
}

void CVlCsAPICmd::Handle_StartSync()
{
    CAppNode *app = CheckedApp(false);
    if (!app)
        return;
    // Checked before StartSync(), so a refused app gets no scanner and no watcher.
    if (app->NotifyMode() == VL_CS_NOTIFY_AUTO_PULL) {
        m_iResult = VL_CS_ERROR_CODE_SYNC_MODE;
        return;
    }
    app->StartSync(!m_bNoWatch);
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_StopSync()
{
    if (CAppNode *app = CheckedApp(false)) {
        app->StopSync();
        m_iResult = 0;
    }
}

void CVlCsAPICmd::Handle_SetSync()
{
    m_iResult = IsSignedInUser() ? 0 : VL_CS_ERROR_CODE_INVALID_ARG;
}

void CVlCsAPICmd::Handle_Proxy()
{
    // The proxy belongs to the shared HTTP client, so this works without a signed-in user or an
    // open app.
    CHttpClientManager::GetInstance()->setProxy(
        m_iProxyType, m_strProxyHost, m_uProxyPort, m_strProxyUser, m_strProxyPassword, m_bProxyFlag);
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_AppRevInterval()
{
    CAppNode *app = CheckedApp(false);
    if (!app)
        return;
    // No interval, or one past what the millisecond clock can wait: refused, the old one stays.
    if (m_iRevInterval <= 0 || uint32_t(m_iRevInterval) > UINT32_MAX / 2000u) {
        m_iResult = VL_CS_ERROR_CODE_INVALID_ARG;
        return;
    }
    // UINT32_MAX / 2000 is 2147483, so the longest interval accepted gives 2147483000 ms. That is
    // just below 2^31, where signed differences of the 32-bit clock would turn negative.
    app->SetBaseInterval(uint32_t(m_iRevInterval) * 1000u);
    m_iResult = 0;
}

void CVlCsAPICmd::Handle_SyncAtRest()
{
    // The answer shares m_iResult with the error codes: 1 at rest, 0 busy, and a refusal by
    // CheckedApp() leaves its own code there.
    if (CAppNode *app = CheckedApp(false))
        m_iResult = app->SyncAtRest() ? 1 : 0;
}

/*
 * Runs one open app from a timer. Each pass of TimerCall() first scans the local root when folder
 * sync is on, then lets the snapshot make its requests, hand over tasks, notify and save. Records
 * from scans and from the snapshot both go through Queue() into the shared task manager.
 * StartSync() creates the scanner and the change collector that SyncTimer() needs and StopSync()
 * removes them, while GetNextCallMs() and NextDueMs() say how long the engine may wait. After
 * ReleaseSnapshot() a timer pass does nothing.
 */
#include "App/CAppNode.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <set>

#include "HttpClient/CHttpClientManager.h"
#include "Scan/PathDelta.h"
#include "Scan/ScanSystem.h"
#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Task/TaskNode.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

CAppNode::QueueObserver CAppNode::s_observer = nullptr;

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
    // A missing root is made private like the rest of what the engine writes; an existing one is
    // the host's and keeps its mode.
    wchar_mkdir(m_strRoot, true, 0700);
    // The data folder holds the app's keyed databases: private to the user, also when it was
    // there already.
    if (wchar_mkdir(m_strDataFolder, true, 0700) != 0)
        chmod(m_strDataFolder.c_str(), 0700);
    // The order matters from here on: the database needs its folder, and the snapshot gets this
    // node while loading, so the callbacks, the root and the database must be in place before
    // LoadDB().
    m_pDB.reset(new DBOperation(m_strDataFolder, m_strUserId, m_strApp));
    m_pSnapshot.reset(new CSnapshot(this));
    m_pSnapshot->LoadDB();
    CleanPartials();
}

CAppNode::~CAppNode()
{
    // StopSync() commits the hash cache through m_pDB and the snapshot is saved after it, so the
    // database is closed after both.
    StopSync();
    ReleaseSnapshot();
    m_pDB.reset();
    m_taskCounts.clear();
}

void CAppNode::CleanPartials()
{
    // Links are not followed, emptied folders go, the ".cs" folder itself stays.
    const int64_t limit = int64_t(time(nullptr)) - kPartialMaxAgeSecs;
    // The synced root's marker is no partial download: it stays whatever its age.
    const bool marked = ScanSystem::hasMarker(m_strRoot);
    wchar_rmdir_recur(get_fullpath(m_strRoot, ".cs"), nullptr, true, limit);
    if (marked)
        ScanSystem::writeMarker(m_strRoot);
}

vl_cs_empty_notify_cb CAppNode::TakeEmptyCallback(void *&context)
{
    // The registration is cleared before the caller can use the callback, so nothing reached from
    // inside that call can fire it a second time.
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
    // A count and not a flag, because a replacing call can add a path that is still pending: after
    // two inserts and one delete the count is 1 and HasTask() still holds.
    ++m_taskCounts[path];
}

void CAppNode::DeleteTask(const std::string &path)
{
    const auto it = m_taskCounts.find(path);
    // Deleting a path that was not counted is harmless. An entry goes when its count reaches 0,
    // since HasTask() looks at the presence of the key alone.
    if (it != m_taskCounts.end() && --it->second <= 0)
        m_taskCounts.erase(it);
}

void CAppNode::StartSync(bool watch)
{
    // A second start changes nothing, so a different watch argument takes effect only after
    // StopSync().
    if (m_bLocalSync)
        return;
    m_bLocalSync = true;
    m_bFullScanDue = true;
    m_bComparePending = true;
    m_pScan.reset(new ScanSystem(this));
    // The callback wakes the HTTP client manager, so that a reported change need not wait for the
    // engine's current wait to end.
    m_pDelta.reset(new PathDelta(
        m_strRoot, [] { CHttpClientManager::GetInstance()->Wakeup(); }, watch));
    m_uLastCommit = CTimeThread::currentTime();
    // The first pass runs at once; with m_bFullScanDue set it begins with a full scan.
    TimerCall();
}

void CAppNode::StopSync()
{
    if (!m_bLocalSync)
        return;
    m_bLocalSync = false;
    m_bFullScanDue = false;
    m_bComparePending = false;
    // The change collector goes before the scanner, the same order in which the destructor would
    // drop the two members.
    m_pDelta.reset();
    m_pScan.reset();
    if (m_pDB)
        m_pDB->commitMeta();
}

bool CAppNode::SyncAtRest() const
{
    if (!m_bLocalSync || !m_pScan || !m_pDelta || !m_pSnapshot)
        return false;
    // A negative due time from the change collector means that no path is waiting there; 0 or more
    // means work to come.
    return !m_bFullScanDue && m_pDelta->nextDueMs() < 0 && m_pScan->settling().empty() && !m_bComparePending
        && !m_pSnapshot->SnapshotNeeded() && !m_pSnapshot->CycleOpen() && m_pSnapshot->SyncTasks().empty()
        && !m_pSnapshot->Dirty() && !m_pSnapshot->Unread()
        && !CTaskManager::GetInstance()->HasTaskOfApp(m_strApp);
}

bool CAppNode::RootPresent()
{
    if (m_pScan)
        return m_pScan->RootPresent();
    struct stat st { };
    return stat(m_strRoot.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void CAppNode::SetBaseInterval(uint32_t ms)
{
    // Kept here as well as in the snapshot, because the wait times fall back to this value when
    // there is no snapshot.
    m_uBaseInterval = ms;
    if (m_pSnapshot)
        m_pSnapshot->SetBaseInterval(ms);
}

void CAppNode::Queue(std::list<std::unique_ptr<TaskNode>> &records)
{
    CTaskManager *tasks = CTaskManager::GetInstance();
    for (std::unique_ptr<TaskNode> &record : records) {
        GlobalLogger::instance()->debug(
            "path:%s, op:%d, rev:%d\n", record->_path.c_str(), int(record->_op), int(record->_info.revision));
        if (s_observer && record->_app)
            s_observer(record->_app->AppName(), record->_path, record->_op, record->_info.revision);
        // Ownership passes to the task manager, so the log line and the observer must read the
        // record before this. The list then holds empty pointers until it is cleared.
        tasks->ReplaceAndPushBack(record.release());
    }
    records.clear();
}

void CAppNode::SyncTimer()
{
    const uint32_t now = CTimeThread::currentTime();
    // A watcher at its limit pulls the full scan forward once: with an interval of 3600000 a scan
    // becomes due now and sets the interval to 60000, after which this test no longer holds and
    // the normal interval applies.
    if (m_pDelta->takeFullScanDue()
        || (m_pDelta->monitor() && m_pDelta->monitor()->atLimit()
            && m_uScanInterval > kUnwatchedScanIntervalMs))
        m_bFullScanDue = true;
    ScanSystem::TaskList records;
    if (m_bFullScanDue || !before(now, m_uLastScan + m_uScanInterval)) {
        m_pScan->scan(m_pSnapshot->LocalMap(), records);
        Queue(records);
        m_bFullScanDue = false;
        m_uLastScan = now;
        const bool watched = m_pDelta->watching() && !(m_pDelta->monitor() && m_pDelta->monitor()->atLimit());
        m_uScanInterval = watched ? kFullScanIntervalMs : kUnwatchedScanIntervalMs;
    }
    // Settled paths and reported paths share one set, so a path that comes from both sides is
    // scanned once.
    std::set<std::string> paths;
    m_pScan->takeSettled(paths);
    if (m_pDelta->getPaths(paths) > 0 || !paths.empty()) {
        m_pScan->scan(paths, m_pSnapshot->LocalMap(), records);
        Queue(records);
        m_uLastScan = now;
        // The next full scan now falls 20 seconds after this changed-path scan, and m_uLastScan
        // moves with each one, so a steady stream of changes keeps pushing it back. That full scan
        // then restores the long interval.
        m_uScanInterval = std::min(m_uScanInterval, kChangedScanIntervalMs);
    }
    if (!before(now, m_uLastCommit + kCommitIntervalMs)) {
        m_pDB->commitMeta();
        m_uLastCommit = now;
    }
}

void CAppNode::TimerCall()
{
    if (!m_pSnapshot)
        return;
    // A saved snapshot that could not be read: nothing is requested, compared, scanned into tasks
    // or saved until it reads.
    if (m_pSnapshot->Unread() && !m_pSnapshot->LoadDB())
        return;
    if (m_bLocalSync && m_pScan && m_pDelta)
        SyncTimer();
    m_pSnapshot->RequestSnapshot();
    m_pSnapshot->RequestRevLog(false);
    // Records handed over by the snapshot take the same way as scan records, so the observer and
    // the log see both.
    std::list<std::unique_ptr<TaskNode>> handed;
    m_pSnapshot->AddTask(handed);
    Queue(handed);
    m_pSnapshot->AddNotify();
    m_pSnapshot->SaveDB(false);
}

int64_t CAppNode::SyncDueMs() const
{
    // The largest value leaves the choice to the snapshot's own time when the callers take the
    // smaller of the two.
    if (!m_bLocalSync || !m_pScan || !m_pDelta)
        return INT64_MAX;
    if (m_bFullScanDue)
        return 0;
    const uint32_t now = CTimeThread::currentTime();
    // The clock is a 32-bit count that wraps, so the signed difference is used. A last scan at
    // 4294967000 with an interval of 20000 is due at 19704; at 4294967200 the difference is 19800,
    // which is right after 200 ms. A negative difference is overdue and becomes 0.
    int64_t ms = std::max<int64_t>(0, int32_t(m_uLastScan + m_uScanInterval - now));
    const int64_t delta = m_pDelta->nextDueMs();
    if (delta >= 0)
        ms = std::min(ms, delta);
    // Settling paths raise no event of their own, so the wait is cut to the settle time for
    // takeSettled() to be asked again.
    if (!m_pScan->settling().empty())
        ms = std::min<int64_t>(ms, ScanSystem::kSettleSecs * 1000);
    // With 300 ms left to the next commit the wait is at most 300; with the commit overdue it
    // counts as a full 1000, not 0, so a commit alone does not keep the engine turning. While sync
    // runs the wait is therefore at most one second.
    return std::min<int64_t>(ms,
        int32_t(m_uLastCommit + kCommitIntervalMs - now) > 0
            ? int32_t(m_uLastCommit + kCommitIntervalMs - now)
            : kCommitIntervalMs);
}

int64_t CAppNode::GetNextCallMs()
{
    const int64_t ms = m_pSnapshot ? m_pSnapshot->GetNextRevMs() : int64_t(m_uBaseInterval);
    return std::min(ms, SyncDueMs());
}

int64_t CAppNode::NextDueMs()
{
    const int64_t ms = m_pSnapshot ? m_pSnapshot->NextDueMs() : int64_t(m_uBaseInterval);
    return std::min(ms, SyncDueMs());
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
    // Marked as not manual, which sets it apart from the host's own transfers, whose records have
    // this flag set.
    node->_manual = false;
    node->_op = TaskNode::PullAdd;
    node->_kind = TaskNode::GetDataCode;
    ITask *task = CTaskManager::CreateTask(node.get());
    // Without a task the node still belongs to this method and is freed on return; it is released
    // only once a task exists to hold it.
    if (!task)
        return;
    node.release();
    CTaskManager::GetInstance()->QueueAutomatic(task);
}

#include "Snapshot/CSnapshot.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include "App/CAppNode.h"
#include "DB/SnapshotData.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Scan/ScanSystem.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

const long kRequestTimeoutSecs = 600;
const char *const kSnapshotMetaHeader = "X-Vorlane-FileSync-Snapshot-Meta";

GlobalLogger *logger()
{
    return GlobalLogger::instance();
}

CHttpClientManager *http()
{
    return CHttpClientManager::GetInstance();
}

// The user id and app name as the callbacks get them: copies of at most 127 bytes.
struct CallbackNames {
    explicit CallbackNames(const CAppNode &app)
    {
        c2w(user, sizeof user, app.UserId().c_str());
        c2w(name, sizeof name, app.AppName().c_str());
    }
    char user[128];
    char name[128];
};

} // namespace

CSnapshot::CSnapshot(CAppNode *app)
    : m_pApp(app)
    , m_uBaseInterval(app->BaseInterval())
    , m_uLogInterval(app->BaseInterval())
{
    Init();
}

CSnapshot::~CSnapshot()
{
    Clean();
}

void CSnapshot::Init()
{
    Clean();
    m_local.clear();
    const uint32_t now = CTimeThread::currentTime();
    m_iLogState = 0;
    m_iSnapState = 0;
    m_uRn = 0;
    m_uLogTime = now - m_uBaseInterval;
    m_uSnapTime = now - kFirstRetryMs;
    m_uSaveTime = now - kSaveIntervalMs;
    m_uSaveInterval = kSaveIntervalMs;
    m_bLocalDirty = m_bServerDirty = false;
    m_bSnapshotNeeded = true;
    m_bCycleOpen = true;
    m_bGapRetried = false;
    m_bForcePending = false;
    m_uSnapInterval = kFirstRetryMs;
    m_uLogInterval = m_uBaseInterval;
    m_iLastResult = kLastOk;
}

void CSnapshot::Clean()
{
    CHttpClientManager::GetInstance()->PutClient(&m_pLogClient);
    CHttpClientManager::GetInstance()->PutClient(&m_pSnapClient);
    m_iLogState = 0;
    m_iSnapState = 0;
    m_notices.clear();
    m_tasks.clear();
}

SnapshotNode *CSnapshot::Find(const std::string &path)
{
    const auto it = m_local.find(path);
    return it == m_local.end() ? nullptr : &it->second;
}

SnapshotNode *CSnapshot::FindSerSnapshot(const std::string &path)
{
    const auto it = m_server.find(path);
    return it == m_server.end() ? nullptr : &it->second;
}

void CSnapshot::AddLocal(const std::string &path, const SnapshotNode &node)
{
    m_local[path] = node;
    m_bLocalDirty = true;
}

void CSnapshot::MoveCursor(uint32_t rn)
{
    // The cursor is saved with the server map.
    if (rn > m_uRn) {
        m_uRn = rn;
        m_bServerDirty = true;
    }
}

void CSnapshot::AddServ(const std::string &path, const SnapshotNode &node)
{
    m_server[path] = node;
    m_bServerDirty = true;
}

int CSnapshot::MergeSnapshot(const TaskNode &entry, SnapshotNode *server)
{
    if (server && server->revision >= entry._info.revision)
        return -1;
    SnapshotNode node = entry._info;
    if (entry._op == TaskNode::PullDelete)
        node.state &= ~uint32_t(SnapshotNode::Present);
    AddServ(entry._path, node);
    return 0;
}

TaskNode *CSnapshot::CreateTaskByLog(const std::string &text, bool snapshotItem)
{
    Json::Value entry;
    if (!CSyncProtocol::Parse(text, entry))
        return nullptr;
    return CreateTaskByLog(entry, snapshotItem);
}

TaskNode *CSnapshot::CreateTaskByLog(const Json::Value &entry, bool snapshotItem)
{
    CSyncProtocol::SLogEntry read;
    if (!CSyncProtocol::ReadLogEntry(entry, snapshotItem, read))
        return nullptr;
    TaskNode *node = new TaskNode(m_pApp);
    node->_op = node->_kind = read.op;
    node->_path = read.path;
    node->_info.revision = read.rn;
    memcpy(node->_info.hash, read.fh, kHashSize);
    node->_info.meta.flags = read.flags;
    node->_info.meta.mtime = read.mtime;
    node->_info.meta.size = read.size;
    node->_info.rev_time = read.rev_time;
    node->_info.state &= ~uint32_t(SnapshotNode::InStep);
    return node;
}

void CSnapshot::AddDoTask(TaskNode *node, TaskMap &map)
{
    if (!node)
        return;
    std::unique_ptr<TaskNode> owned(node);
    auto it = map.find(node->_path);
    if (it == map.end())
        map.emplace(node->_path, std::move(owned));
    else if (it->second->_info.revision < node->_info.revision)
        it->second = std::move(owned);
}

void CSnapshot::Apply(std::unique_ptr<TaskNode> node)
{
    MergeSnapshot(*node, FindSerSnapshot(node->_path));
    CompareInto(node->_path);
    const _VL_CS_NOTIFY_MODE mode = m_pApp->NotifyMode();
    if (mode != VL_CS_NOTIFY_CHANGE && mode != VL_CS_NOTIFY_AUTO_PULL && mode != VL_CS_NOTIFY_PATCH)
        return;
    const SnapshotNode *server = FindSerSnapshot(node->_path);
    // A change this device made itself is not news to the host.
    if (server && !(server->state & SnapshotNode::ChangedHere))
        AddDoTask(node.release(), m_notices);
}

void CSnapshot::ForgetVanished(uint32_t snapshotRn, const std::map<std::string, bool> &listed)
{
    for (auto &entry : m_server) {
        SnapshotNode &node = entry.second;
        if (!(node.state & SnapshotNode::Present) || node.revision > snapshotRn || listed.count(entry.first))
            continue;
        node.state &= ~uint32_t(SnapshotNode::Present);
        m_bServerDirty = true;
        CompareInto(entry.first);
        const _VL_CS_NOTIFY_MODE mode = m_pApp->NotifyMode();
        if (node.state & SnapshotNode::ChangedHere
            || (mode != VL_CS_NOTIFY_CHANGE && mode != VL_CS_NOTIFY_AUTO_PULL && mode != VL_CS_NOTIFY_PATCH))
            continue;
        std::unique_ptr<TaskNode> gone(new TaskNode(m_pApp));
        gone->_op = gone->_kind = TaskNode::PullDelete;
        gone->_path = entry.first;
        gone->_info = node;
        AddDoTask(gone.release(), m_notices);
    }
}

int CSnapshot::ParseSnapshot(const std::string &text)
{
    Json::Value answer;
    if (!CSyncProtocol::Parse(text, answer) || !answer.isObject()) {
        logger()->error("Snapshot Parser Data(%s),Error(%s)\n", text.c_str(), "not a JSON object");
        return -1;
    }
    uint32_t rn = 0;
    const Json::Value &rnValue = answer["rn"];
    if (!rnValue.isString() || !CSyncProtocol::ReadUInt32(rnValue.asString(), rn)) {
        logger()->error("Snapshot Parser Data(%s),Cant get revnum\n", text.c_str());
        return -1;
    }
    const Json::Value &items = answer["items"];
    if (!items.isArray()) {
        logger()->error("Snapshot Parser Data(%s),Error(%s)\n", text.c_str(), "no items");
        return -1;
    }
    std::map<std::string, bool> listed;
    int count = 0;
    for (const Json::Value &item : items) {
        ++count;
        // An item left out still names a path the service holds.
        std::string path;
        if (item.isObject() && item["path"].isString()
            && CSyncProtocol::DecodePath(item["path"].asString(), path))
            listed[path] = true;
        std::unique_ptr<TaskNode> node(CreateTaskByLog(item, true));
        if (!node) {
            logger()->error("Snapshot item left out: unusable\n");
            continue;
        }
        Apply(std::move(node));
    }
    // The snapshot is the whole tree as of rn: what it covers but does not list was deleted while
    // the log could not tell us.
    ForgetVanished(rn, listed);
    if (rn != 0)
        MoveCursor(rn == UINT32_MAX ? rn : rn + 1);
    return count;
}

int CSnapshot::ParseRevLog(const std::string &text)
{
    Json::Value answer;
    if (!CSyncProtocol::Parse(text, answer) || !answer.isObject())
        return -1;
    const Json::Value &revs = answer["revs"];
    if (!revs.isNull() && !revs.isArray())
        return -1;
    bool seen = false;
    uint32_t highest = 0;
    int count = 0;
    for (const Json::Value &entry : revs) {
        ++count;
        uint32_t rn = 0;
        // An entry that cannot be used still moves the cursor past its revision.
        if (CSyncProtocol::ReadRevision(entry, rn)) {
            highest = seen ? std::max(highest, rn) : rn;
            seen = true;
        }
        std::unique_ptr<TaskNode> node(CreateTaskByLog(entry, false));
        if (!node) {
            logger()->error("Log entry left out: unusable\n");
            continue;
        }
        Apply(std::move(node));
    }
    // The cursor is the next revision to read, never moving back.
    if (seen && highest != UINT32_MAX)
        MoveCursor(highest + 1);
    doEmptyNotify(m_uRn == 0);
    return count;
}

template <typename Parse> int CSnapshot::Guarded(const char *what, Parse parse)
{
    // An answer that makes reading it throw (out of memory on the way) is a failed request with
    // the usual back-off, never the end of the engine thread.
    try {
        return parse();
    } catch (const std::exception &e) {
        logger()->error("%s answer could not be read: %s\n", what, e.what());
    }
    return kThrew;
}

bool CSnapshot::Due(uint32_t since, uint32_t interval) const
{
    return !before(CTimeThread::currentTime(), since + interval);
}

int CSnapshot::RequestSnapshot()
{
    if (!m_bSnapshotNeeded)
        return 0;
    if (m_iSnapState == 0) {
        // A request without a token is refused by the service and only costs a back-off.
        if (!Due(m_uSnapTime, m_uSnapInterval) || !http()->HasToken())
            return 0;
        m_uSnapTime = CTimeThread::currentTime();
        logger()->debug("Begin Request Snapshot\n");
        m_pSnapClient = http()->GetClient(false);
        m_pSnapClient->SetRecvLimit(CHttpClient::kSnapshotLimit);
        m_pSnapClient->GetAHeader(CSyncProtocol::SnapshotURL(m_pApp->AppName()), &CSnapshot::OnReadHeader,
            this, kRequestTimeoutSecs);
        m_iSnapState = 1;
        return 0;
    }
    if (m_pSnapClient->IsDone())
        FinishSnapshot();
    return 0;
}

void CSnapshot::FinishSnapshot()
{
    m_iLastResult = kLastFailed;
    if (m_pSnapClient->GetLastError() == CHttpClient::Finished) {
        const int status = m_pSnapClient->GetResponseCode();
        if (status == 200) {
            m_iLastResult = kLastOk;
            const std::string &body = m_pSnapClient->RecvBody();
            if (!body.empty()) {
                const int read = Guarded("snapshot", [&] { return ParseSnapshot(body); });
                if (read == kThrew) {
                    m_iLastResult = kLastFailed;
                } else {
                    if (read >= 0) {
                        m_bLocalDirty = m_bServerDirty = true;
                        SaveDB(false);
                        // The log continues from the snapshot at once, and its notices go out
                        // when that cycle closes.
                        m_bCycleOpen = true;
                    }
                    m_bSnapshotNeeded = false;
                }
            }
        } else if (status == 404) {
            m_bSnapshotNeeded = false;
        }
    }
    if (m_iLastResult == kLastFailed)
        m_uSnapInterval = std::min(m_uSnapInterval * 2, kMaxIntervalMs);
    else
        m_uSnapInterval = kFirstRetryMs;
    m_iSnapState = 0;
    http()->PutClient(&m_pSnapClient);
}

size_t CSnapshot::OnReadHeader(char *data, size_t size, size_t count, void *self)
{
    std::string value;
    if (CHttpClient::HeaderValue(data, size * count, kSnapshotMetaHeader, value))
        static_cast<CSnapshot *>(self)->m_strSnapshotMeta = value;
    return size * count;
}

int CSnapshot::RequestRevLog(bool force)
{
    if (m_iLogState != 0) {
        // An update asked while a request is in flight is for changes that request's answer may
        // have been made before: it is kept, and one more request follows this one (any number of
        // updates meanwhile make that one).
        m_bForcePending = m_bForcePending || force;
        if (!m_pLogClient->IsDone())
            return 0;
        if (FinishRevLog()) {
            StartRevLog();
            return 0;
        }
        force = false;
    }
    // An update that could not go out yet (no token, or asked while a request was in flight)
    // still goes before the next interval.
    force = force || m_bForcePending;
    if (!force && (!m_bCycleOpen || m_iLastResult == kLastFailed)) {
        if (!Due(m_uLogTime, m_uLogInterval))
            return 0;
        m_uLogTime = CTimeThread::currentTime();
    }
    if (m_bSnapshotNeeded) {
        // The snapshot and the log after it are asked from now on, so they cover the update.
        m_bForcePending = false;
        return 0;
    }
    if (!http()->HasToken()) {
        m_bForcePending = force;
        return 0;
    }
    StartRevLog();
    return 0;
}

void CSnapshot::StartRevLog()
{
    logger()->debug("------Being Request Rev Log------\n");
    // The next periodic request counts from this one, however it was started: a cycle that has
    // just closed is not asked again at once.
    m_uLogTime = CTimeThread::currentTime();
    m_bForcePending = false;
    m_uLogAsked = m_uRn;
    m_pLogClient = http()->GetClient(false);
    m_pLogClient->SetRecvLimit(CHttpClient::kLogPageLimit);
    m_pLogClient->GetA(CSyncProtocol::RevLogURL(m_uRn, m_pApp->AppName()), kRequestTimeoutSecs);
    m_iLogState = 1;
    m_bCycleOpen = true;
}

bool CSnapshot::FinishRevLog()
{
    m_iLastResult = kLastFailed;
    bool nextPage = false;
    if (m_pLogClient->GetLastError() == CHttpClient::Finished) {
        m_uSnapInterval = m_uBaseInterval;
        const int status = m_pLogClient->GetResponseCode();
        logger()->debug("RequestRevLog %d\n", status);
        if (status == 403) {
            m_bCycleOpen = true;
        } else if (status == 404) {
            m_bCycleOpen = false;
        } else if (status == 200) {
            m_iLastResult = kLastOk;
            if (m_pLogClient->GetServRet() == CSyncProtocol::kRetSnapshotNeeded) {
                // The log no longer reaches back to our revision: a fresh snapshot, at once
                // unless the last one was fetched for the same reason and no page came since.
                m_uSnapTime = CTimeThread::currentTime() - (m_bGapRetried ? 0 : m_uSnapInterval);
                m_bGapRetried = true;
                m_bSnapshotNeeded = true;
                m_bCycleOpen = false;
            } else {
                const std::string &body = m_pLogClient->RecvBody();
                const int read = body.empty() ? 0 : Guarded("log", [&] { return ParseRevLog(body); });
                if (read == kThrew) {
                    m_iLastResult = kLastFailed;
                } else {
                    if (read >= 0)
                        m_bGapRetried = false;
                    // Pages follow each other while they hold entries and move the cursor on; an
                    // up-to-date answer ends the cycle.
                    nextPage = read > 0 && m_uRn != m_uLogAsked;
                    // An update asked meanwhile keeps the cycle open for one more request: its
                    // end is told once that one is read.
                    nextPage = nextPage || m_bForcePending;
                    if (!nextPage) {
                        m_bCycleOpen = false;
                        if (m_pApp->ComparePending())
                            m_bCompareReady = true;
                        FireUpdateEnd();
                    }
                }
            }
        }
    }
    if (m_iLastResult == kLastFailed) {
        if (m_uLogInterval == m_uBaseInterval)
            m_uLogInterval = kLogFirstRetryMs;
        else if (m_uLogInterval * 2 > kMaxIntervalMs)
            m_uLogInterval = kMaxIntervalMs;
        else
            m_uLogInterval *= 2;
    }
    m_iLogState = 0;
    http()->PutClient(&m_pLogClient);
    return nextPage;
}

void CSnapshot::FireUpdateEnd()
{
    void *context = nullptr;
    const vl_cs_change_notify_cb callback = m_pApp->TakeUpdateEndCallback(context);
    if (!callback)
        return;
    const CallbackNames names(*m_pApp);
    logger()->debug("!!!!!!!!!!UpdateEndNotify: userid(%s),appname(%s)\n", names.user, names.name);
    callback(names.user, VL_CS_NOTIFY_UPDATE_END, names.name, "", false, false, nullptr, 0, 0, context);
}

void CSnapshot::doEmptyNotify(bool empty)
{
    void *context = nullptr;
    const vl_cs_empty_notify_cb callback = m_pApp->TakeEmptyCallback(context);
    if (!callback)
        return;
    const CallbackNames names(*m_pApp);
    logger()->debug(
        "!!!!!!!!!!EmptyNotify: userid(%s),appname(%s),empty(%d)\n", names.user, names.name, int(empty));
    callback(names.user, names.name, empty, context);
}

void CSnapshot::AddNotify()
{
    if (m_bCycleOpen || m_notices.empty())
        return;
    TaskMap notices;
    notices.swap(m_notices);
    const CallbackNames names(*m_pApp);
    const _VL_CS_NOTIFY_MODE mode = m_pApp->NotifyMode();
    const vl_cs_change_notify_cb change = m_pApp->ChangeCallback();
    const vl_cs_patch_notify_cb patch = m_pApp->PatchCallback();
    std::vector<_vl_cs_file_entry> entries;
    const size_t maxPath = sizeof(entries.front().path) - 1;

    for (auto &notice : notices) {
        TaskNode &node = *notice.second;
        const bool deleted = node._op == TaskNode::PullDelete;
        const bool directory = (node._info.meta.flags & FileBasicMeta::Directory) != 0;
        if ((mode == VL_CS_NOTIFY_CHANGE || mode == VL_CS_NOTIFY_AUTO_PULL) && change) {
            if (mode == VL_CS_NOTIFY_AUTO_PULL && !directory && !deleted) {
                node._op = node._kind = TaskNode::GetDataCode;
                node._on_change = change;
                node._change_ctx = m_pApp->ChangeContext();
                m_pApp->PushAutoPull(std::move(notice.second));
                continue;
            }
            logger()->debug("!!!!!!!!!!ChangeNotify: userid(%s),appname(%s),path(%s),op(%d)\n", names.user,
                names.name, node._path.c_str(), int(node._op));
            change(names.user, mode, names.name, node._path.c_str(), deleted, directory, nullptr, 0,
                node._info.meta.mtime, m_pApp->ChangeContext());
        } else if (mode == VL_CS_NOTIFY_PATCH && patch) {
            // A path that does not fit the record is left out, never cut into another path.
            if (node._path.size() > maxPath) {
                logger()->debug("patch: path longer than %zu left out\n", maxPath);
                continue;
            }
            _vl_cs_file_entry entry {};
            memcpy(entry.path, node._path.data(), node._path.size());
            entry.is_dir = directory;
            entry.is_deleted = deleted;
            entry.size = node._info.meta.size;
            entry.mtime = node._info.meta.mtime;
            entry.rev_time = node._info.meta.mtime;
            entries.push_back(entry);
        }
    }
    if (mode == VL_CS_NOTIFY_PATCH && patch && !entries.empty()) {
        const int result = patch(names.user, VL_CS_NOTIFY_PATCH, names.name, entries.data(),
            int(entries.size()), m_pApp->PatchContext());
        logger()->debug("!!!!!!!!!!PatchNotify: userid(%s),appname(%s),path_count(%d),ret(%d)\n", names.user,
            names.name, int(entries.size()), result);
    }
}

int CSnapshot::GetNextRevSecs()
{
    const int64_t wait = GetNextRevMs();
    return int((wait + 999) / 1000);
}

int64_t CSnapshot::GetNextRevMs()
{
    const uint32_t now = CTimeThread::currentTime();
    int64_t wait;
    if (m_iLastResult == kLastFailed) {
        wait = m_uLogInterval;
        if (m_bSnapshotNeeded && m_uSnapInterval < m_uLogInterval)
            wait = m_uSnapInterval;
    } else {
        wait = int32_t(m_uLogTime + m_uBaseInterval - now);
    }
    // Without a token nothing is asked; the token's own back-off wakes the engine.
    if (!http()->HasToken())
        wait = m_uBaseInterval;
    // A snapshot that is due (after a gap in the log, at once) must not wait for the log's time.
    else if (m_bSnapshotNeeded && m_iSnapState == 0)
        wait = std::min<int64_t>(wait, int32_t(m_uSnapTime + m_uSnapInterval - now));
    logger()->debug("Next snapshot secs :%d\n", int(wait));
    return wait <= 0 ? 0 : wait;
}

int64_t CSnapshot::NextDueMs()
{
    // Work that waits for no answer: more log pages, or notices of a closed cycle.
    if (m_iSnapState == 0 && m_iLogState == 0 && OnTheWay())
        return 0;
    int64_t due = GetNextRevMs();
    if (Dirty()) {
        const int64_t save = int32_t(m_uSaveTime + m_uSaveInterval - CTimeThread::currentTime());
        due = std::min<int64_t>(due, save < 0 ? 0 : save);
    }
    return due;
}

bool CSnapshot::OnTheWay() const
{
    if (m_iSnapState != 0 || m_iLogState != 0)
        return true;
    return http()->HasToken() && (m_bForcePending || (m_iLastResult == kLastOk && m_bCycleOpen));
}

void CSnapshot::SaveDB(bool force)
{
    if (m_bUnread)
        return;
    const uint32_t now = CTimeThread::currentTime();
    if (!force && !Due(m_uSaveTime, m_uSaveInterval))
        return;
    if (!Dirty())
        return;
    m_uSaveTime = now;
    const int64_t started = threadCpuMicros();
    DBOperation *db = m_pApp->DB();
    SnapshotData local;
    if (m_bLocalDirty)
        local.pack(0, m_local);
    SnapshotData server;
    if (m_bServerDirty)
        server.pack(m_uRn, m_server);
    // The changed maps in one commit: a crash never keeps one map of a save without the other,
    // and a map left out is the same as its stored row.
    const int result = db->setSnapshots(
        m_bLocalDirty ? &local : nullptr, m_bServerDirty ? &server : nullptr, m_pApp->AppName());
    // Still dirty after a failed write: the next pass writes again, nothing is lost meanwhile.
    if (result == 0)
        m_bLocalDirty = m_bServerDirty = false;
    else
        logger()->error("snapshot not saved (%d): retried at the next pass\n", result);
    const int64_t spentMs = (threadCpuMicros() - started) / 1000;
    m_uSaveInterval = uint32_t(
        std::min<int64_t>(kMaxSaveIntervalMs, std::max<int64_t>(kSaveIntervalMs, spentMs * kSaveCostFactor)));
}

bool CSnapshot::LoadDB()
{
    DBOperation *db = m_pApp->DB();
    m_bUnread = false;
    for (int localFlag = 1; localFlag >= 0; --localFlag) {
        SnapshotMap &map = localFlag ? m_local : m_server;
        map.clear();
        SnapshotData data;
        const int result = db->getSnapshot(data, m_pApp->AppName(), localFlag);
        if (result != 0 && result != -3 && result != -4) {
            // Saved but not read: taken for none, the next comparison would undo every change made
            // while the engine was away, and the next save would overwrite what was saved.
            logger()->error(
                "snapshot of %s cannot be read (%d): held until it can\n", m_pApp->AppName().c_str(), result);
            m_local.clear();
            m_server.clear();
            m_uRn = 0;
            m_bUnread = true;
            return false;
        }
        if (result != 0)
            continue;
        if (data.rev != SnapshotData::kFormatRevision) {
            logger()->error(
                "LocalDB revision error,DB(%d),Expect(%d)\n", data.rev, SnapshotData::kFormatRevision);
            continue;
        }
        uint32_t header = 0;
        SnapshotMap read;
        if (!data.unpack(header, read))
            continue;
        for (auto &entry : read)
            if (entry.second.state & SnapshotNode::Present)
                map.emplace(entry.first, entry.second);
        if (!localFlag)
            m_uRn = header;
    }
    if (m_uRn > 0) {
        logger()->debug("LoadDB SUccess\n");
        m_bSnapshotNeeded = false;
        doEmptyNotify(false);
    }
    return true;
}

void CSnapshot::CompareInto(const std::string &path)
{
    // A pending full comparison covers the path anyway; the host's notices are kept either way.
    if (!m_pApp->LocalSync() || m_pApp->ComparePending() || !RootPresent())
        return;
    AddDoTask(CompareNode(path), m_tasks);
}

void CSnapshot::LeaveTransfer(uint32_t revision)
{
    const auto it = m_transfers.find(revision);
    if (it != m_transfers.end())
        m_transfers.erase(it);
}

TaskNode *CSnapshot::CompareNode(const std::string &path)
{
    return CompareNode(path, Find(path), FindSerSnapshot(path));
}

TaskNode *CSnapshot::CompareNode(
    const std::string &path, const SnapshotNode *local, const SnapshotNode *server)
{
    // The engine's own folder and names the local side cannot hold are never synced: a pull of
    // ".cs/..." would write among the partial downloads.
    if (ScanSystem::isSkippedFile(path) || !ScanSystem::isCarriedName(path))
        return nullptr;
    const auto make = [&](uint32_t op, const SnapshotNode &from) -> TaskNode * {
        // Only downloads are made here (an upload is built below), and none twice.
        if (InTransfer(from.revision))
            return nullptr;
        return new TaskNode(m_pApp, op, path, from.meta, from.hash, from.revision);
    };
    const bool localPresent = local && (local->state & SnapshotNode::Present);
    const bool serverPresent = server && (server->state & SnapshotNode::Present);
    FileBasicMeta meta;
    if (!localPresent) {
        if (!server)
            return nullptr;
        if (serverPresent)
            return make(TaskNode::PullAdd, *server);
        if (local && server->revision <= local->revision)
            return nullptr;
        // A file here that this device never synced is not the one the service deleted: the scan
        // uploads it as new, the deletion is not applied over it.
        const int found = ScanSystem::statBelowRoot(m_pApp->Root(), path, meta);
        if (found != 1)
            return nullptr;
        return make(TaskNode::PullDelete, *server);
    }
    if (local->state & SnapshotNode::InStep) {
        if (!server)
            return make(TaskNode::PullDelete, *local);
        if (!serverPresent)
            return make(TaskNode::PullDelete, *server);
        return server->revision > local->revision ? make(TaskNode::PullAdd, *server) : nullptr;
    }
    const int found = ScanSystem::statBelowRoot(m_pApp->Root(), path, meta);
    if (found == 1)
        return serverPresent ? make(TaskNode::PullAdd, *server) : make(TaskNode::PullDelete, *local);
    // A path that cannot be judged, a link or a special file is left alone.
    if (found != 0 || !(meta.flags & (FileBasicMeta::Directory | FileBasicMeta::RegularFile)))
        return nullptr;
    RegFileMeta file;
    file.size = meta.size;
    file.mtime = meta.mtime;
    file.flags = meta.flags;
    if (ScanSystem::getFileHash(m_pApp, get_fullpath(m_pApp->Root(), path), file) != 0)
        return nullptr;
    return new TaskNode(m_pApp, TaskNode::PushAdd, path, file, file.fh, local->revision);
}

bool CSnapshot::RootPresent()
{
    // A root that is gone or replaced is never "everything was deleted here" nor a place to pull
    // into.
    if (m_pApp->RootPresent()) {
        m_bRootMissingLogged = false;
        return true;
    }
    if (!m_bRootMissingLogged)
        logger()->error("compare: root missing:%s\n", m_pApp->Root().c_str());
    m_bRootMissingLogged = true;
    return false;
}

void CSnapshot::SetBaseInterval(uint32_t ms)
{
    m_uBaseInterval = ms;
    m_uLogInterval = ms;
}

void CSnapshot::CompareMap()
{
    if (!RootPresent())
        return;
    auto l = m_local.begin();
    auto s = m_server.begin();
    while (l != m_local.end() || s != m_server.end()) {
        if (s == m_server.end() || (l != m_local.end() && l->first < s->first)) {
            AddDoTask(CompareNode(l->first, &l->second, nullptr), m_tasks);
            ++l;
        } else if (l == m_local.end() || s->first < l->first) {
            AddDoTask(CompareNode(s->first, nullptr, &s->second), m_tasks);
            ++s;
        } else {
            AddDoTask(CompareNode(l->first, &l->second, &s->second), m_tasks);
            ++l;
            ++s;
        }
    }
}

void CSnapshot::AddTask(std::list<std::unique_ptr<TaskNode>> &handed)
{
    if (m_bCycleOpen)
        return;
    if (m_pApp->ComparePending() && m_pApp->LocalSync() && !m_bSnapshotNeeded && m_bCompareReady) {
        m_pApp->SetComparePending(false);
        logger()->debug("CompareMap\n");
        m_tasks.clear();
        CompareMap();
    }
    if (m_tasks.empty())
        return;
    m_bLocalDirty = m_bServerDirty = true;
    for (auto &task : m_tasks)
        handed.push_back(std::move(task.second));
    m_tasks.clear();
}

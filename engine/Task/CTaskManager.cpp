/*
 * Keeps tasks in a pull and a push list, each with a map from key to task, and steps them from
 * RunTask. Records come in through the Replace and Queue methods, which turn them into tasks,
 * settle which task owns a key and then call EnterTransfer. RunQueue steps the tasks and deletes
 * those that are through, while CancelTasks, CleanApp and Clean end them from outside. Code that
 * ends a task from outside unlinks it first, because Cancel can call the host. m_mapDelDir ties
 * queueing to running: queueing a folder deletion sets a hold, and other work below that folder
 * waits until the hold goes.
 */
#include "Task/CTaskManager.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "App/CAppNode.h"
#include "Scan/ScanSystem.h"
#include "Task/CPullTask.h"
#include "Task/CPullTaskDel.h"
#include "Task/CPushTask.h"
#include "Task/CPushTaskDel.h"
#include "Task/ITask.h"
#include "Task/TaskNode.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

// The result is a reference, so a record without an app needs an empty string that outlives the
// call.
const std::string &AppOf(const ITask *task)
{
    static const std::string none;
    const CAppNode *app = task->Node()->_app;
    return app ? app->AppName() : none;
}

// Raw hash bytes, not text. The length is passed because a hash can contain zero bytes, which
// would end a C string early.
std::string Digest(const ITask *task)
{
    return std::string(reinterpret_cast<const char *>(task->Node()->_info.hash), kHashSize);
}

std::array<unsigned char, kHashSize> DigestOf(const ITask *task)
{
    std::array<unsigned char, kHashSize> digest;
    memcpy(digest.data(), task->Node()->_info.hash, kHashSize);
    return digest;
}

// The local map holds the record's path as in step.
bool InStepLocally(const TaskNode &node)
{
    // Without an app, a snapshot or an entry the answer is false, which makes QueueSync drop a
    // deletion meant for the front.
    CSnapshot *snapshot = node._app ? node._app->Snapshot() : nullptr;
    const SnapshotNode *entry = snapshot ? snapshot->Find(node._path) : nullptr;
    return entry && (entry->state & SnapshotNode::InStep);
}

bool SyncRuns(const TaskNode &node)
{
    return node._app && node._app->LocalSync();
}

} // namespace

CTaskManager *CTaskManager::GetInstance()
{
    // Made on the first call and not deleted, so the queues have no destructor run at program
    // exit.
    static CTaskManager *instance = new CTaskManager();
    return instance;
}

// Only forgets the pointers: a task still linked is neither cancelled nor deleted here, so Clean
// takes the tasks out before it calls this.
void CTaskManager::Init()
{
    m_pull.clear();
    m_push.clear();
    m_mapPull.clear();
    m_mapPush.clear();
    m_mapDelDir.clear();
    m_autoWaiting.clear();
}

void CTaskManager::Clean(int code, bool keepPartial)
{
    // Taken out first: a host callback run by the ending task finds the queues as they will be.
    TaskList tasks;
    // splice moves the list nodes without copying and leaves the source empty. Init then clears
    // the maps and holds before the first Cancel.
    tasks.splice(tasks.end(), m_pull);
    tasks.splice(tasks.end(), m_push);
    tasks.splice(tasks.end(), m_autoWaiting);
    Init();
    for (ITask *task : tasks) {
        task->SetKeepPartial(keepPartial);
        task->Cancel(code);
        delete task;
    }
}

void CTaskManager::Remove(TaskList &queue, ITask *task)
{
    queue.remove(task);
    delete task;
    ITask::NoteProgress();
}

int64_t CTaskManager::NextDueMs() const
{
    int64_t due = INT64_MAX;
    // A task that never ran waits for nothing but its turn (a pass gives it): the walk ends once
    // it has seen every task that started.
    const size_t started = ITask::StartedCount();
    size_t seen = 0;
    for (const TaskList *queue : { &m_pull, &m_push })
        for (const ITask *task : *queue) {
            // Example: with 2 started tasks among 5000 the walk stops at the task after the second
            // one, and with none started it returns INT64_MAX at the first. A due time of 0 cannot
            // get lower, so it ends the walk too.
            if (seen == started || due == 0)
                return due;
            if (!task->Started())
                continue;
            ++seen;
            due = std::min(due, task->NextDueMs());
        }
    return due;
}

void CTaskManager::MoveToBack(TaskList &queue, ITask *task)
{
    // The queue must not be empty, since back() on an empty list is undefined.
    if (queue.back() == task)
        return;
    queue.remove(task);
    queue.push_back(task);
}

void CTaskManager::CleanApp(const std::string &app)
{
    for (int pull = 0; pull < 2; ++pull) {
        TaskList &queue = pull ? m_pull : m_push;
        TaskMap &map = pull ? m_mapPull : m_mapPush;
        // Gathered first, because the second loop takes tasks out of the list that this one walks.
        std::vector<ITask *> ending;
        for (ITask *task : queue)
            if (AppOf(task) == app)
                ending.push_back(task);
        for (ITask *task : ending) {
            map.erase(task->Node()->GetAppFullPath());
            queue.remove(task);
            task->Cancel(VL_CS_ERROR_CODE_APP_CLEANED);
            delete task;
        }
    }
    for (auto it = m_autoWaiting.begin(); it != m_autoWaiting.end();) {
        if (AppOf(*it) != app) {
            ++it;
            continue;
        }
        // Waiting downloads are in neither map, so the list is the only place to unlink. The
        // iterator moves on before the task is cancelled and deleted.
        ITask *task = *it;
        it = m_autoWaiting.erase(it);
        task->Cancel(VL_CS_ERROR_CODE_APP_CLEANED);
        delete task;
    }
    for (auto it = m_mapDelDir.begin(); it != m_mapDelDir.end();)
        it = it->second == app ? m_mapDelDir.erase(it) : std::next(it);
}

int CTaskManager::CancelTasks(const std::string &key, bool onlyManual, bool keepPartial)
{
    // The hold goes even when no task is ended below, for example when onlyManual spares the one
    // found.
    m_mapDelDir.erase(key);
    // A map holds one task per key, so the result is 0, 1 or 2.
    int count = 0;
    for (int pull = 0; pull < 2; ++pull) {
        TaskList &queue = pull ? m_pull : m_push;
        TaskMap &map = pull ? m_mapPull : m_mapPush;
        const auto it = map.find(key);
        if (it == map.end())
            continue;
        ITask *task = it->second;
        if (onlyManual && !task->Node()->_manual)
            continue;
        map.erase(it);
        queue.remove(task);
        task->SetKeepPartial(keepPartial);
        task->Cancel(VL_CS_ERROR_CODE_REPLACED);
        delete task;
        ++count;
    }
    return count;
}

// Picks the class by _kind and sets _op, which QueueSync, RequeueDeletedDuringTransfer and the log
// names go by. Apart from PutFileCode the _kind stays as it was, so RunQueue can still tell a
// host's folder deletion by DelDirCode after _op has become PushDelete.
ITask *CTaskManager::CreateTask(TaskNode *node)
{
    // The task classes of the host's calls join here as they are built.
    switch (node->_kind) {
    case TaskNode::GetDataCode:
        node->_op = TaskNode::PullAdd;
        return new CPullTaskBufferAdd(node);
    case TaskNode::GetFileCode:
        node->_op = TaskNode::PullAdd;
        return new CPullTaskAddManul(node);
    case TaskNode::PutDataCode:
        node->_op = TaskNode::PushAdd;
        return new CPushTaskBufferAdd(node);
    case TaskNode::PutFileCode:
        // A file upload's record is of the local-sync kind once queued.
        node->_op = node->_kind = TaskNode::PushAdd;
        return new CPushTaskFileAdd(node);
    case TaskNode::DelDirCode:
        node->_op = TaskNode::PushDelete;
        return new CPushTaskDirDel(node);
    case TaskNode::DelFileCode:
        node->_op = TaskNode::PushDelete;
        return new CPushTaskDelManul(node);
    case TaskNode::PushAdd:
    case TaskNode::PushModify:
        node->_op = node->_kind;
        return new CPushTaskAdd(node);
    case TaskNode::PushDelete:
        node->_op = node->_kind;
        return new CPushTaskDel(node);
    case TaskNode::PullAdd:
    case TaskNode::PullModify:
        node->_op = node->_kind;
        return new CPullTaskAdd(node);
    case TaskNode::PullDelete:
        node->_op = node->_kind;
        return new CPullTaskDel(node);
    default:
        return nullptr;
    }
}

// Takes the record over in either case. True means only that a task was made: QueueManual may
// already have ended it because of a folder hold.
bool CTaskManager::ReplaceAndPushBackManul(TaskNode *node)
{
    ITask *task = CreateTask(node);
    if (!task) {
        delete node;
        return false;
    }
    QueueManual(task);
    return true;
}

void CTaskManager::QueueManual(ITask *task)
{
    // A nonzero answer means the task is already cancelled and deleted, so it must not be touched
    // again.
    if (dealDelDirectory(task) != 0)
        return;
    const std::string key = task->Node()->GetAppFullPath();
    const bool pull = task->Node()->IsPull();
    TaskList &queue = pull ? m_pull : m_push;
    TaskMap &map = pull ? m_mapPull : m_mapPush;
    const auto it = map.find(key);
    if (it != map.end()) {
        ITask *old = it->second;
        // The key points to the new task before the old one is cancelled, so a lookup made from
        // the old task's callback finds the new one.
        it->second = task;
        queue.remove(old);
        old->Cancel(VL_CS_ERROR_CODE_REPLACED);
        delete old;
    } else {
        map[key] = task;
    }
    queue.push_back(task);
    // Comes after the old task's destructor has left its own revision, so when both have the same
    // revision the leave precedes the enter.
    task->EnterTransfer();
}

bool CTaskManager::ReplaceAndPushFront(TaskNode *node)
{
    ITask *task = CreateTask(node);
    if (!task) {
        delete node;
        return false;
    }
    return QueueSync(task, true);
}

bool CTaskManager::ReplaceAndPushBack(TaskNode *node)
{
    ITask *task = CreateTask(node);
    if (!task) {
        delete node;
        return false;
    }
    return QueueSync(task, false);
}

void CTaskManager::Replace(TaskList &queue, TaskMap &map, ITask *old, ITask *task, bool front)
{
    map[task->Node()->GetAppFullPath()] = task;
    queue.remove(old);
    old->Cancel(VL_CS_ERROR_CODE_REPLACED);
    delete old;
    if (front)
        queue.push_front(task);
    else
        queue.push_back(task);
}

// Weighs the new task against the one that holds its key. The rules differ by queue and by the end
// of the queue asked for; keep ends up true only when the new task was linked.
bool CTaskManager::QueueSync(ITask *task, bool front)
{
    const TaskNode &node = *task->Node();
    const std::string key = node.GetAppFullPath();
    const bool pull = node.IsPull();
    TaskList &queue = pull ? m_pull : m_push;
    TaskMap &map = pull ? m_mapPull : m_mapPush;
    const bool deletion = node._op == TaskNode::PushDelete;
    const auto it = map.find(key);
    ITask *old = it == map.end() ? nullptr : it->second;
    bool keep = true;
    if (front) {
        if (!old) {
            keep = !deletion || InStepLocally(node);
            if (keep) {
                queue.push_front(task);
                map[key] = task;
            }
        } else if (!pull && (!deletion || InStepLocally(node))) {
            keep = Digest(old) != Digest(task);
        } else if (!pull) {
            // A deletion of a path no longer in step ends the queued work of the key as well.
            map.erase(it);
            queue.remove(old);
            old->Cancel(VL_CS_ERROR_CODE_REPLACED);
            delete old;
            old = nullptr;
            keep = false;
        } else {
            // Example: a queued download of revision 7 gives way to revision 8, but a second 7 is
            // dropped.
            keep = old->Node()->_info.revision < node._info.revision;
        }
        if (keep && old)
            Replace(queue, map, old, task, true);
    } else if (old && SyncRuns(node)) {
        const TaskNode &was = *old->Node();
        // For a push one difference is enough. With the same content and operation, a queued
        // revision 5 is replaced by 6, while another 5 is dropped.
        keep = pull
            ? was._info.revision < node._info.revision
            : Digest(old) != Digest(task) || was._op != node._op || was._info.revision < node._info.revision;
        if (keep)
            Replace(queue, map, old, task, false);
    } else {
        // Reached with no task under the key, or with sync off. With sync off a deletion is queued
        // whether or not the local map has the path in step.
        keep = !(deletion && SyncRuns(node) && !InStepLocally(node));
        if (keep) {
            queue.push_back(task);
            map.emplace(key, task);
        }
    }
    // A dropped task is deleted without Cancel, so no host callback is made for it; its destructor
    // still releases a blocked caller.
    if (keep)
        task->EnterTransfer();
    else
        delete task;
    return keep;
}

// RunQueue calls this when the finished task is out of its list and map but not yet deleted: after
// an upload the key is free for the new deletion, and the record can still be read.
void CTaskManager::RequeueDeletedDuringTransfer(ITask *task, bool push)
{
    const TaskNode &node = *task->Node();
    if (node._manual || !task->IsDone() || !SyncRuns(node)
        || node._op != (push ? TaskNode::PushAdd : TaskNode::PullAdd))
        return;
    CSnapshot *snapshot = node._app->Snapshot();
    const SnapshotNode *entry = snapshot ? snapshot->Find(node._path) : nullptr;
    FileBasicMeta meta;
    // Only the answer 1 goes on to the deletion. With another answer, or without a snapshot entry,
    // nothing is queued.
    if (!entry || ScanSystem::statBelowRoot(node._app->Root(), node._path, meta) != 1)
        return;
    GlobalLogger::instance()->debug(
        push ? "###############################PUSHADD%s\n" : "###############################PULLADD%s\n",
        node._path.c_str());
    // Content and revision come from the snapshot entry, not from the record of the finished task.
    TaskNode *deletion = new TaskNode(
        node._app, TaskNode::PushDelete, node._path, entry->meta, entry->hash, entry->revision);
    if (push)
        ReplaceAndPushFront(deletion);
    else
        ReplaceAndPushBack(deletion);
}

void CTaskManager::QueueAutomatic(ITask *task)
{
    // Only a host's download makes the new one wait. An automatic download already queued under
    // the key is replaced through QueueManual.
    const auto it = m_mapPull.find(task->Node()->GetAppFullPath());
    if (it != m_mapPull.end() && it->second->Node()->_manual) {
        m_autoWaiting.push_back(task);
        return;
    }
    QueueManual(task);
}

void CTaskManager::QueueWaitingAutomatic()
{
    for (auto it = m_autoWaiting.begin(); it != m_autoWaiting.end();) {
        // A pull task of either kind blocks here. With two downloads waiting for one key, the
        // first enters the map and the second stays until that one has left.
        if (m_mapPull.count((*it)->Node()->GetAppFullPath())) {
            ++it;
            continue;
        }
        ITask *task = *it;
        it = m_autoWaiting.erase(it);
        QueueManual(task);
    }
}

void CTaskManager::__dealDelDirectory(const std::string &app, const std::string &dirKey, bool pull)
{
    TaskList &queue = pull ? m_pull : m_push;
    TaskMap &map = pull ? m_mapPull : m_mapPush;
    std::vector<ITask *> ending;
    for (ITask *task : queue) {
        const std::string key = task->Node()->GetAppFullPath();
        if (AppOf(task) == app && (key == dirKey || subdirectory(dirKey, key)))
            ending.push_back(task);
    }
    for (ITask *task : ending) {
        const std::string key = task->Node()->GetAppFullPath();
        // The map entry goes only if it is this very task, since the key may already belong to
        // another one.
        if (map.count(key) && map[key] == task)
            map.erase(key);
        queue.remove(task);
        task->Cancel(VL_CS_ERROR_CODE_PARENT_DELETED);
        delete task;
    }
}

int CTaskManager::dealDelDirectory(ITask *task)
{
    TaskNode &node = *task->Node();
    const std::string key = node.GetAppFullPath();
    const std::string &app = AppOf(task);
    if (node._kind == TaskNode::DelDirCode) {
        // Must run before the folder deletion itself is queued: its own key equals dirKey, so it
        // would end itself.
        __dealDelDirectory(app, key, false);
        __dealDelDirectory(app, key, true);
        m_mapDelDir[key] = app;
        return 0;
    }
    // Uploads and deletions are not refused here; RunQueue makes them wait while the hold stands.
    if (!node.IsPull())
        return 0;
    for (const auto &hold : m_mapDelDir) {
        if (hold.second != app || !(hold.first == key || subdirectory(hold.first, key)))
            continue;
        // Example with a hold on app/docs: a download of app/docs/a.txt is refused, unless a push
        // task has that same key. Then it is queued, and RunQueue keeps it waiting until the hold
        // goes.
        if (m_mapPush.count(key))
            continue;
        task->Cancel(VL_CS_ERROR_CODE_PARENT_DELETING);
        delete task;
        return -1;
    }
    return 0;
}

int CTaskManager::checkDelDirectory(ITask *task, const std::string &key) const
{
    if (m_mapDelDir.empty())
        return 0;
    const std::string &app = AppOf(task);
    for (const auto &hold : m_mapDelDir)
        if (hold.second == app && (hold.first == key || subdirectory(hold.first, key)))
            return 1;
    return 0;
}

ITask *CTaskManager::FindPull(const std::string &key) const
{
    const auto it = m_mapPull.find(key);
    return it == m_mapPull.end() ? nullptr : it->second;
}

ITask *CTaskManager::FindPush(const std::string &key) const
{
    const auto it = m_mapPush.find(key);
    return it == m_mapPush.end() ? nullptr : it->second;
}

bool CTaskManager::HasTaskOfApp(const std::string &app) const
{
    for (const TaskList *queue : { &m_pull, &m_push, &m_autoWaiting })
        for (const ITask *task : *queue)
            if (AppOf(task) == app)
                return true;
    return false;
}

void CTaskManager::RunTask()
{
    // Done first, so a download whose key became free in the last pass is in the pull queue before
    // that queue runs.
    QueueWaitingAutomatic();
    RunQueue(m_pull, m_mapPull, m_mapPush, false);
    RunQueue(m_push, m_mapPush, m_mapPull, true);
}

void CTaskManager::RunQueue(TaskList &queue, TaskMap &map, const TaskMap &other, bool push)
{
    int runs = 0;
    // The visited tasks carry this pass's mark, and the digests of the tasks seen queued or running
    // are kept as bytes: a pass runs several times per file when many small files move, so it
    // builds no key or digest text per task it looks at.
    const uint64_t pass = ++m_uPass;
    std::set<std::array<unsigned char, kHashSize>> digests;
    auto it = queue.begin();
    while (runs < kRunsPerPass && !queue.empty()) {
        if (it == queue.end())
            it = queue.begin();
        ITask *task = *it;
        // The walk restarts at the front after a task was moved or removed, so a marked task there
        // ends the pass. Example: A runs and stays first, B is moved to the back, the walk meets A
        // again, and C waits for the next pass.
        if (task->VisitedIn(pass))
            break;
        task->MarkVisited(pass);
        // A reference into the task, so it must not be used once the task is deleted.
        const std::string &key = task->Key();
        if (task->IsQueued()) {
            // A queued task does not start while the opposite queue is in the middle of work on
            // the same key, nor when a task with the same content was met earlier in this pass. It
            // goes to the back instead.
            const auto twin = other.find(key);
            const bool twinBusy
                = twin != other.end() && (twin->second->IsRunning() || twin->second->IsPaused());
            if (twinBusy || digests.count(DigestOf(task))) {
                queue.splice(queue.end(), queue, it);
                it = queue.begin();
                continue;
            }
        }
        // A paused task that is not due yet keeps its place and uses up no run.
        if (task->IsPaused() && !task->IsTimedOut()) {
            ++it;
            continue;
        }
        // The folder deletion's key matches its own hold. Without this exception it would wait for
        // itself and the hold would stay.
        const bool held
            = checkDelDirectory(task, key) && !(push && task->Node()->_kind == TaskNode::DelDirCode);
        if (held) {
            GlobalLogger::instance()->debug("Task (%s) Wait ... \n", task->Node()->_path.c_str());
        } else {
            task->Run();
            ++runs;
        }
        // The queues hold thousands of tasks when the host issues many calls at once: the task
        // leaves or moves by its place, not by a search of the whole queue.
        if (task->CanDelete()) {
            const auto mapped = map.find(key);
            if (mapped != map.end() && mapped->second == task)
                map.erase(mapped);
            // The hold falls with its task, however that ended, so the tasks waiting below the
            // folder can run again.
            if (push && task->Node()->_kind == TaskNode::DelDirCode)
                m_mapDelDir.erase(key);
            if (*it == task)
                queue.erase(it);
            else
                queue.remove(task);
            RequeueDeletedDuringTransfer(task, push);
            delete task;
            ITask::NoteProgress();
            it = queue.begin();
            continue;
        }
        if (task->IsPaused()) {
            if (*it == task)
                queue.splice(queue.end(), queue, it);
            else
                MoveToBack(queue, task);
            it = queue.begin();
            continue;
        }
        // Reached by a task that goes on running or is held. One that finished or paused leaves no
        // digest, so it does not push back others with the same content.
        digests.insert(DigestOf(task));
        ++it;
    }
}

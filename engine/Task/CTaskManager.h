// The engine's scheduler: two queues of tasks, "pull" (downloads) and "push" (uploads and
// deletions), each with at most one task per key (app name, "/", inner path); the holds of folders
// being deleted; and the scheduling pass the main loop runs once per round, which advances at most
// three tasks of each queue by one step. A queued download's revision is in its app's set of
// revisions in transfer until the task goes. Engine thread only; nothing here blocks.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

class ITask;
class TaskNode;

class CTaskManager {
public:
    // Task runs per queue per pass.
    static constexpr int kRunsPerPass = 3;

    static CTaskManager *GetInstance();

    // Empty queues. The main loop calls it when the engine thread starts.
    void Init();
    // Ends every task with code (the host hears it once per call) and empties the queues. At a
    // stop the partial downloads stay, as after a pause.
    void Clean(int code, bool keepPartial);
    // Ends every task of the app with -37 and drops its folder holds (the app closes).
    void CleanApp(const std::string &app);
    // Ends the tasks under key with -12 (only the host's when onlyManual), keeping their partial
    // downloads when keepPartial; drops the key's folder hold. The number of tasks ended.
    int CancelTasks(const std::string &key, bool onlyManual, bool keepPartial);

    // The task for a record, or none for a code without a task (the record is then the caller's).
    static ITask *CreateTask(TaskNode *node);
    // Queues the record of a host's call (or of an automatic download), replacing the task under
    // its key; false when no task exists for its code (the record is then deleted).
    bool ReplaceAndPushBackManul(TaskNode *node);
    // The same for a task already made.
    void QueueManual(ITask *task);
    // Queues an automatic download; it never replaces a host's call for the same key, but waits
    // until that task has left.
    void QueueAutomatic(ITask *task);
    // Queue a record of the local folder sync at the front or the back: a queued task of the same
    // key is replaced only by newer work (other content, another operation, a higher revision),
    // else the new record is dropped; a deletion on the service of a path the local map does not
    // hold as in step is dropped. False when the record was dropped (it is deleted).
    bool ReplaceAndPushFront(TaskNode *node);
    bool ReplaceAndPushBack(TaskNode *node);
    // The same for tasks already made.
    bool QueueSync(ITask *task, bool front);

    // One scheduling pass over the pull queue, then the push queue.
    void RunTask();

    // Milliseconds until a task wants a run that no answer will bring (INT64_MAX: none).
    int64_t NextDueMs() const;

    bool Empty() const { return m_pull.empty() && m_push.empty() && m_autoWaiting.empty(); }
    size_t PullCount() const { return m_pull.size(); }
    size_t PushCount() const { return m_push.size(); }
    ITask *FindPull(const std::string &key) const;
    ITask *FindPush(const std::string &key) const;
    bool HasTaskOfApp(const std::string &app) const;

private:
    typedef std::list<ITask *> TaskList;
    typedef std::map<std::string, ITask *> TaskMap;

    CTaskManager() = default;
    // Ends every task of the app at or below the folder key with -35.
    void __dealDelDirectory(const std::string &app, const std::string &dirKey, bool pull);
    // Applies the folder holds to a new task: 0, or -1 when the task was refused (ended, deleted).
    int dealDelDirectory(ITask *task);
    // 1 when a folder being deleted holds the task (key: its app full path).
    int checkDelDirectory(ITask *task, const std::string &key) const;
    void RunQueue(TaskList &queue, TaskMap &map, const TaskMap &other, bool push);
    // Unlinks and deletes one task of a queue.
    static void Remove(TaskList &queue, ITask *task);
    static void MoveToBack(TaskList &queue, ITask *task);
    // old leaves its queue (ended with -12) and task takes its key, at the front or the back.
    void Replace(TaskList &queue, TaskMap &map, ITask *old, ITask *task, bool front);
    // After a sync transfer: a file deleted locally while it moved is deleted on the service too.
    void RequeueDeletedDuringTransfer(ITask *task, bool push);

    TaskList m_pull;
    TaskList m_push;
    TaskMap m_mapPull;
    TaskMap m_mapPush;
    std::map<std::string, std::string> m_mapDelDir; // folder key -> app name
    TaskList m_autoWaiting; // automatic downloads waiting for a host's call of their key
    uint64_t m_uPass = 0; // scheduling passes so far: the mark of the tasks a pass visited
    void QueueWaitingAutomatic();
};

// One open app of the signed-in user: its local root and data folder, notification mode and
// callbacks, databases, snapshot, and the count of the host's pending calls per path. Created by
// CAppManager::InitApp, deleted by CleanApp or with its manager. Engine thread only; its callbacks
// are called on the engine thread.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "DB/DBOperation.h"
#include "Snapshot/CSnapshot.h"
#include "vl_cs.h"

class PathDelta;
class ScanSystem;
class TaskNode;

class CAppNode {
public:
    static constexpr uint32_t kBaseIntervalMs = 1800000;
    // Partial downloads older than this are removed when the app opens.
    static constexpr int64_t kPartialMaxAgeSecs = 600;
    // Folder sync: full scans this often, a changed-path scan rescans after this, the hash cache
    // is committed this often.
    static constexpr uint32_t kFullScanIntervalMs = 3600000;
    static constexpr uint32_t kChangedScanIntervalMs = 20000;
    static constexpr uint32_t kCommitIntervalMs = 1000;
    // With the watcher unable to watch the whole folder: a full scan this often instead.
    static constexpr uint32_t kUnwatchedScanIntervalMs = 60000;

    // Creates the local root and the data folder, opens the databases, loads the snapshot (which
    // may call the empty callback) and removes stale partial downloads.
    CAppNode(const std::string &userId, const std::string &app, const std::string &dataFolder,
        const SAppAtrribute &attribute);
    // Saves the snapshot and closes the databases.
    ~CAppNode();
    CAppNode(const CAppNode &) = delete;
    CAppNode &operator=(const CAppNode &) = delete;

    const std::string &UserId() const { return m_strUserId; }
    const std::string &AppName() const { return m_strApp; }
    const std::string &Root() const { return m_strRoot; }
    const std::string &DataFolder() const { return m_strDataFolder; }
    _VL_CS_NOTIFY_MODE NotifyMode() const { return m_notifyMode; }
    bool Ur() const { return m_bUr; }
    bool Ir() const { return m_bIr; }
    uint32_t BaseInterval() const { return m_uBaseInterval; }
    DBOperation *DB() { return m_pDB.get(); }
    CSnapshot *Snapshot() { return m_pSnapshot.get(); }

    vl_cs_change_notify_cb ChangeCallback() const { return m_pChange; }
    void *ChangeContext() const { return m_pChangeCtx; }
    vl_cs_patch_notify_cb PatchCallback() const { return m_pPatch; }
    void *PatchContext() const { return m_pPatchCtx; }
    // The empty and update-end callbacks fire at most once per registration.
    vl_cs_empty_notify_cb TakeEmptyCallback(void *&context);
    vl_cs_change_notify_cb TakeUpdateEndCallback(void *&context);
    bool HasEmptyCallback() const { return m_pEmpty != nullptr; }
    bool HasUpdateEndCallback() const { return m_pUpdateEnd != nullptr; }
    void SetUpdateEndCallback(vl_cs_change_notify_cb callback, void *context);

    // Local folder sync runs for this app; a full comparison of both maps is due once the log
    // cycle has ended.
    bool LocalSync() const { return m_bLocalSync; }
    void SetLocalSync(bool on) { m_bLocalSync = on; }
    bool ComparePending() const { return m_bComparePending; }
    void SetComparePending(bool pending) { m_bComparePending = pending; }

    // Keeps the local root and the app's files on the service in step both ways: a full scan at
    // once, the watcher's reports after it, the comparison of both maps after the next log cycle.
    // watch false leaves the watcher off (full scans only).
    void StartSync(bool watch = true);
    void StopSync();
    // The root is the folder sync started with (same device and inode): sync holds while not.
    // Without sync: the root is a folder.
    bool RootPresent();
    void SetBaseInterval(uint32_t ms);
    const ScanSystem *Scanner() const { return m_pScan.get(); }
    // Folder sync runs and has nothing left to do for now: no scan due or path waiting, no
    // comparison pending, no task of the app queued, the log cycle closed and the snapshot saved.
    bool SyncAtRest() const;
    // Told of every sync record the timer queues (app, path, operation, revision), on the engine
    // thread; set before the engine starts (the folder sync tool prints them).
    typedef void (*QueueObserver)(
        const std::string &app, const std::string &path, uint32_t op, uint32_t revision);
    static void SetQueueObserver(QueueObserver observer) { s_observer = observer; }

    bool HasTask(const std::string &path) const;
    void InsertTask(const std::string &path);
    void DeleteTask(const std::string &path);

    // One pass of the app's timer: snapshot request, log request, notifications, save.
    void TimerCall();
    // Milliseconds until the app's timer is due.
    int64_t GetNextCallMs();
    // The same while the engine is busy: also a save that is due, or 0 for work due now.
    int64_t NextDueMs();
    void ReleaseSnapshot();

    // A change to download into memory for the change callback (automatic download mode).
    void PushAutoPull(std::unique_ptr<TaskNode> node);

private:
    void CleanPartials();
    // The sync half of the timer: scans, then the hash cache's commit.
    void SyncTimer();
    // Logs and queues the records of a scan or comparison.
    static void Queue(std::list<std::unique_ptr<TaskNode>> &records);
    int64_t SyncDueMs() const;

    std::string m_strUserId;
    std::string m_strApp;
    std::string m_strRoot;
    std::string m_strDataFolder;
    _VL_CS_NOTIFY_MODE m_notifyMode;
    vl_cs_change_notify_cb m_pChange;
    void *m_pChangeCtx;
    vl_cs_empty_notify_cb m_pEmpty;
    void *m_pEmptyCtx;
    vl_cs_change_notify_cb m_pUpdateEnd = nullptr;
    void *m_pUpdateEndCtx = nullptr;
    vl_cs_patch_notify_cb m_pPatch;
    void *m_pPatchCtx;
    std::unique_ptr<DBOperation> m_pDB;
    std::unique_ptr<CSnapshot> m_pSnapshot;
    bool m_bUr;
    bool m_bIr;
    bool m_bLocalSync = false;
    bool m_bComparePending = false;
    uint32_t m_uBaseInterval = kBaseIntervalMs;
    std::map<std::string, int> m_taskCounts;
    static QueueObserver s_observer;
    std::unique_ptr<ScanSystem> m_pScan;
    std::unique_ptr<PathDelta> m_pDelta; // after the scanner: its watcher stops first
    bool m_bFullScanDue = false;
    uint32_t m_uLastScan = 0;
    uint32_t m_uScanInterval = 0;
    uint32_t m_uLastCommit = 0;
};

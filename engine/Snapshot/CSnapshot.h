// One open app's picture of its files on the service (the server map) and on this device (the
// local map), kept current from the service's full snapshot ("sp") and its revision log ("revs").
// Turns log entries into the host's notifications (change, patch, empty, update end), persists both
// maps in the app's sp table, and answers the listing and the tasks' lookups.
//
// Engine thread only; driven by the app's timer (CAppNode::TimerCall) and the update command.
// Requests are asynchronous: each call only starts a request or reads a finished one.
//
// Phases: snapshot needed (only "sp" runs), reading the log (the cycle is open: pages follow each
// other at once, notifications wait), waiting (the cycle is closed: the notifications of the cycle
// go out, the next log request waits for the log interval).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Snapshot/SnapshotNode.h"
#include "Task/TaskNode.h"

class CAppNode;
class CHttpClient;

class CSnapshot {
public:
    static constexpr uint32_t kFirstRetryMs = 1000; // snapshot retry after a good answer
    static constexpr uint32_t kLogFirstRetryMs = 2000; // first log retry after a failure
    static constexpr uint32_t kMaxIntervalMs = 1800000;
    // Unforced saves of a changed snapshot are at least kSaveIntervalMs apart, and further apart
    // the more processor time the last save took (kSaveCostFactor times it, at most
    // kMaxSaveIntervalMs): a save rewrites a changed map whole, so saving a large app every second
    // while a batch of transfers runs would spend more on the saves than on the transfers.
    static constexpr uint32_t kSaveIntervalMs = 1000;
    static constexpr uint32_t kSaveCostFactor = 50;
    static constexpr uint32_t kMaxSaveIntervalMs = 10000;
    static constexpr int kLastOk = 200;
    static constexpr int kLastFailed = -100;

    typedef std::map<std::string, std::unique_ptr<TaskNode>> TaskMap;

    explicit CSnapshot(CAppNode *app);
    ~CSnapshot();
    CSnapshot(const CSnapshot &) = delete;
    CSnapshot &operator=(const CSnapshot &) = delete;

    void Init();
    SnapshotNode *Find(const std::string &path);
    SnapshotNode *FindSerSnapshot(const std::string &path);
    void AddLocal(const std::string &path, const SnapshotNode &node);
    void AddServ(const std::string &path, const SnapshotNode &node);
    // 0 applied, -1 ignored (the server node is as new or newer).
    int MergeSnapshot(const TaskNode &entry, SnapshotNode *server);
    // A record of one snapshot item or log entry; none when it cannot be used.
    TaskNode *CreateTaskByLog(const std::string &text, bool snapshotItem);
    TaskNode *CreateTaskByLog(const Json::Value &entry, bool snapshotItem);
    // Keeps the record of the higher revision per path (the stored one on a tie).
    static void AddDoTask(TaskNode *node, TaskMap &map);
    // The revisions of the downloads queued or under way (one count per task; the tasks enter
    // and leave): the comparison makes no second download of a revision already on its way.
    void EnterTransfer(uint32_t revision) { m_transfers.insert(revision); }
    void LeaveTransfer(uint32_t revision);
    bool InTransfer(uint32_t revision) const { return m_transfers.count(revision) != 0; }
    // The task that brings one path in step, from its local node and server node (either may be
    // none); none when nothing is to be done, the path cannot be judged now, or the download it
    // needs is on its way already. The second form looks both nodes up.
    TaskNode *CompareNode(const std::string &path, const SnapshotNode *local, const SnapshotNode *server);
    TaskNode *CompareNode(const std::string &path);
    // Compares both maps in path order into the task map; nothing while the root is not a folder.
    void CompareMap();
    // Once per timer pass: the full comparison when one is pending and the log cycle has ended,
    // then every task of the task map, in path order, appended to handed (the task manager's
    // queue takes them from there).
    void AddTask(std::list<std::unique_ptr<TaskNode>> &handed);
    void AddNotify();
    void doEmptyNotify(bool empty);

    int RequestSnapshot();
    int RequestRevLog(bool force);
    // Number of items or entries, -1 when the text cannot be used.
    int ParseSnapshot(const std::string &text);
    int ParseRevLog(const std::string &text);
    static size_t OnReadHeader(char *data, size_t size, size_t count, void *self);
    // Seconds until this snapshot needs the engine again.
    int GetNextRevSecs();
    int64_t GetNextRevMs();
    // Milliseconds until the engine must run this snapshot's timer again while it is busy anyway
    // (a request in flight wakes it by itself): the next request, a save, or 0 for work due now.
    int64_t NextDueMs();
    // Writes the changed maps in one commit: forced, or once the save interval since the last save
    // has passed. Nothing is written while the saved snapshot could not be read.
    //
    // What a crash between two saves can lose is only this picture, never what it describes: an
    // uploaded revision is on the service (the log, read again from the saved revision, brings it
    // back into the server map) and a downloaded file is in its place (the next comparison finds
    // it). The changed maps are saved together and a map left out is the same as its stored row,
    // so the saved picture is an older but consistent one. The engine also saves, forced, when it
    // falls idle and when it lets the app go (at its stop too).
    void SaveDB(bool force);
    // The least time between two unforced saves now (see kSaveCostFactor).
    uint32_t SaveIntervalMs() const { return m_uSaveInterval; }
    // Reads both maps; false when a saved map could not be read (a snapshot never saved, or one
    // that is malformed, reads as empty). Until a later call reads it, the app holds: the maps
    // stay empty and nothing is saved over it.
    bool LoadDB();
    bool Unread() const { return m_bUnread; }
    // Returns both clients and frees the maps of records.
    void Clean();
    // The log interval the snapshot returns to after its back-offs; the next log request waits
    // for it.
    void SetBaseInterval(uint32_t ms);

    // A request in flight, or more log pages due at once.
    bool OnTheWay() const;
    const SnapshotMap &ServerMap() const { return m_server; }
    const SnapshotMap &LocalMap() const { return m_local; }
    const TaskMap &SyncTasks() const { return m_tasks; }
    bool CompareReady() const { return m_bCompareReady; }
    uint32_t Revision() const { return m_uRn; }
    bool SnapshotNeeded() const { return m_bSnapshotNeeded; }
    bool CycleOpen() const { return m_bCycleOpen; }
    // Changed since it was last saved.
    bool Dirty() const { return m_bLocalDirty || m_bServerDirty; }
    int LastResult() const { return m_iLastResult; }
    uint32_t LogInterval() const { return m_uLogInterval; }
    uint32_t SnapshotInterval() const { return m_uSnapInterval; }
    const std::string &SnapshotMeta() const { return m_strSnapshotMeta; }

private:
    // Guarded's result when reading an answer threw.
    static constexpr int kThrew = -1000;
    template <typename Parse> int Guarded(const char *what, Parse parse);
    void StartRevLog();
    // Moves the log cursor forward to rn (never back).
    void MoveCursor(uint32_t rn);
    // Reads the finished log request; true when the next page is due at once.
    bool FinishRevLog();
    void FinishSnapshot();
    // Merges one record and keeps it as a notice when the host should hear of it.
    void Apply(std::unique_ptr<TaskNode> node);
    // After a full snapshot: paths the snapshot covers but no longer lists are gone.
    void ForgetVanished(uint32_t snapshotRn, const std::map<std::string, bool> &listed);
    void FireUpdateEnd();
    // While sync runs and no full comparison is pending: the path's task into the task map.
    void CompareInto(const std::string &path);
    // The local root is a folder; logged once while it is not.
    bool RootPresent();
    bool Due(uint32_t since, uint32_t interval) const;

    SnapshotMap m_local;
    SnapshotMap m_server;
    bool m_bUnread = false;
    CAppNode *m_pApp; // owns this snapshot
    std::string m_strSnapshotMeta;
    uint32_t m_uRn = 0; // the next revision the log is read from
    int m_iLogState = 0;
    int m_iSnapState = 0;
    uint32_t m_uLogTime = 0;
    uint32_t m_uSnapTime = 0;
    uint32_t m_uSaveTime = 0;
    uint32_t m_uSaveInterval = kSaveIntervalMs;
    // Each map changed since it was last saved. A save writes only the changed ones: a map not
    // written is the same as its stored row, so the rows still hold one whole picture.
    bool m_bLocalDirty = false;
    bool m_bServerDirty = false;
    bool m_bSnapshotNeeded = true;
    bool m_bCycleOpen = true;
    // Set when a log gap made the snapshot due at once; a second gap before a log page was read
    // waits for the base interval, so a service that keeps answering "gap" cannot spin us.
    bool m_bGapRetried = false;
    // A forced request (the update command) held back while no token was known, or asked while a
    // log request was in flight (one more request follows that one).
    bool m_bForcePending = false;
    CHttpClient *m_pLogClient = nullptr;
    CHttpClient *m_pSnapClient = nullptr;
    uint32_t m_uLogAsked = 0; // the revision the request in flight asked for
    TaskMap m_notices;
    TaskMap m_tasks; // sync tasks of the cycle, one per path
    std::multiset<uint32_t> m_transfers; // revisions in transfer
    bool m_bCompareReady = false;
    bool m_bRootMissingLogged = false;
    uint32_t m_uBaseInterval;
    uint32_t m_uSnapInterval = kFirstRetryMs;
    uint32_t m_uLogInterval;
    int m_iLastResult = kLastOk;
};

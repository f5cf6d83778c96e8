// The record of one engine operation: what is done to which inner path, with the entry image the
// operation works from. The snapshot builds records from the service's snapshot items and log
// entries (notices and tasks of one log cycle); the transfer and deletion tasks carry records of
// the host's calls. A record is owned by whoever holds it last: a map of the snapshot, a task, or
// the code that frees it. Engine thread only.
#pragma once

#include <cstdint>
#include <string>

#include "Snapshot/SnapshotNode.h"
#include "vl_cs.h"

class CAppNode;

class TaskNode {
public:
    // Operation codes (_op); the request codes of the host's calls are built on these.
    enum Op : uint32_t {
        PushAdd = 1,
        PushDelete = 2,
        PushModify = 3,
        PullAdd = 17,
        PullDelete = 18,
        PullModify = 19,
        GetDataCode = 49, // a download into memory (also the automatic download of a change)
    };

    // An empty record of app; state "present on the service".
    explicit TaskNode(CAppNode *app);
    TaskNode(const TaskNode &) = delete;
    TaskNode &operator=(const TaskNode &) = delete;

    uint32_t _op = 0;
    uint32_t _kind = 0;
    std::string _path;
    SnapshotNode _info; // size, mtime, flags, fh, revision, state, rev_time
    CAppNode *_app; // not owned
    vl_cs_change_notify_cb _on_change = nullptr;
    void *_change_ctx = nullptr;
    int _result = 0;
};

// The record of one engine operation: what is done to which inner path, with the entry image the
// operation works from, the caller's buffers and callbacks. The snapshot builds records from the
// service's snapshot items and log entries (notices and tasks of one log cycle); the command
// handlers build records of the host's calls, which the task manager turns into tasks. A record is
// owned by whoever holds it last: a map of the snapshot, a task, or the code that frees it. Engine
// thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Snapshot/SnapshotNode.h"
#include "vl_cs.h"

class CAppNode;
class CVlCsTaskNotify;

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
        PutDataCode = 33, // an upload from memory
        GetDataCode = 49, // a download into memory (also the automatic download of a change)
        PutFileCode = 65, // an upload of a local file
        GetFileCode = 81, // a download to a local file
        DelDirCode = 97, // a deletion of a cloud folder
        DelFileCode = 113, // a deletion of a cloud file
    };

    // An empty record of app; state "present on the service".
    explicit TaskNode(CAppNode *app);
    // A record built with code for path with the entry facts the caller knows.
    TaskNode(CAppNode *app, uint32_t code, const std::string &path, const FileBasicMeta &meta,
        const unsigned char *fh, uint32_t revision);
    TaskNode(const TaskNode &) = delete;
    TaskNode &operator=(const TaskNode &) = delete;

    // The task key: the app name, "/", the inner path.
    std::string GetAppFullPath() const;
    // A pull record: served by the download queue.
    bool IsPull() const { return _op == PullAdd || _op == PullDelete || _op == PullModify; }
    // The bytes a memory download delivers (what _pdata points at), or none.
    unsigned char *ReceivedData() const { return _pdata ? *_pdata : nullptr; }
    uint64_t ReceivedLength() const { return _plen ? *_plen : 0; }

    uint32_t _op = 0;
    uint32_t _kind = 0;
    std::string _path;
    // Content hashes of an upload: the digest of the segment digests, one digest per segment, the
    // sampled signature. Empty until hashed.
    std::vector<unsigned char> _hhash;
    std::vector<unsigned char> _hashs;
    std::vector<unsigned char> _sig;
    SnapshotNode _info; // size, mtime, flags, fh, revision, state, rev_time
    CAppNode *_app; // not owned
    std::list<std::string> _sigs; // per-segment signatures of a download
    std::string _cloud_path;
    std::string _local_src;
    std::string _local_dst;
    std::vector<unsigned char> _data; // the caller's bytes of a put_data
    // Where a memory download delivers its buffer and length: the record's own holders unless a
    // blocking caller gave its own (the buffer is then the caller's).
    unsigned char **_pdata;
    uint64_t *_plen;
    unsigned char *_recv = nullptr; // C allocator; freed with the record unless handed over
    uint64_t _recv_len = 0;
    int _conflict = 0; // 0 none, 1 overwrite, 2 rename on conflict
    bool _manual = false; // a host's call: counted in the app's task table
    bool _force = false;
    vl_cs_on_return_cb _on_return = nullptr;
    void *_return_ctx = nullptr;
    vl_cs_progress_cb _on_progress = nullptr;
    void *_progress_ctx = nullptr;
    vl_cs_change_notify_cb _on_change = nullptr;
    void *_change_ctx = nullptr;
    int _result = 0;
    // A blocking caller waits until the task ends: its code goes here, then the caller is released.
    CVlCsTaskNotify *_blocking = nullptr;
    int *_blocking_result = nullptr;

    ~TaskNode();
};

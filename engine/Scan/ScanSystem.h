// The scanner of an app's local folder and the content-hash cache of its files.
//
// A scan walks the local root (or a set of changed paths), merges what it finds with the cache
// and the app's local snapshot, and turns every difference into a task record. It never follows a
// link: links, FIFOs, sockets and devices are left alone (never uploaded, replaced or removed), as
// is any name the service cannot carry ("\", a control character, invalid UTF-8, a path over 260
// bytes): such a name is never turned into another path. Each is logged once. A path the scan
// cannot judge this pass (left alone, unreadable, still being written, changed while hashed) is
// held: its snapshot entry, and every entry below it, gives no task, so a file the scan could not
// read is never taken for a deleted one. Names compare byte for byte, as the service keys them.
//
// The content-hash cache of an app's local files, kept in the app's Meta table: a file is hashed
// again only when its size or modification time differs from its row. Used by the transfer tasks
// and the snapshot comparison. Engine thread only; the rows join the Meta table's open batch.
//
// Rows are keyed by the file's path below the app's local root; a file outside the root is hashed
// but never cached, so two such files can never share a row. A file modified within the last
// second is not cached either: a rewrite in the same second at the same size would otherwise
// keep its old hash.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "FileSystem/file.h"
#include "Snapshot/SnapshotNode.h"

class CAppNode;
class TaskNode;

class ScanSystem {
public:
    typedef std::list<std::unique_ptr<TaskNode>> TaskList;
    enum class Skip { Special, Name };
    // A file modified this recently is still being written: it is looked at again once it settles.
    static const int64_t kSettleSecs = 2;
    // Longest relative path the service's file entries carry, in bytes.
    static const size_t kMaxScanPathBytes = 260;

    explicit ScanSystem(CAppNode *app);
    ~ScanSystem();
    ScanSystem(const ScanSystem &) = delete;
    ScanSystem &operator=(const ScanSystem &) = delete;

    // Full scan of the root against the local snapshot: tasks appended to tasks. -1, with no
    // task, when the root is empty, missing, not a folder, cannot be listed or is another folder
    // than the one found first (device and inode); else 0.
    int scan(const SnapshotMap &local, TaskList &tasks);
    // Changed-path scan of full paths below the root: only those paths give tasks. 0; -1, with no
    // task, when the root is missing, not a folder or another folder than the one found first.
    int scan(const std::set<std::string> &paths, const SnapshotMap &local, TaskList &tasks);

    // Whether a regular file with these facts has stood still long enough (kSettleSecs) to be taken
    // as written: a file still being written is never hashed for an upload.
    static bool settled(const FileBasicMeta &meta);

    // Names the engine keeps to itself: a first component beginning ".cs".
    static bool isSkippedFile(const std::string &relative);
    // Whether the service can carry this relative path.
    static bool isCarriedName(const std::string &relative);

    // Relative paths left alone so far, each logged once, with why.
    const std::map<std::string, Skip> &skipped() const { return m_skipped; }
    // Full paths of files still being written when last seen.
    const std::set<std::string> &settling() const { return m_settling; }
    // Moves the settling paths that have settled (or gone) into paths, for a changed-path scan.
    void takeSettled(std::set<std::string> &paths);

    const std::string &root() const { return m_root; }
    // The root is the folder found first (device and inode) and carries the sync marker (or
    // nothing in the local map is in step yet, and the marker is made); logged once while not.
    bool RootPresent() { return rootPresent(); }
    // The marker of a synced root, below its ".cs" folder: a folder made anew in the root's place
    // (while the engine was not running) lacks it, so it is never taken for the synced folder
    // emptied.
    static const char *const kRootMarker;
    static bool hasMarker(const std::string &root);
    static void writeMarker(const std::string &root);

    // lstat of relative below root, every folder on the way opened without following a link: 0
    // (a link or special file has neither the directory nor the regular-file flag); 1 when it
    // does not exist; -1 when it cannot be judged.
    static int statBelowRoot(const std::string &root, const std::string &relative, FileBasicMeta &meta);

    // Stats the file (its failure code), fills size, mtime and flags, then getFileHash.
    static int getFileMeta(CAppNode *app, const std::string &path, RegFileMeta &meta);
    // meta carries size and mtime: 0 at once for a directory; the cached hashes when the row
    // matches both; else generateFileHash.
    static int getFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta);
    // Hashes the file; -1 when it changed while it was read; the stat or read failure code.
    static int generateFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta);
    static bool hashMatch(CAppNode *app, const std::string &path, const unsigned char *hash);
    // After a download or a local change: hashes the file again, or drops its row when it is gone
    // or cannot be hashed.
    static void updateCache(CAppNode *app, const std::string &path);

    // The row key of a file: its path below the app's root. False for a file outside the root.
    static bool cacheKey(const CAppNode *app, const std::string &path, std::string &key);

private:
    class Walker;
    friend class Walker;

    int visit(const std::string &path, const FileBasicMeta &meta);
    void listFailed(const std::string &path);
    void deltaVisit(const std::string &relative);
    void todo(const std::string &relative, const RegFileMeta &record);
    // A full-scan merge of one path with the cache rows: true with the hashes copied into record
    // when a row matches.
    bool mergeCache(const std::string &relative, RegFileMeta &record);
    // Hashes the regular file at relative without following a link; 0 when it held still.
    int hashFile(const std::string &relative, RegFileMeta &record);
    // lstat of relative, every folder on the way resolved without following a link: 0; 1 when it
    // does not exist; -1 when it cannot be judged.
    int statRelative(const std::string &relative, FileBasicMeta &meta);
    bool rootPresent();
    // The marker is there, or made now while the local map holds nothing in step.
    bool markerOk();
    void hold(const std::string &relative) { m_held.insert(relative); }
    bool held(const std::string &relative) const;
    void leave(const std::string &relative, Skip why);
    // The rule for a snapshot entry whose local file is gone.
    void goneTask(const std::string &relative, const SnapshotNode &node);
    void addTask(uint32_t op, const std::string &relative, const FileBasicMeta &meta, const unsigned char *fh,
        uint32_t revision);
    std::string relativeOf(const std::string &full) const;

    CAppNode *m_app;
    std::string m_root;
    bool m_fullScan = false;
    bool m_cacheExhausted = false;
    bool m_rootUnlisted = false;
    // The root's identity, from the first time it was found.
    bool m_bRootKnown = false;
    bool m_bRootHeld = false;
    uint64_t m_rootDevice = 0;
    uint64_t m_rootInode = 0;
    std::string m_lastVisited;
    bool m_visitedAny = false;
    std::map<std::string, std::unique_ptr<RegFileMeta>> m_cache;
    std::map<std::string, std::unique_ptr<RegFileMeta>>::iterator m_cacheCursor;
    const SnapshotMap *m_local = nullptr;
    SnapshotMap::const_iterator m_snapCursor;
    TaskList *m_tasks = nullptr;
    std::map<std::string, RegFileMeta> m_records;
    std::set<std::string> m_held;
    std::map<std::string, Skip> m_skipped;
    std::set<std::string> m_settling;
};

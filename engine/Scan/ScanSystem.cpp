#include "Scan/ScanSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "App/CAppNode.h"
#include "Task/TaskNode.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

// A file whose modification time is this close to now may still change within that second.
const int64_t kRacyWindowSecs = 1;
// Cache rows read per page during a full scan.
const int kCachePage = 100;

GlobalLogger *logger()
{
    return GlobalLogger::instance();
}

// The nanoseconds show a rewrite within one second, which the whole-second times in the records
// cannot.
bool sameStat(const struct stat &a, const struct stat &b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

} // namespace

// Forwards traversal's callbacks to the private visit and listFailed, which it can reach as a
// friend. It holds only a reference, so it must not outlive the scanner.
class ScanSystem::Walker : public TraversalCallback {
public:
    explicit Walker(ScanSystem &scan)
        : m_scan(scan)
    { }
    int visit(const std::string &path, const FileBasicMeta &meta) override
    {
        return m_scan.visit(path, meta);
    }
    void listFailed(const std::string &folder) override { m_scan.listFailed(folder); }

private:
    ScanSystem &m_scan;
};

ScanSystem::ScanSystem(CAppNode *app)
    : m_app(app)
    , m_root(app->Root())
{
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    // Fixes the root's device and inode now if the folder exists. The result is not needed, as
    // each scan asks again.
    rootPresent();
}

ScanSystem::~ScanSystem() = default;

bool ScanSystem::isSkippedFile(const std::string &relative)
{
    // Matches ".cs/x" and ".csx" but not "a/.cs", since only the start of the relative path is
    // compared.
    return relative.compare(0, 3, ".cs") == 0;
}

bool ScanSystem::isCarriedName(const std::string &relative)
{
    return relative.size() <= kMaxScanPathBytes && inner_path_allowed(relative);
}

std::string ScanSystem::relativeOf(const std::string &full) const
{
    // The slash is part of the prefix: with root "/data/app", "/data/app2/x" is outside. The root
    // itself gives an empty string too.
    const std::string prefix = m_root == "/" ? m_root : m_root + "/";
    if (full.size() <= prefix.size() || full.compare(0, prefix.size(), prefix) != 0)
        return std::string();
    return full.substr(prefix.size());
}

bool ScanSystem::held(const std::string &relative) const
{
    if (m_held.empty())
        return false;
    // For "a/b/c" the loop asks for "a" and "a/b" and the last line for the full path, so a held
    // folder covers its whole subtree.
    for (size_t end = relative.find('/'); end != std::string::npos; end = relative.find('/', end + 1)) {
        if (m_held.count(relative.substr(0, end)))
            return true;
    }
    return m_held.count(relative) != 0;
}

void ScanSystem::leave(const std::string &relative, Skip why)
{
    hold(relative);
    // Each scan empties m_held but not m_skipped, so the hold is renewed every time while the log
    // line comes once per path.
    if (m_skipped.emplace(relative, why).second)
        logger()->error("skip %s:%s\n",
            why == Skip::Special ? "link or special file" : "name the service cannot carry",
            relative.c_str());
}

bool ScanSystem::settled(const FileBasicMeta &meta)
{
    // A file with time 100 is settled from 102 on. One dated in the future stays unsettled until
    // the clock is kSettleSecs past it.
    return int64_t(meta.mtime) + kSettleSecs <= int64_t(time(nullptr));
}

void ScanSystem::addTask(uint32_t op, const std::string &relative, const FileBasicMeta &meta,
    const unsigned char *fh, uint32_t revision)
{
    m_tasks->emplace_back(new TaskNode(m_app, op, relative, meta, fh, revision));
}

// The two state bits decide: Present with InStep gives PushDelete, Present alone PullAdd, neither
// PullDelete. InStep without Present gives nothing, as the entry already agrees that the file is
// gone. The hold is tested first, because a path that could not be judged would otherwise look
// like a missing one.
void ScanSystem::goneTask(const std::string &relative, const SnapshotNode &node)
{
    if (held(relative))
        return;
    const uint32_t state = node.state;
    if (state & SnapshotNode::Present)
        addTask(state & SnapshotNode::InStep ? TaskNode::PushDelete : TaskNode::PullAdd, relative, node.meta,
            node.hash, node.revision);
    else if (!(state & SnapshotNode::InStep))
        addTask(TaskNode::PullDelete, relative, node.meta, node.hash, node.revision);
}

int ScanSystem::scan(const SnapshotMap &local, TaskList &tasks)
{
    m_fullScan = true;
    logger()->debug("Begin Scan:%s\n", m_root.c_str());
    if (m_root.empty())
        return -1;
    if (!rootPresent())
        return -1;
    m_rootUnlisted = false;
    const size_t before = tasks.size();
    m_cacheExhausted = false;
    m_lastVisited.clear();
    m_visitedAny = false;
    m_cache.clear();
    // A cursor at the end makes mergeCache load the first page at the first visit.
    m_cacheCursor = m_cache.end();
    m_local = &local;
    m_snapCursor = local.begin();
    m_tasks = &tasks;
    m_held.clear();
    Walker walker(*this);
    const int result = traversal(m_root, walker);
    // Rows sorting after the last path visited have no file any more. With nothing visited there
    // is no path to delete after.
    if (!m_cacheExhausted && m_visitedAny) {
        logger()->debug("del meta after app:%s, path:%s\n", m_app->AppName().c_str(), m_lastVisited.c_str());
        m_app->DB()->delMetaAfter(m_lastVisited);
    }
    for (; m_snapCursor != local.end(); ++m_snapCursor)
        goneTask(m_snapCursor->first, m_snapCursor->second);
    m_cache.clear();
    m_tasks = nullptr;
    m_local = nullptr;
    // With the root unlisted, the loop above took the unreached entries for deleted files. Cutting
    // the list back drops those tasks and keeps the ones the caller already had: with 3 before and
    // 50 added, 3 remain.
    if (m_rootUnlisted) {
        tasks.resize(before);
        return -1;
    }
    return result;
}

// Rows and paths both ascend, so one forward pass is enough. With rows b and d in the page and
// path c, b has no file and is deleted from the database; d sorts later and stays for a later
// path, and c has no row, so the result is false.
bool ScanSystem::mergeCache(const std::string &relative, RegFileMeta &record)
{
    while (!m_cacheExhausted) {
        if (m_cacheCursor == m_cache.end()) {
            // From the path visited before this one, so this path's own row is in the page.
            m_cache.clear();
            if (m_app->DB()->enumMeta(m_visitedAny ? &m_lastVisited : nullptr, kCachePage, m_cache) != 0
                || m_cache.empty()) {
                m_cacheExhausted = true;
                m_cache.clear();
                m_cacheCursor = m_cache.end();
                return false;
            }
            m_cacheCursor = m_cache.begin();
        }
        const int order = m_cacheCursor->first.compare(relative);
        if (order > 0)
            return false;
        if (order == 0) {
            const RegFileMeta &row = *m_cacheCursor->second;
            const bool match = (record.flags & FileBasicMeta::RegularFile) && row.size == record.size
                && row.mtime == record.mtime;
            if (match) {
                memcpy(record.fh, row.fh, kHashSize);
                memcpy(record.sig, row.sig, kHashSize);
                memcpy(record.hhash, row.hhash, kHashSize);
                record.block_hashes = row.block_hashes;
            }
            // Only the page entry goes. The database row stays until hashFile stores new hashes
            // over it or a later scan finds no file for it.
            m_cacheCursor = m_cache.erase(m_cacheCursor);
            return match;
        }
        logger()->debug("del meta app:%s,path:%s\n", m_app->AppName().c_str(), m_cacheCursor->first.c_str());
        m_app->DB()->delMeta(m_cacheCursor->first);
        m_cacheCursor = m_cache.erase(m_cacheCursor);
    }
    return false;
}

int ScanSystem::visit(const std::string &path, const FileBasicMeta &meta)
{
    const std::string relative = relativeOf(path);
    if (relative.empty())
        return path == m_root ? 0 : 1;
    RegFileMeta record;
    record.size = meta.size;
    record.mtime = meta.mtime;
    record.flags = meta.flags;
    // Has to run before m_lastVisited moves on, since a new page starts after that path, and
    // before the filters below, so the cursor keeps pace with paths that are turned away.
    const bool cached = mergeCache(relative, record);
    m_lastVisited = relative;
    m_visitedAny = true;

    if (isSkippedFile(relative)) {
        // goneTask looks at m_held, not at the name, so the hold is what keeps such an entry from
        // giving a task.
        hold(relative);
        return 1;
    }
    if (meta.flags & FileBasicMeta::Missing) {
        // Gone between the listing and the look: a later pass sees it.
        hold(relative);
        return 1;
    }
    if (!(meta.flags & (FileBasicMeta::Directory | FileBasicMeta::RegularFile))) {
        leave(relative, Skip::Special);
        return 1;
    }
    if (!isCarriedName(relative)) {
        leave(relative, Skip::Name);
        return 1;
    }
    if (meta.flags & FileBasicMeta::Directory) {
        todo(relative, record);
        return 0;
    }
    if (cached) {
        todo(relative, record);
        return 0;
    }
    // The hold keeps an existing snapshot entry from being taken for a deleted file; takeSettled
    // brings the path back later.
    if (!settled(meta)) {
        m_settling.insert(path);
        hold(relative);
        return 0;
    }
    if (hashFile(relative, record) != 0) {
        hold(relative);
        return 0;
    }
    todo(relative, record);
    return 0;
}

void ScanSystem::listFailed(const std::string &path)
{
    const std::string relative = relativeOf(path);
    logger()->error("scan cannot list:%s\n", path.c_str());
    // An unlisted root voids the whole scan, while any other folder only holds its own subtree.
    if (relative.empty())
        m_rootUnlisted = true;
    else
        hold(relative);
}

int ScanSystem::hashFile(const std::string &relative, RegFileMeta &record)
{
    logger()->debug("re-generate hash:%s\n", relative.c_str());
    // O_NONBLOCK keeps the open from hanging if a FIFO has taken the file's place; the S_ISREG
    // test then turns it away.
    const int fd = openBelowRoot(m_root, relative, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    struct stat before { };
    struct stat after { };
    int result = -1;
    // The open file must still have the listed size and time, or the hashes would be stored under
    // facts that are not its own.
    if (fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && uint64_t(before.st_size) == record.size
        && uint64_t(before.st_mtime) == record.mtime) {
        record.prepare(record.size);
        result = generateFdHash(fd, record);
        // Changed while it was read: neither cached nor given a task this pass.
        if (result == 0 && (fstat(fd, &after) != 0 || !sameStat(before, after)))
            result = -1;
    }
    close(fd);
    if (result != 0)
        return result;
    // A file with time 100 is cached from 102 on, not yet at 101. The hashes are good for this
    // pass either way, so the result is 0.
    if (int64_t(record.mtime) < int64_t(time(nullptr)) - kRacyWindowSecs)
        m_app->DB()->setMeta(relative, record);
    return 0;
}

int ScanSystem::statRelative(const std::string &relative, FileBasicMeta &meta)
{
    return statBelowRoot(m_root, relative, meta);
}

// For "a/b/c" openBelowRoot opens "a/b" and fstatat looks at "c" inside it. Only ENOENT counts as
// gone; another error, such as a denied folder, gives -1 and so is not mistaken for a deletion.
int ScanSystem::statBelowRoot(const std::string &root, const std::string &relative, FileBasicMeta &meta)
{
    const size_t slash = relative.rfind('/');
    int dir = slash == std::string::npos
        ? open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
        : openBelowRoot(root, relative.substr(0, slash), O_RDONLY | O_DIRECTORY);
    if (dir < 0)
        return errno == ENOENT ? 1 : -1;
    struct stat st { };
    const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
    const int rc = fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    // Saved first, because close may change errno.
    const int saved = errno;
    close(dir);
    if (rc != 0)
        return saved == ENOENT ? 1 : -1;
    meta.size = uint64_t(st.st_size);
    meta.mtime = uint64_t(st.st_mtime);
    meta.flags = 0;
    if (S_ISDIR(st.st_mode))
        meta.flags = FileBasicMeta::Directory;
    else if (S_ISREG(st.st_mode))
        meta.flags = FileBasicMeta::RegularFile;
    return 0;
}

const char *const ScanSystem::kRootMarker = ".cs/sync-root";

bool ScanSystem::hasMarker(const std::string &root)
{
    struct stat st { };
    return lstat(get_fullpath(root, kRootMarker).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Errors are not reported; markerOk looks again with hasMarker. Without O_TRUNC an existing marker
// is left as it is, and O_NOFOLLOW refuses a link in its place.
void ScanSystem::writeMarker(const std::string &root)
{
    wchar_mkdir(get_fullpath(root, kPartialFolder), false, 0700);
    const int fd
        = open(get_fullpath(root, kRootMarker).c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

// With the marker missing, a single entry in step is enough to refuse, since an empty folder would
// then read as deletions to push. With none in step the marker is made, and a failed write still
// gives false.
bool ScanSystem::markerOk()
{
    if (hasMarker(m_root))
        return true;
    const CSnapshot *snapshot = m_app->Snapshot();
    if (snapshot) {
        for (const auto &entry : snapshot->LocalMap())
            if (entry.second.state & SnapshotNode::InStep)
                return false;
    }
    writeMarker(m_root);
    return hasMarker(m_root);
}

bool ScanSystem::rootPresent()
{
    // A root that is gone, or another folder in its place (an empty one made anew, a mount point
    // whose file system went), is never "everything was deleted": the scan waits for the root the
    // first scan found.
    struct stat st { };
    const bool folder = stat(m_root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    // Set once and kept for the life of this object, so a folder with another device or inode is
    // refused even if its contents are complete.
    if (folder && !m_bRootKnown) {
        m_bRootKnown = true;
        m_rootDevice = uint64_t(st.st_dev);
        m_rootInode = uint64_t(st.st_ino);
    }
    const bool same = folder && uint64_t(st.st_dev) == m_rootDevice && uint64_t(st.st_ino) == m_rootInode;
    if (same && markerOk()) {
        m_bRootHeld = false;
        return true;
    }
    if (!m_bRootHeld)
        logger()->error("scan root %s:%s\n", folder ? "replaced" : "missing", m_root.c_str());
    m_bRootHeld = true;
    return false;
}

int ScanSystem::scan(const std::set<std::string> &paths, const SnapshotMap &local, TaskList &tasks)
{
    if (m_root.empty() || !rootPresent())
        return -1;
    m_fullScan = false;
    m_local = &local;
    m_snapCursor = local.begin();
    m_tasks = &tasks;
    m_held.clear();
    m_records.clear();
    for (const std::string &path : paths) {
        const std::string relative = relativeOf(path);
        if (!relative.empty())
            deltaVisit(relative);
    }
    for (const auto &record : m_records)
        todo(record.first, record.second);
    m_records.clear();
    m_tasks = nullptr;
    m_local = nullptr;
    return 0;
}

void ScanSystem::deltaVisit(const std::string &relative)
{
    if (isSkippedFile(relative))
        return;
    if (!isCarriedName(relative)) {
        leave(relative, Skip::Name);
        return;
    }
    FileBasicMeta meta;
    const int found = statRelative(relative, meta);
    if (found < 0)
        return;
    RegFileMeta record;
    if (found == 1) {
        record.flags = FileBasicMeta::Missing;
    } else {
        if (!(meta.flags & (FileBasicMeta::Directory | FileBasicMeta::RegularFile))) {
            leave(relative, Skip::Special);
            return;
        }
        record.size = meta.size;
        record.mtime = meta.mtime;
        record.flags = meta.flags;
        if (meta.flags & FileBasicMeta::RegularFile) {
            if (!settled(meta)) {
                m_settling.insert(m_root + "/" + relative);
                return;
            }
            RegFileMeta row;
            if (m_app->DB()->getMeta(relative, row) == 0 && row.size == record.size
                && row.mtime == record.mtime) {
                memcpy(record.fh, row.fh, kHashSize);
                memcpy(record.sig, row.sig, kHashSize);
                memcpy(record.hhash, row.hhash, kHashSize);
                record.block_hashes = row.block_hashes;
            } else if (hashFile(relative, record) != 0) {
                return;
            }
        }
    }
    m_records[relative] = record;
}

void ScanSystem::todo(const std::string &relative, const RegFileMeta &record)
{
    if (isSkippedFile(relative) || !m_tasks || !m_local)
        return;
    const bool missing = record.flags & FileBasicMeta::Missing;
    // A changed-path scan looks up each path: walking the snapshot entries in between would cost
    // the whole tree for a few changes. A full scan walks them all anyway, to find the gone ones.
    if (!m_fullScan && m_snapCursor != m_local->end() && m_snapCursor->first.compare(relative) < 0)
        m_snapCursor = m_local->lower_bound(relative);
    bool found = false;
    while (m_snapCursor != m_local->end()) {
        const int order = m_snapCursor->first.compare(relative);
        if (order < 0) {
            // With a, b and c in the snapshot and only a and c on disk, the visit to c finds the
            // cursor at b and reports b as gone.
            if (m_fullScan)
                goneTask(m_snapCursor->first, m_snapCursor->second);
            ++m_snapCursor;
            continue;
        }
        if (order > 0)
            break;
        found = true;
        const SnapshotNode &node = m_snapCursor->second;
        ++m_snapCursor;
        if (missing) {
            goneTask(relative, node);
            if (node.meta.flags & FileBasicMeta::Directory) {
                const std::string below = relative + "/";
                for (; m_snapCursor != m_local->end()
                     && m_snapCursor->first.compare(0, below.size(), below) == 0;
                     ++m_snapCursor)
                    goneTask(m_snapCursor->first, m_snapCursor->second);
            }
        } else {
            // Equal hashes alone do not suffice: an entry that is Present but not InStep still
            // gives PushModify. An entry that is not Present gives PushAdd, and both carry the
            // entry's revision.
            const bool inStep = (node.state & SnapshotNode::InStep) && (node.state & SnapshotNode::Present);
            if (!inStep || memcmp(record.fh, node.hash, kHashSize) != 0)
                addTask(node.state & SnapshotNode::Present ? TaskNode::PushModify : TaskNode::PushAdd,
                    relative, record, record.fh, node.revision);
        }
        break;
    }
    // No entry means a new path, hence revision 0. A path missing both here and on disk needs no
    // task.
    if (!found && !missing)
        addTask(TaskNode::PushAdd, relative, record, record.fh, 0);
}

void ScanSystem::takeSettled(std::set<std::string> &paths)
{
    for (auto it = m_settling.begin(); it != m_settling.end();) {
        FileBasicMeta meta;
        // A path that can no longer be looked up is handed on too, so that the changed-path scan
        // can find it missing.
        if (linkInfo(*it, meta) != 0 || settled(meta)) {
            paths.insert(*it);
            it = m_settling.erase(it);
        } else {
            ++it;
        }
    }
}

// Trims and cuts as the constructor and relativeOf do, so scans and single-file calls meet in the
// same row: root "/data/app/" and path "/data/app/a/b" give "a/b". On false, key is left
// untouched.
bool ScanSystem::cacheKey(const CAppNode *app, const std::string &path, std::string &key)
{
    std::string root = app->Root();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    key = path.substr(prefix.size());
    return true;
}

int ScanSystem::getFileMeta(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    FileBasicMeta basic;
    const int result = fileInfo(path, basic);
    if (result != 0)
        return result;
    meta.prepare(basic.size);
    meta.mtime = basic.mtime;
    meta.flags = basic.flags;
    return getFileHash(app, path, meta);
}

int ScanSystem::getFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    if (meta.flags & FileBasicMeta::Directory)
        return 0;
    std::string key;
    RegFileMeta row;
    // cacheKey comes first, so for a file outside the root the database is not asked and the file
    // is hashed at every call.
    if (cacheKey(app, path, key) && app->DB()->getMeta(key, row) == 0 && row.size == meta.size
        && row.mtime == meta.mtime) {
        memcpy(meta.fh, row.fh, kHashSize);
        memcpy(meta.sig, row.sig, kHashSize);
        memcpy(meta.hhash, row.hhash, kHashSize);
        meta.block_hashes = row.block_hashes;
        return 0;
    }
    return generateFileHash(app, path, meta);
}

int ScanSystem::generateFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    GlobalLogger::instance()->debug("re-generate hash:%s\n", path.c_str());
    meta.prepare(meta.size);
    int result = generateHash(path, meta);
    if (result != 0)
        return result;
    FileBasicMeta now;
    result = fileInfo(path, now);
    if (result != 0)
        return result;
    // A file that changed during the read may have been hashed half old, half new, so the result
    // is refused before it can reach the cache.
    if (now.size != meta.size || now.mtime != meta.mtime)
        return -1;
    std::string key;
    if (cacheKey(app, path, key) && int64_t(meta.mtime) < int64_t(time(nullptr)) - kRacyWindowSecs)
        app->DB()->setMeta(key, meta);
    return 0;
}

bool ScanSystem::hashMatch(CAppNode *app, const std::string &path, const unsigned char *hash)
{
    RegFileMeta meta;
    // Any failure counts as no match, so false does not tell a missing file from a different one.
    return getFileMeta(app, path, meta) == 0 && memcmp(meta.fh, hash, kHashSize) == 0;
}

void ScanSystem::updateCache(CAppNode *app, const std::string &path)
{
    std::string key;
    const bool cached = cacheKey(app, path, key);
    FileBasicMeta basic;
    if (fileInfo(path, basic) != 0) {
        if (cached)
            app->DB()->delMeta(key);
        return;
    }
    RegFileMeta meta;
    meta.prepare(basic.size);
    meta.mtime = basic.mtime;
    meta.flags = basic.flags;
    // Hashes without asking the old row. On failure the row is dropped, so its hashes cannot be
    // handed out for contents nobody could check.
    if (generateFileHash(app, path, meta) != 0 && cached)
        app->DB()->delMeta(key);
}

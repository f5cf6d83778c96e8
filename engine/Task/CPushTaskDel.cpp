/*
 * Sends deletions to the service and, once they are accepted, brings the app's snapshot and the
 * local tree into line. Each task runs in two passes through RunTask: with m_iStep at 0 it posts
 * the request and moves to 1, and a later run reads the answer through the shared ReadAnswer,
 * which sorts it into success, a pause or a failure. The single-file and folder tasks remove local
 * data only after the service agreed and only where no symbolic link lies on the path. The local
 * sync's task instead starts from a path already gone from disk, so it verifies that first and
 * touches only the snapshot afterwards.
 */
#include "Task/CPushTaskDel.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "App/CAppNode.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Scan/ScanSystem.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

// Replaces the low three state bits with ChangedHere and keeps the higher ones, so a state of 0x1D
// keeps 0x18 before the mark is added.
uint32_t deletedHere(uint32_t state)
{
    return (state & ~7u) | SnapshotNode::ChangedHere;
}

} // namespace

// Answers true when a link is found or when a component cannot be examined, so callers that delete
// err on the side of keeping files. Every prefix is tested in turn because lstat follows links in
// all but the last component. The final component counts too: a path that is itself a link is
// reported as crossing one.
bool pathCrossesLink(const std::string &root, const std::string &inner)
{
    struct stat st;
    if (lstat(root.c_str(), &st) != 0)
        return errno != ENOENT;
    if (S_ISLNK(st.st_mode))
        return true;
    std::string path = root;
    size_t start = 0;
    // Empty components are skipped: for "a//b" the loop tests root/a and then root/a/b. An empty
    // inner path leaves only the root tested.
    while (start <= inner.size()) {
        size_t end = inner.find('/', start);
        if (end == std::string::npos)
            end = inner.size();
        if (end > start) {
            path += "/" + inner.substr(start, end - start);
            // A missing component ends the walk with false, as nothing can exist below it; any
            // other error, such as denied access, counts as a crossing.
            if (lstat(path.c_str(), &st) != 0)
                return errno != ENOENT;
            if (S_ISLNK(st.st_mode))
                return true;
        }
        start = end + 1;
    }
    return false;
}

// ---- common

const CPushTaskDelBase::SAnswerCodes CPushTaskDelBase::kFileCodes = { VL_CS_ERROR_CODE_BAD_REQUEST, 3,
    VL_CS_ERROR_CODE_REVISION_MISMATCH, "Revision mismatch\n", "%s upload(delete) fail\n" };

CPushTaskDelBase::CPushTaskDelBase(TaskNode *node)
    : ITask(node)
{
    m_strCacheDir = get_fullpath(m_strRoot, kPartialFolder) + "/";
}

CPushTaskDelBase::~CPushTaskDelBase()
{
    // Hands back a client still held when the task is destroyed before its answer was read.
    PutClient(&m_pClient);
}

void CPushTaskDelBase::SendDeleteRevision()
{
    TaskNode &node = *m_pTaskNode;
    CSyncProtocol::SRevision revision;
    revision.op = TaskNode::PushDelete;
    revision.fh = node._info.hash;
    revision.directory = (node._info.meta.flags & FileBasicMeta::Directory) != 0;
    revision.mtime = node._info.meta.mtime;
    revision.p_rev = node._info.revision;
    revision.size = node._info.meta.size;
    revision.ur = node._app->Ur();
    const std::string body = CSyncProtocol::RevisionBody(revision);
    m_pClient = GetClient();
    m_pClient->PostA(CSyncProtocol::PathURL(*m_pClient, "rev", node._path, node._app->AppName()), body.data(),
        body.size(), kRequestTimeoutSecs);
    m_iStep = 1;
}

// True only for status 200, ret 0 and a non-empty body. Otherwise the task has already been paused
// or failed here, or no answer could be taken yet, and the caller just returns.
bool CPushTaskDelBase::ReadAnswer(const SAnswerCodes &codes, std::string &body)
{
    int status = 0;
    int ret = 0;
    if (!TakeAnswer(&m_pClient, status, ret, body))
        return false;
    // Reset before the answer is judged, so a task that pauses below sends its request anew when
    // it runs again instead of waiting for an answer already consumed.
    m_iStep = 0;
    const char *path = m_pTaskNode->_path.c_str();
    if (status == 400) {
        if (codes.badRequest == VL_CS_ERROR_CODE_PROTOCOL)
            GlobalLogger::instance()->debug("Response Error Path(%s),Code(%d)\n", path, status);
        Fail(codes.badRequest, "RunTask", __LINE__);
        return false;
    }
    if (status != 200) {
        OnPause("RunTask", __LINE__);
        return false;
    }
    // The refusal code differs per request, 3 for a file revision and 8 for a folder, and ends the
    // task, since repeating the same request is not attempted.
    if (ret == codes.refusedRet) {
        GlobalLogger::instance()->error("%s", codes.refusedText);
        Fail(codes.refusedCode, "RunTask", __LINE__);
        return false;
    }
    if (ret == 2) {
        Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
        return false;
    }
    if (ret != 0 || body.empty()) {
        GlobalLogger::instance()->debug(codes.failText, path);
        OnPause("RunTask", __LINE__);
        return false;
    }
    return true;
}

// Builds the entry from the service's answer and stores one image on both the local and the server
// side, so the two agree on the revision. False, with the snapshot untouched, when there is no
// snapshot, the body yields no entry, or the entry names another path.
bool CPushTaskDelBase::RecordDeletion(const std::string &body, uint32_t state)
{
    TaskNode &node = *m_pTaskNode;
    CSnapshot *snapshot = node._app->Snapshot();
    std::unique_ptr<TaskNode> entry(snapshot ? snapshot->CreateTaskByLog(body, false) : nullptr);
    if (!entry || entry->_path != node._path)
        return false;
    SnapshotNode image = entry->_info;
    image.state = (image.state & ~7u) | state;
    snapshot->AddLocal(node._path, image);
    snapshot->AddServ(node._path, image);
    return true;
}

// ---- one file

CPushTaskDelManul::CPushTaskDelManul(TaskNode *node)
    : CPushTaskDelBase(node)
{ }

void CPushTaskDelManul::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (prepareTask() != 0)
        return;
    if (m_iStep == 0) {
        SendDeleteRevision();
        return;
    }
    std::string body;
    if (!ReadAnswer(kFileCodes, body))
        return;
    // The local file is removed only after the deletion is recorded, so a refused or unrecorded
    // deletion leaves it in place. The task finishes in either case.
    if (RecordDeletion(body, SnapshotNode::ChangedHere)) {
        std::string local;
        // The local copy goes only when the path stays inside the root without crossing a link.
        if (join_root_path(m_strRoot, node._path, local) && !pathCrossesLink(m_strRoot, node._path)) {
            // A directory now standing at the path is left alone; this task removes single files
            // only.
            struct stat st;
            if (lstat(local.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
                unlink(local.c_str());
        }
    }
    GlobalLogger::instance()->debug("%s upload(delete) success\n", node._path.c_str());
    OnDone();
}

// ---- a folder

CPushTaskDirDel::CPushTaskDirDel(TaskNode *node)
    : CPushTaskDelBase(node)
{ }

void CPushTaskDirDel::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (m_iStep == 0) {
        // A folder reached through a link could lie anywhere: refused before the service is asked.
        std::string local;
        if (!join_root_path(m_strRoot, node._path, local) || pathCrossesLink(m_strRoot, node._path)) {
            Fail(VL_CS_ERROR_CODE_INVALID_PATH, "RunTask", __LINE__);
            return;
        }
        GlobalLogger::instance()->debug("PUSH_DIR_DEL %s\n", node._path.c_str());
        const std::string body = CSyncProtocol::DirectoryBody(node._force);
        m_pClient = GetClient();
        m_pClient->PostA(CSyncProtocol::PathURL(*m_pClient, "dir", node._path, node._app->AppName()),
            body.data(), body.size(), kRequestTimeoutSecs);
        m_iStep = 1;
        return;
    }
    static const SAnswerCodes codes = { VL_CS_ERROR_CODE_PROTOCOL, 8, VL_CS_ERROR_CODE_DIR_NOT_EMPTY,
        "Directory not empty,need force delete\n", "%s upload(dir_delete) fail\n" };
    std::string body;
    if (!ReadAnswer(codes, body))
        return;
    std::vector<std::pair<std::string, uint32_t>> revs;
    if (CSyncProtocol::ReadDirectoryAnswer(body, revs)) {
        CSnapshot *snapshot = node._app->Snapshot();
        // The answer lists a revision per deleted path. Only entries the snapshot already holds
        // are updated, each side on its own, so a path known to one side is not added to the
        // other.
        for (const auto &rev : revs) {
            if (!snapshot)
                break;
            if (SnapshotNode *local = snapshot->Find(rev.first)) {
                SnapshotNode image = *local;
                image.revision = rev.second;
                image.state = deletedHere(image.state);
                snapshot->AddLocal(rev.first, image);
            }
            if (SnapshotNode *server = snapshot->FindSerSnapshot(rev.first)) {
                SnapshotNode image = *server;
                image.revision = rev.second;
                image.state = deletedHere(image.state);
                snapshot->AddServ(rev.first, image);
            }
        }
        // Checked again: the tree may have changed while the service answered. The walk goes by
        // descriptor and removes links as links.
        std::string local;
        if (join_root_path(m_strRoot, node._path, local) && !pathCrossesLink(m_strRoot, node._path)) {
            wchar_rmdir_recur(local, nullptr, true, -1);
            wchar_rmdir(local);
        }
    }
    GlobalLogger::instance()->debug("%s upload(dir_delete) success\n", node._path.c_str());
    OnDone();
}

// ---- the local sync's deletion

CPushTaskDel::CPushTaskDel(TaskNode *node)
    : CPushTaskDelBase(node)
{ }

// Returns 1 when the deletion may be sent, 0 when the task was put on hold or paused to be tried
// later, and -1 when it was ended because there is nothing to delete.
int CPushTaskDel::Check()
{
    TaskNode &node = *m_pTaskNode;
    CSnapshot *snapshot = node._app->Snapshot();
    // A root that is away is never "everything was deleted": the deletion waits for it.
    if (!snapshot || !node._app->RootPresent()) {
        OnHold("RunTask", __LINE__);
        return 0;
    }
    FileBasicMeta meta;
    const int found = ScanSystem::statBelowRoot(m_strRoot, node._path, meta);
    const SnapshotNode *entry = snapshot->Find(node._path);
    // InStep set with Present clear marks a deletion already settled; an entry with both bits, or
    // without InStep, does not qualify.
    const auto appliedHere = [](const SnapshotNode &n) {
        return (n.state & (SnapshotNode::InStep | SnapshotNode::Present)) == SnapshotNode::InStep;
    };
    if (found != 1 || (entry && appliedHere(*entry))) {
        // Back again, cannot be judged, or already deleted: nothing to delete.
        GlobalLogger::instance()->error("How can this happen?\n");
        Fail(0, "RunTask", __LINE__);
        return -1;
    }
    if (entry) {
        // A folder goes once everything below it went.
        const std::string below = node._path + "/";
        const SnapshotMap &local = snapshot->LocalMap();
        // Relies on the map's order keeping a prefix together: for "docs" the search starts at
        // "docs/", takes in "docs/a" and stops at "docs0". One entry below that is not yet settled
        // pauses the folder's deletion.
        for (auto it = local.lower_bound(below);
             it != local.end() && it->first.compare(0, below.size(), below) == 0; ++it) {
            if (!appliedHere(it->second)) {
                OnPause("RunTask", __LINE__);
                return 0;
            }
        }
    }
    return 1;
}

void CPushTaskDel::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (m_iStep == 0) {
        // The check runs before each sending, including one repeated after a pause, because the
        // file may have come back in the meantime.
        if (Check() != 1)
            return;
        GlobalLogger::instance()->debug("PUSHDEL %s\n", node._path.c_str());
        SendDeleteRevision();
        return;
    }
    std::string body;
    if (!ReadAnswer(kFileCodes, body))
        return;
    // Recorded as InStep rather than ChangedHere, which is the state Check later recognises as
    // already deleted. The result is not needed, as no local removal depends on it.
    RecordDeletion(body, SnapshotNode::InStep);
    GlobalLogger::instance()->debug("%s upload(delete) success\n", node._path.c_str());
    OnDone();
}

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
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

uint32_t deletedHere(uint32_t state)
{
    return (state & ~7u) | SnapshotNode::ChangedHere;
}

} // namespace

bool pathCrossesLink(const std::string &root, const std::string &inner)
{
    struct stat st;
    if (lstat(root.c_str(), &st) != 0)
        return errno != ENOENT;
    if (S_ISLNK(st.st_mode))
        return true;
    std::string path = root;
    size_t start = 0;
    while (start <= inner.size()) {
        size_t end = inner.find('/', start);
        if (end == std::string::npos)
            end = inner.size();
        if (end > start) {
            path += "/" + inner.substr(start, end - start);
            if (lstat(path.c_str(), &st) != 0)
                return errno != ENOENT;
            if (S_ISLNK(st.st_mode))
                return true;
        }
        start = end + 1;
    }
    return false;
}

// ---- one file

CPushTaskDelManul::CPushTaskDelManul(TaskNode *node)
    : ITask(node)
{ }

CPushTaskDelManul::~CPushTaskDelManul()
{
    PutClient(&m_pClient);
}

void CPushTaskDelManul::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (prepareTask() != 0)
        return;
    if (m_iStep == 0) {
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
        m_pClient->PostA(CSyncProtocol::PathURL(*m_pClient, "rev", node._path, node._app->AppName()),
            body.data(), body.size(), kRequestTimeoutSecs);
        m_iStep = 1;
        return;
    }
    int status = 0;
    int ret = 0;
    std::string body;
    if (!TakeAnswer(&m_pClient, status, ret, body))
        return;
    m_iStep = 0;
    if (status == 400) {
        Fail(VL_CS_ERROR_CODE_BAD_REQUEST, "RunTask", __LINE__);
        return;
    }
    if (status != 200) {
        OnPause("RunTask", __LINE__);
        return;
    }
    if (ret == 3) {
        GlobalLogger::instance()->error("Revision mismatch\n");
        Fail(VL_CS_ERROR_CODE_REVISION_MISMATCH, "RunTask", __LINE__);
        return;
    }
    if (ret == 2) {
        Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
        return;
    }
    if (ret != 0 || body.empty()) {
        GlobalLogger::instance()->debug("%s upload(delete) fail\n", node._path.c_str());
        OnPause("RunTask", __LINE__);
        return;
    }
    CSnapshot *snapshot = node._app->Snapshot();
    std::unique_ptr<TaskNode> entry(snapshot ? snapshot->CreateTaskByLog(body, false) : nullptr);
    if (entry && entry->_path == node._path) {
        SnapshotNode image = entry->_info;
        image.state = deletedHere(image.state);
        snapshot->AddLocal(node._path, image);
        snapshot->AddServ(node._path, image);
        std::string local;
        // The local copy goes only when the path stays inside the root without crossing a link.
        if (join_root_path(m_strRoot, node._path, local) && !pathCrossesLink(m_strRoot, node._path)) {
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
    : ITask(node)
{ }

CPushTaskDirDel::~CPushTaskDirDel()
{
    PutClient(&m_pClient);
}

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
    int status = 0;
    int ret = 0;
    std::string body;
    if (!TakeAnswer(&m_pClient, status, ret, body))
        return;
    m_iStep = 0;
    if (status == 400) {
        GlobalLogger::instance()->debug("Response Error Path(%s),Code(%d)\n", node._path.c_str(), status);
        Fail(VL_CS_ERROR_CODE_PROTOCOL, "RunTask", __LINE__);
        return;
    }
    if (status != 200) {
        OnPause("RunTask", __LINE__);
        return;
    }
    if (ret == 8) {
        GlobalLogger::instance()->error("Directory not empty,need force delete\n");
        Fail(VL_CS_ERROR_CODE_DIR_NOT_EMPTY, "RunTask", __LINE__);
        return;
    }
    if (ret == 2) {
        Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
        return;
    }
    if (ret != 0 || body.empty()) {
        GlobalLogger::instance()->debug("%s upload(dir_delete) fail\n", node._path.c_str());
        OnPause("RunTask", __LINE__);
        return;
    }
    std::vector<std::pair<std::string, uint32_t>> revs;
    if (CSyncProtocol::ReadDirectoryAnswer(body, revs)) {
        CSnapshot *snapshot = node._app->Snapshot();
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

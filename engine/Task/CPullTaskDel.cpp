#include "Task/CPullTaskDel.h"

#include <sys/stat.h>

#include <cerrno>

#include "App/CAppNode.h"
#include "FileSystem/LocalTree.h"
#include "Scan/ScanSystem.h"
#include "Task/CTaskManager.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

CPullTaskDel::CPullTaskDel(TaskNode *node)
    : ITask(node)
{
    m_strCacheDir = get_fullpath(m_strRoot, kPartialFolder) + "/";
    m_strLocalPath = get_fullpath(m_strRoot, node->_path);
}

void CPullTaskDel::Applied()
{
    TaskNode &node = *m_pTaskNode;
    SnapshotNode image = node._info;
    image.state = (image.state & ~3u) | SnapshotNode::InStep;
    node._app->Snapshot()->AddLocal(node._path, image);
    node._app->Snapshot()->AddServ(node._path, image);
    ScanSystem::updateCache(node._app, m_strLocalPath);
    OnDone();
}

void CPullTaskDel::KeepAndUpload()
{
    TaskNode &node = *m_pTaskNode;
    GlobalLogger::instance()->debug("%s changed here: kept and sent again\n", node._path.c_str());
    SnapshotNode image = node._info;
    image.state &= ~uint32_t(SnapshotNode::InStep | SnapshotNode::Present);
    node._app->Snapshot()->AddLocal(node._path, image);
    node._app->Snapshot()->AddServ(node._path, image);
    FileBasicMeta meta;
    if (ScanSystem::statBelowRoot(m_strRoot, node._path, meta) == 0
        && (meta.flags & (FileBasicMeta::RegularFile | FileBasicMeta::Directory)))
        CTaskManager::GetInstance()->ReplaceAndPushBack(new TaskNode(
            node._app, TaskNode::PushAdd, node._path, meta, node._info.hash, node._info.revision));
    OnDone();
}

void CPullTaskDel::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    CSnapshot *snapshot = node._app ? node._app->Snapshot() : nullptr;
    if (!snapshot) {
        Fail(0, "RunTask", __LINE__);
        return;
    }
    const SnapshotNode *found = snapshot->Find(node._path);
    // Done already when the local map holds a newer revision, or this deletion as applied here (in
    // step and no longer present). A file in step at the deletion's own revision is still to go:
    // the comparison makes such a deletion from the local entry when the service's map no longer
    // holds the path (its deletion read and saved by a run stopped before it removed the file).
    const uint32_t appliedHere = SnapshotNode::InStep;
    if (found
        && (node._info.revision < found->revision
            || (node._info.revision == found->revision
                && (found->state & (SnapshotNode::InStep | SnapshotNode::Present)) == appliedHere))) {
        OnDone();
        return;
    }
    if (!node._app->RootPresent()) {
        OnHold("RunTask", __LINE__);
        return;
    }
    std::string leaf;
    const int dirFd = LocalTree::openParent(m_strRoot, node._path, false, leaf);
    if (dirFd < 0) {
        if (errno == ENOENT) {
            Applied();
            return;
        }
        OnPause("RunTask", __LINE__);
        return;
    }
    FdCloser closer(dirFd);
    struct stat st { };
    const int state = LocalTree::statAt(dirFd, leaf, st);
    if (state == 1) {
        Applied();
        return;
    }
    if (state < 0 || !LocalTree::listedAt(dirFd, leaf)) {
        // Cannot be judged, or found only up to case (another entry): nothing is removed.
        if (state < 0) {
            OnPause("RunTask", __LINE__);
            return;
        }
        Applied();
        return;
    }
    const uint32_t synced = SnapshotNode::InStep | SnapshotNode::Present;
    const SnapshotNode entry = found ? *found : SnapshotNode();
    const bool inStep = found && (entry.state & synced) == synced;
    if (S_ISDIR(st.st_mode)) {
        if ((inStep || (node._info.meta.flags & FileBasicMeta::Directory))
            && LocalTree::removeAt(dirFd, leaf, true) != 0 && errno != ENOENT) {
            // Not empty: whatever is left below goes first, or goes up again.
            OnPause("RunTask", __LINE__);
            return;
        }
        Applied();
        return;
    }
    if (S_ISREG(st.st_mode) && inStep && LocalTree::holdsAt(dirFd, leaf, entry.meta.size, entry.hash)) {
        if (LocalTree::removeAt(dirFd, leaf, false) != 0 && errno != ENOENT) {
            OnPause("RunTask", __LINE__);
            return;
        }
        Applied();
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        // A link or special file is never touched.
        Applied();
        return;
    }
    KeepAndUpload();
}

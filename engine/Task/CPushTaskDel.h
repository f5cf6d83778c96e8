// Deletions of the host's calls: one cloud file (its current revision is asked first, so the
// deletion commits against it), or a cloud folder with or without its contents. After the service
// agreed, the snapshot entries are marked deleted by this device and the local copy under the app's
// root is removed, never following a link and never leaving the root.
#pragma once

#include "Task/ITask.h"

class CPushTaskDelManul : public ITask {
public:
    explicit CPushTaskDelManul(TaskNode *node);
    ~CPushTaskDelManul() override;

protected:
    void RunTask() override;

private:
    CHttpClient *m_pClient = nullptr;
};

class CPushTaskDirDel : public ITask {
public:
    explicit CPushTaskDirDel(TaskNode *node);
    ~CPushTaskDirDel() override;

protected:
    void RunTask() override;

private:
    CHttpClient *m_pClient = nullptr;
};

// True when root itself, or a component of inner below root, is a symbolic link (or cannot be
// examined for another reason than being missing): such a path is never removed through.
bool pathCrossesLink(const std::string &root, const std::string &inner);

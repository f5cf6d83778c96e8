// Deletions on the service. The host's calls: one cloud file (its current revision is asked first,
// so the deletion commits against it), or a cloud folder with or without its contents; after the
// service agreed, the snapshot entries are marked deleted by this device and the local copy under
// the app's root is removed, never following a link and never leaving the root. The local sync's:
// a file deleted in the synced folder is deleted on the service, once the root is still the one
// sync started with.
#pragma once

#include <string>

#include "Task/ITask.h"

// The request and the reading of its answer, common to the deletions on the service.
class CPushTaskDelBase : public ITask {
public:
    explicit CPushTaskDelBase(TaskNode *node);
    ~CPushTaskDelBase() override;

protected:
    // What an answer means where the deletions differ.
    struct SAnswerCodes {
        int badRequest; // the code of status 400
        int refusedRet; // the service result that ends the task (besides 2, "not found")
        int refusedCode; // its code
        const char *refusedText; // logged at error level, or none
        const char *failText; // logged when another result pauses the task
    };
    // Posts the revision that deletes the record's path ("op" "1", "p_rev" the record's revision).
    void SendDeleteRevision();
    // The finished answer, the client handed back: true with the body when the service agreed;
    // false while the request runs or when the task paused or ended (step 0 again).
    bool ReadAnswer(const SAnswerCodes &codes, std::string &body);
    static const SAnswerCodes kFileCodes;
    // The deletion the answer reports, written to both maps with the state bits 1, 2 and 4
    // replaced by state: false when the answer names another path.
    bool RecordDeletion(const std::string &body, uint32_t state);

    CHttpClient *m_pClient = nullptr;
};

class CPushTaskDelManul : public CPushTaskDelBase {
public:
    explicit CPushTaskDelManul(TaskNode *node);

protected:
    void RunTask() override;
};

class CPushTaskDirDel : public CPushTaskDelBase {
public:
    explicit CPushTaskDirDel(TaskNode *node);

protected:
    void RunTask() override;
};

// A file or folder deleted in the synced folder. A folder waits until every entry below it is
// deleted; a path that exists again, or was never in step, is not deleted; nothing goes while the
// root is missing or another folder (the app holds sync).
class CPushTaskDel : public CPushTaskDelBase {
public:
    explicit CPushTaskDel(TaskNode *node);

protected:
    void RunTask() override;

private:
    // 1 send; 0 wait (paused); -1 the task ended.
    int Check();
};

// True when root itself, or a component of inner below root, is a symbolic link (or cannot be
// examined for another reason than being missing): such a path is never removed through.
bool pathCrossesLink(const std::string &root, const std::string &inner);

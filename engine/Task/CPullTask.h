// Downloads of the host's calls: a cloud file into memory (get_data, and the automatic download of
// a change) or to a local file (get_file). Both ask the entry facts by path, then the content's
// segment list by digest, fetch the segments (at most three at a time engine-wide), check every
// segment and the whole content against their digests, and report once. A file download keeps its
// segments in part files below the app's ".cs" folder, so a later call for the same path resumes.
// The folder sync's download (CPullTaskAdd, last) starts from the digest its record carries.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Task/BlockTransfer.h"
#include "Task/CBackgroundJob.h"
#include "Task/ITask.h"

class CPullTaskSegments : public ITask {
public:
    explicit CPullTaskSegments(TaskNode *node);
    ~CPullTaskSegments() override;

protected:
    uint64_t calcDoneSize() override;
    // Step 0 to 1: the content's segment list is asked.
    void RequestContentMeta();
    // Step 1: 1 when the list is read into the record, 0 while it is on its way; a failure pauses
    // the task (step 0) and gives -1.
    int ReadContentMeta();
    // Step 2: 1 when every segment has arrived intact; 0 while some are on their way or after a
    // failure (the failed segment is restarted and the task paused, or the task ended).
    int RunSegments();
    // A segment arrived whole but does not hash to its name: true when it is fetched again (a new
    // receiver waits), false when the call has ended.
    virtual bool Refetch(uint64_t index) = 0;
    // A segment arrived intact; its receiver goes once this returns.
    virtual void Arrived(uint64_t index, IBlockReceiver &receiver)
    {
        (void)index;
        (void)receiver;
    }
    uint64_t SegmentLength(uint64_t index) const;

    // Content up to this size is read and hashed on the engine thread, larger on the helper.
    static constexpr uint64_t kInlineLimit = 1024 * 1024;
    static constexpr int kJobPending = -1000;
    // Runs work over about bytes of content: at once when small, else on the helper thread. The
    // work's result, or kJobPending while the helper is at it (the task looks again next run).
    int RunJob(uint64_t bytes, const std::function<CBackgroundJob::Work()> &work);

    CHttpClient *m_pClient = nullptr;
    std::shared_ptr<CBackgroundJob> m_pJob;
    std::vector<std::unique_ptr<IBlockReceiver>> m_setWaiting;
    std::vector<std::unique_ptr<IBlockReceiver>> m_setWorking;
};

// get_data and the automatic download: the content into one buffer of its size.
class CPullTaskBufferAdd : public CPullTaskSegments {
public:
    explicit CPullTaskBufferAdd(TaskNode *node);

    // The largest content taken into memory (the setting "memory_download_limit", 256 MiB unless
    // set); above it the call ends with -33 before anything is allocated.
    static uint64_t MaxMemoryDownload();

protected:
    void RunTask() override;
    bool Refetch(uint64_t index) override;

private:
    bool m_bAllocated = false;
};

// get_file: the content assembled beside the destination, then moved over it in one rename; a
// content of one segment checked on arrival is its part file, moved over the destination at once.
// The assembly file never outlives the task: an assembly that fails removes what it wrote, and
// checked content that could not be put in place goes with the task. Only the parts stay for a
// later call, and only when the host paused or stopped this one.
class CPullTaskAddManul : public CPullTaskSegments {
public:
    explicit CPullTaskAddManul(TaskNode *node);
    ~CPullTaskAddManul() override;

    struct AssemblyPlan;

protected:
    void RunTask() override;
    bool Refetch(uint64_t index) override;
    void Arrived(uint64_t index, IBlockReceiver &receiver) override;
    // Puts the assembled, checked content (m_strTmpFile) in place: false when the task paused or
    // ended.
    virtual bool Place();
    // Records the placed content in the app's snapshot.
    virtual void Record();
    // Whether a content of one segment checked on arrival may skip the assembly file and Place:
    // its part file becomes the destination in one rename (PlaceSinglePart).
    virtual bool PlacesPartDirectly() const { return true; }

    std::string m_strTmpFile;
    // m_strTmpFile holds this task's checked content, not yet put in place: it is removed when the
    // task goes.
    bool m_bTmpUnplaced = false;

private:
    // Receivers for every segment not complete in its part file.
    void PlanSegments();
    // Step 3: the parts copied into the assembly file while the whole content is hashed (and the
    // parts not checked on arrival). 1 assembled and intact, 0 waiting, paused or some part
    // fetched again, -1 the call ended.
    int Assemble();
    // The content is one segment, checked on arrival: its part file is renamed into the assembly
    // file. False when that is not so or the rename could not be made (the parts stay as they
    // were).
    bool AdoptSinglePart();
    // There is one part, it hashed to its name on arrival, and its name is the content's digest.
    bool SingleVerifiedPart() const;
    // Such a part put in place of the destination, with a new file's mode and the content's time,
    // when PlacesPartDirectly. False when that is not so or the part could not be placed so (the
    // content then goes through the assembly file and Place).
    bool PlaceSinglePart();
    std::string PartPath(uint64_t index) const;

    std::vector<std::string> m_vecPartFiles;
    std::vector<bool> m_vecVerified; // per segment: its part hashed to its name on arrival
    // The only part's descriptor, kept from its receiver for PlaceSinglePart; -1 when none.
    int m_iSinglePartFd = -1;
    std::shared_ptr<AssemblyPlan> m_pPlan;
};

// The content of the file at path is exactly size bytes whose SHA-256 is hash.
bool fileHoldsContent(const std::string &path, uint64_t size, const unsigned char *hash,
    const std::atomic<bool> *cancelled = nullptr);

// A file or folder added or changed on the service, brought into the synced folder. When another
// file of the folder holds the same content (its cached digest is the record's), the content is
// copied from it instead of downloaded: read below the root without following a link and checked
// against the record's digest while it is copied. Otherwise it is downloaded, assembled and checked
// in the app's ".cs" folder. Either way it is renamed into place below the root without following
// a link. A local file is never overwritten unless it still holds what was last in step:
// one that changed, or that the local map does not know, is first moved aside under its
// conflicted-copy name; on a folder that folds case, content whose name matches another entry only
// up to case is placed under its conflicted-copy name instead. Nothing is reported to the host.
class CPullTaskAdd : public CPullTaskAddManul {
public:
    explicit CPullTaskAdd(TaskNode *node);

protected:
    void RunTask() override;
    bool Place() override;
    void Record() override;
    // The synced folder's content goes through Place, which first clears the way for it.
    bool PlacesPartDirectly() const override { return false; }

    // The record already holds the entry's facts as the revision log gave them (size, time,
    // digest, revision): nothing is asked by path. The content the digest names is fetched and
    // checked against it all the same, so a newer revision of the path cannot slip in under this
    // record's facts; that revision comes with its own record.
    int prepareTask() override { return 0; }

private:
    // Before the transfer: 1 go on; 0 the task ended or waits.
    int Precheck();
    // The content copied into the staging file from another local file: 1 copied; 0 the helper is
    // at it; -1 no file served (none known, changed since it was cached, unreadable, a link).
    int CopyLocally();
    // Clears the way for new content at leaf: 0; -1 the task paused. placeAside is set when the
    // new content must go under a conflicted-copy name instead.
    int ClearWay(int dirFd, const std::string &leaf, bool &placeAside);
    void PlaceFolder();

    bool m_bChecked = false;
    enum LocalCopy { CopyUntried, Copied, NotCopied };
    LocalCopy m_copy = CopyUntried;
};

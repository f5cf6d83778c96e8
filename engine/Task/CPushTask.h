// Uploads of the host's calls: put_data (bytes copied at the call) and put_file (a local regular
// file). The content is hashed once, announced by its digest; the service answers which segments
// it lacks, those are sent (at most three at a time engine-wide, a restart sending only what the
// service does not hold), the announce is repeated, and the revision commits the path. The app's
// snapshot then records the new entry as changed by this device. While a large file is still
// hashed, the segments already hashed go up ahead of the announce (RunEarlySegments).
#pragma once

#include <memory>
#include <vector>

#include "FileSystem/file.h"
#include "Task/BlockTransfer.h"
#include "Task/CBackgroundJob.h"
#include "Task/ITask.h"

class CPushTaskUpload : public ITask {
public:
    explicit CPushTaskUpload(TaskNode *node);
    ~CPushTaskUpload() override;

protected:
    void RunTask() override;
    uint64_t calcDoneSize() override;

    // Content up to this size is hashed on the engine thread, larger content on the helper.
    static constexpr uint64_t kInlineHashLimit = 1024 * 1024;
    // Content up to this size goes up ahead of its announce (SendAhead).
    static constexpr uint64_t kSendAheadLimit = 64 * 1024;

    // PrepareHash's answer for a source still being written: the task waits, without spending a
    // retry, and looks again (never a failure code, which are negative).
    static constexpr int kSourceSettling = 1;
    // Before hashing: 0, kSourceSettling, or the failure code of the call.
    virtual int PrepareHash() { return 0; }
    // The hashing of the content into meta (prepared for the record's size), as work that may run
    // on the helper thread: it captures copies, or pointers to bytes the record keeps. 0, or the
    // failure code of the call. With early, the segment digests are published there as they are
    // found (a hashing that cannot do so leaves it alone).
    virtual CBackgroundJob::Work HashWork(
        std::shared_ptr<RegFileMeta> meta, std::shared_ptr<SegmentDigests> early)
        = 0;
    // Whether segments may be sent while the content is still hashed (see RunEarlySegments).
    virtual bool SendsWhileHashing() const { return false; }
    // 0 when the source may be sent; else the code that ends the call.
    virtual int CheckSource() { return 0; }
    // Before the revision: false when the source changed since it was hashed (the upload then
    // starts over).
    virtual bool SourceUnchanged() { return true; }
    // The mover of the segment at offset, named by hash (copied).
    virtual IBlockSender *MakeSender(uint64_t offset, uint64_t length, const unsigned char *hash) = 0;
    // The code of a segment whose source could not be read.
    virtual int ReadFailureCode() const = 0;
    // A folder record commits the folder itself (no content); else it is refused.
    virtual bool CommitsFolders() const { return false; }
    // After the source was checked: true when the task ended without sending anything.
    virtual bool AlreadyInStep() { return false; }
    // Records the service's entry for the uploaded path in the app's snapshot.
    virtual void RecordEntry(const TaskNode &entry);
    // A failed segment pauses the task (else it is restarted while the task runs on).
    virtual bool PausesOnSegmentFailure() const { return true; }
    int64_t StepDueMs() const override;

    CHttpClient *m_pClient = nullptr;
    std::shared_ptr<CBackgroundJob> m_pHashJob;
    std::shared_ptr<RegFileMeta> m_pHashed;
    std::vector<std::unique_ptr<IBlockSender>> m_setWaiting;
    std::vector<std::unique_ptr<IBlockSender>> m_setWorking;
    // Sending ahead while a large content is hashed: the digests as the helper finds them, the
    // next segment to send, and the movers under way.
    std::shared_ptr<SegmentDigests> m_pEarly;
    uint64_t m_uEarlyNext = 0;
    std::vector<std::unique_ptr<IBlockSender>> m_setEarly;
    // The small content's one segment went ahead of the first announce (SendAhead).
    bool m_bSentAhead = false;
    // A failed segment waits for its restart from this engine time.
    bool m_bRestartWaiting = false;
    uint32_t m_uRestartAt = 0;

private:
    // Step 0's hashing: 1 hashed, 0 the helper is at it, -1 the task stopped (the call failed, or
    // it waits for its source to stand still).
    int Hash();
    // While the helper hashes a content of several segments, each segment whose digest is known
    // is sent ahead (within the engine-wide limit of working segment uploads), so that reading,
    // hashing and sending overlap. A segment the service holds whole already (its probe says so)
    // is not sent. This is only a head start: the content announce that follows the hashing still
    // decides what the service lacks, and a segment that failed ahead is simply sent then. True
    // once no mover sent ahead is under way.
    bool RunEarlySegments();
    // A content of one small segment (new content, as a rule) is sent before any announce, so the
    // one announce after it finds the content whole: three requests for the file instead of
    // four (announce, segment, announce, revision). Content the service already holds costs its
    // few bytes once more. Once per call, and only within the engine-wide limit of working
    // segment uploads; true when the segment went.
    bool SendAhead();
    void Announce();
    void ReadAnnounce();
    void RunSegments();
    // A failed segment of a task that does not pause for it: restarted once its guard has passed.
    // False when the task ended (the segment kept failing).
    bool RestartFailed(IBlockSender &sender);
    void CommitRevision();
    void ReadRevision();
};

class CPushTaskBufferAdd : public CPushTaskUpload {
public:
    explicit CPushTaskBufferAdd(TaskNode *node);

protected:
    CBackgroundJob::Work HashWork(
        std::shared_ptr<RegFileMeta> meta, std::shared_ptr<SegmentDigests> early) override;
    IBlockSender *MakeSender(uint64_t offset, uint64_t length, const unsigned char *hash) override;
    int ReadFailureCode() const override { return VL_CS_ERROR_CODE_READ_ABORTED; }
};

// The uploads whose content is a local file: its size and time are taken when it is hashed and
// looked at again before the revision goes, so a file rewritten meanwhile is hashed again. A small
// file (hashed on the engine thread) is read once: its bytes are hashed and sent from memory, so
// what goes up is exactly what was hashed. A larger file's segments are read from the file anew.
class CPushTaskFromFile : public CPushTaskUpload {
public:
    // The codes that end the call: the source gone or no longer a regular file (or, with
    // CommitsFolders, no longer of the record's kind), hashing failed, a segment unreadable.
    struct Codes {
        int missing;
        int hashFailed;
        int unreadable;
    };
    CPushTaskFromFile(TaskNode *node, const Codes &codes);

protected:
    // The source's facts now: 0, or -1 when they cannot be had.
    virtual int StatSource(FileBasicMeta &meta) const = 0;
    // Whether the file is hashed only once it has stood still as long as the scan requires.
    virtual bool WaitsUntilSettled() const { return false; }
    // Opens the source for reading. Runs on the helper thread and in the segment senders too, so
    // it holds copies only.
    virtual CBlockSender::Opener SourceOpener() const = 0;

    int CheckSource() override;
    int PrepareHash() override;
    CBackgroundJob::Work HashWork(
        std::shared_ptr<RegFileMeta> meta, std::shared_ptr<SegmentDigests> early) override;
    bool SendsWhileHashing() const override { return true; }
    bool SourceUnchanged() override;
    IBlockSender *MakeSender(uint64_t offset, uint64_t length, const unsigned char *hash) override;
    int ReadFailureCode() const override { return m_codes.unreadable; }

private:
    const Codes m_codes;
    // A small file's bytes as hashed (empty when the file is read from disk per segment).
    std::shared_ptr<std::vector<unsigned char>> m_pHeld;
};

class CPushTaskFileAdd : public CPushTaskFromFile {
public:
    explicit CPushTaskFileAdd(TaskNode *node);

protected:
    int StatSource(FileBasicMeta &meta) const override;
    CBlockSender::Opener SourceOpener() const override;
};

// A file or folder found new or changed in the synced folder (the scan or the comparison made the
// record). The file is read below the root without following a link. A segment that fails is sent
// again without pausing the task, so the failures of a large file's many segments do not add up to
// the retry limit; one segment refused again and again still ends the upload after kMaxRetries
// restarts (the next scan queues the file again). Nothing is reported to the host.
//
// Each hashing, the first and every one after the file changed while it went up, waits until the
// file has stood still as long as the scan requires (ScanSystem::settled): a writer may be halfway
// through a new version, and the part it wrote must never go up as a version of the file.
class CPushTaskAdd : public CPushTaskFromFile {
public:
    explicit CPushTaskAdd(TaskNode *node);

protected:
    int StatSource(FileBasicMeta &meta) const override;
    bool WaitsUntilSettled() const override { return true; }
    CBlockSender::Opener SourceOpener() const override;
    bool CommitsFolders() const override { return true; }
    bool PausesOnSegmentFailure() const override { return false; }
    bool AlreadyInStep() override;
    void RecordEntry(const TaskNode &entry) override;
};

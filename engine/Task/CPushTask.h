// Uploads of the host's calls: put_data (bytes copied at the call) and put_file (a local regular
// file). The content is hashed once, announced by its digest; the service answers which segments
// it lacks, those are sent (at most three at a time engine-wide, a restart sending only what the
// service does not hold), the announce is repeated, and the revision commits the path. The app's
// snapshot then records the new entry as changed by this device.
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

    // Before hashing: 0, or the failure code of the call.
    virtual int PrepareHash() { return 0; }
    // The hashing of the content into meta (prepared for the record's size), as work that may run
    // on the helper thread: it captures copies, or pointers to bytes the record keeps. 0, or the
    // failure code of the call.
    virtual CBackgroundJob::Work HashWork(std::shared_ptr<RegFileMeta> meta) = 0;
    // 0 when the source may be sent; else the code that ends the call.
    virtual int CheckSource() { return 0; }
    // Before the revision: false when the source changed since it was hashed (the upload then
    // starts over).
    virtual bool SourceUnchanged() { return true; }
    virtual IBlockSender *MakeSender(uint64_t index, uint64_t offset, uint64_t length) = 0;
    // The code of a segment whose source could not be read.
    virtual int ReadFailureCode() const = 0;
    // A folder record commits the folder itself (no content); else it is refused.
    virtual bool CommitsFolders() const { return false; }
    // After the source was checked: true when the task ended without sending anything.
    virtual bool AlreadyInStep() { return false; }
    // Records the service's entry for the uploaded path in the app's snapshot.
    virtual void RecordEntry(const TaskNode &entry);

    CHttpClient *m_pClient = nullptr;
    std::shared_ptr<CBackgroundJob> m_pHashJob;
    std::shared_ptr<RegFileMeta> m_pHashed;
    std::vector<std::unique_ptr<IBlockSender>> m_setWaiting;
    std::vector<std::unique_ptr<IBlockSender>> m_setWorking;

private:
    // Step 0's hashing: 1 hashed, 0 the helper is at it, -1 the call failed.
    int Hash();
    void Announce();
    void ReadAnnounce();
    void RunSegments();
    void CommitRevision();
    void ReadRevision();
};

class CPushTaskBufferAdd : public CPushTaskUpload {
public:
    explicit CPushTaskBufferAdd(TaskNode *node);

protected:
    CBackgroundJob::Work HashWork(std::shared_ptr<RegFileMeta> meta) override;
    IBlockSender *MakeSender(uint64_t index, uint64_t offset, uint64_t length) override;
    int ReadFailureCode() const override { return VL_CS_ERROR_CODE_READ_ABORTED; }
};

class CPushTaskFileAdd : public CPushTaskUpload {
public:
    explicit CPushTaskFileAdd(TaskNode *node);

protected:
    int PrepareHash() override;
    CBackgroundJob::Work HashWork(std::shared_ptr<RegFileMeta> meta) override;
    int CheckSource() override;
    bool SourceUnchanged() override;
    IBlockSender *MakeSender(uint64_t index, uint64_t offset, uint64_t length) override;
    int ReadFailureCode() const override { return VL_CS_ERROR_CODE_FILE_NOT_EXIST; }
};

// A file or folder found new or changed in the synced folder (the scan or the comparison made the
// record). The file is read below the root without following a link; a file that changed since it
// was hashed is hashed again before its revision goes, so only whole versions reach the service.
// Nothing is reported to the host.
class CPushTaskAdd : public CPushTaskUpload {
public:
    explicit CPushTaskAdd(TaskNode *node);

protected:
    int PrepareHash() override;
    CBackgroundJob::Work HashWork(std::shared_ptr<RegFileMeta> meta) override;
    int CheckSource() override;
    bool SourceUnchanged() override;
    IBlockSender *MakeSender(uint64_t index, uint64_t offset, uint64_t length) override;
    int ReadFailureCode() const override { return 0; }
    bool CommitsFolders() const override { return true; }
    bool AlreadyInStep() override;
    void RecordEntry(const TaskNode &entry) override;
};

#include "Task/CPullTask.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "App/CAppNode.h"
#include "FileSystem/CFileOps.h"
#include "FileSystem/LocalTree.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Scan/ScanSystem.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/SHA256Hash.h"
#include "Utils/utils.h"

namespace {

bool isRegularOfSize(const std::string &path, uint64_t size)
{
    struct stat st;
    return CFileOps::lstat(path, st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == size;
}

} // namespace

bool fileHoldsContent(
    const std::string &path, uint64_t size, const unsigned char *hash, const std::atomic<bool> *cancelled)
{
    if (!isRegularOfSize(path, size))
        return false;
    RegFileMeta meta;
    meta.prepare(size);
    return generateHash(path, meta, cancelled) == 0 && memcmp(meta.fh, hash, kHashSize) == 0;
}

CPullTaskSegments::CPullTaskSegments(TaskNode *node)
    : ITask(node)
{ }

CPullTaskSegments::~CPullTaskSegments()
{
    // A job may read the record's buffer: it stops before the buffer goes.
    if (m_pJob)
        m_pJob->Cancel();
    PutClient(&m_pClient);
}

int CPullTaskSegments::RunJob(uint64_t bytes, const std::function<CBackgroundJob::Work()> &work)
{
    if (!m_pJob) {
        if (bytes <= kInlineLimit) {
            const std::atomic<bool> never { false };
            return work()(never);
        }
        m_pJob = CBackgroundJob::Start(work());
        return kJobPending;
    }
    if (!m_pJob->Done())
        return kJobPending;
    const int result = m_pJob->Result();
    m_pJob.reset();
    return result;
}

uint64_t CPullTaskSegments::calcDoneSize()
{
    uint64_t done = m_uDoneSize;
    for (const auto &receiver : m_setWorking)
        done += receiver->Offset();
    return done;
}

uint64_t CPullTaskSegments::SegmentLength(uint64_t index) const
{
    const uint64_t size = m_pTaskNode->_info.meta.size;
    const uint64_t start = index * kSegmentSize;
    return size - start < kSegmentSize ? size - start : kSegmentSize;
}

void CPullTaskSegments::RequestContentMeta()
{
    TaskNode &node = *m_pTaskNode;
    std::string hex;
    bin2hex(node._info.hash, kHashSize, hex);
    m_pClient = GetClient();
    m_pClient->GetA(
        CHttpClient::GetURL() + "/meta/" + hex + "?app=" + node._app->AppName(), kRequestTimeoutSecs);
    m_iStep = 1;
}

int CPullTaskSegments::ReadContentMeta()
{
    if (!m_pClient->IsDone())
        return 0;
    TaskNode &node = *m_pTaskNode;
    const bool ok = m_pClient->GetLastError() == CHttpClient::Finished && m_pClient->GetResponseCode() == 200;
    const std::string body = ok ? m_pClient->RecvBody() : std::string();
    const int status = m_pClient->GetResponseCode();
    PutClient(&m_pClient);
    std::vector<unsigned char> hashes;
    std::vector<std::string> sigs;
    bool usable = ok && CSyncProtocol::ReadContentMeta(body, node._info.meta.size, hashes, sigs);
    for (const std::string &sig : sigs)
        usable = usable && usableSegmentSignature(sig);
    if (!usable) {
        GlobalLogger::instance()->error("Server error %s->%d\n", node._path.c_str(), status);
        m_iStep = 0;
        OnPause("RunTask", __LINE__);
        return -1;
    }
    node._hashs = std::move(hashes);
    node._sigs.assign(sigs.begin(), sigs.end());
    return 1;
}

int CPullTaskSegments::RunSegments()
{
    for (auto it = m_setWorking.begin(); it != m_setWorking.end();) {
        const int status = (*it)->GetStatus();
        if (status == IBlockTransfer::BLOCK_STATUS_OK) {
            const uint64_t index = (*it)->FileOffset() / kSegmentSize;
            const bool intact = (*it)->Intact();
            if (intact) {
                m_uDoneSize += (*it)->Size();
                Arrived(index, **it);
            }
            it = m_setWorking.erase(it);
            if (intact)
                continue;
            GlobalLogger::instance()->error(
                "segment %llu of %s damaged\n", (unsigned long long)index, m_pTaskNode->_path.c_str());
            if (!Refetch(index))
                return 0;
            // Fetched again after the retry wait, so a service that keeps sending damaged bytes
            // ends the call with the retry limit.
            OnPause("RunTask", __LINE__);
            return 0;
        }
        if (status == IBlockTransfer::BLOCK_STATUS_NET_FAILED
            || status == IBlockTransfer::BLOCK_STATUS_ABORTED
            || status == IBlockTransfer::BLOCK_STATUS_SERVER_FAILED
            || status == IBlockTransfer::BLOCK_STATUS_PROTOCOL_FAILED) {
            GlobalLogger::instance()->debug("Restart one ... \n");
            (*it)->RestartTransfer();
            OnPause("RunTask", __LINE__);
            return 0;
        }
        ++it;
    }
    while (IBlockTransfer::m_iWorkingInstanceDownloadCount < IBlockTransfer::kMaxWorking
        && !m_setWaiting.empty()) {
        std::unique_ptr<IBlockReceiver> receiver = std::move(m_setWaiting.front());
        m_setWaiting.erase(m_setWaiting.begin());
        receiver->StartTransfer();
        m_setWorking.push_back(std::move(receiver));
    }
    return m_setWaiting.empty() && m_setWorking.empty() ? 1 : 0;
}

// ---- memory

uint64_t CPullTaskBufferAdd::MaxMemoryDownload()
{
    uint64_t limit = 0;
    if (!CSyncProtocol::ReadUInt64(GlobalConfig::instance()->get("memlimit"), limit))
        limit = uint64_t(256) * 1024 * 1024;
    return limit;
}

CPullTaskBufferAdd::CPullTaskBufferAdd(TaskNode *node)
    : CPullTaskSegments(node)
{ }

bool CPullTaskBufferAdd::Refetch(uint64_t)
{
    // A damaged segment in memory cannot be told from a damaged content: the call fails.
    GlobalLogger::instance()->error("Pull Buffer add error,hash error!\n");
    Fail(VL_CS_ERROR_CODE_PROTOCOL, "RunTask", __LINE__);
    return false;
}

void CPullTaskBufferAdd::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (prepareTask() != 0)
        return;
    if (!m_bAllocated) {
        if (node._info.meta.flags & FileBasicMeta::Directory) {
            GlobalLogger::instance()->error("Pull Task buffer task must is a file... \n");
            Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
            return;
        }
        const uint64_t size = node._info.meta.size;
        *node._plen = size;
        if (size == 0) {
            *node._pdata = nullptr;
            OnDone();
            return;
        }
        if (size > MaxMemoryDownload()) {
            Fail(VL_CS_ERROR_CODE_NO_MEMORY, "RunTask", __LINE__);
            return;
        }
        free(*node._pdata);
        *node._pdata = static_cast<unsigned char *>(malloc(size));
        if (!*node._pdata) {
            Fail(VL_CS_ERROR_CODE_NO_MEMORY, "RunTask", __LINE__);
            return;
        }
        m_bAllocated = true;
    }
    OnProgressNotiry(false);
    unsigned char *buffer = *node._pdata;
    const uint64_t size = node._info.meta.size;
    switch (m_iStep) {
    case 0:
        m_uDoneSize = 0;
        RequestContentMeta();
        return;
    case 1: {
        if (ReadContentMeta() != 1)
            return;
        m_setWaiting.clear();
        for (uint64_t i = 0; i < segmentCount(size); ++i)
            m_setWaiting.emplace_back(new CBufferReceiver(this, &node._hashs[i * kHashSize], i * kSegmentSize,
                SegmentLength(i), *std::next(node._sigs.begin(), long(i)), buffer + i * kSegmentSize));
        m_iStep = 2;
    }
        // fall through
    case 2:
        if (RunSegments() != 1)
            return;
        m_iStep = 3;
        // fall through
    case 3: {
        // Every segment was checked as it arrived; the whole content is hashed once more unless it
        // is its only segment.
        int whole = 1;
        if (segmentCount(size) == 1) {
            whole = memcmp(node._hashs.data(), node._info.hash, kHashSize) == 0;
        } else {
            const unsigned char *fh = node._info.hash;
            whole = RunJob(size, [buffer, size, fh]() -> CBackgroundJob::Work {
                unsigned char expected[kHashSize];
                memcpy(expected, fh, kHashSize);
                std::vector<unsigned char> want(expected, expected + kHashSize);
                return [buffer, size, want](const std::atomic<bool> &cancelled) {
                    RegFileMeta meta;
                    meta.prepare(size);
                    return generateBufferHash(buffer, int64_t(size), meta, &cancelled) == 0
                        && memcmp(meta.fh, want.data(), kHashSize) == 0;
                };
            });
            if (whole == kJobPending)
                return;
        }
        if (!whole) {
            GlobalLogger::instance()->error("Pull Buffer add error,hash error!\n");
            Fail(VL_CS_ERROR_CODE_PROTOCOL, "RunTask", __LINE__);
            return;
        }
        SnapshotNode entry = node._info;
        entry.state = (entry.state & ~7u) | SnapshotNode::Present | SnapshotNode::ChangedHere;
        if (node._manual && node._app->Snapshot())
            node._app->Snapshot()->AddLocal(node._path, entry);
        OnDone();
        return;
    }
    default:
        return;
    }
}

// ---- file

struct CPullTaskAddManul::AssemblyPlan {
    std::string tmp;
    std::vector<std::string> parts;
    std::vector<uint64_t> lengths;
    std::vector<unsigned char> hashes; // kHashSize per part
    std::vector<bool> verified;
    unsigned char fh[kHashSize];
    // Results.
    std::vector<uint64_t> bad; // parts that failed their check
    bool intact = false; // the assembled content hashes to fh
};

CPullTaskAddManul::CPullTaskAddManul(TaskNode *node)
    : CPullTaskSegments(node)
    , m_strTmpFile(node->_local_dst + ".tmp")
{
    m_strCacheDir = get_fullpath(m_strRoot, kPartialFolder) + "/";
}

CPullTaskAddManul::~CPullTaskAddManul()
{
    // An assembly under way stops first (removing what it wrote).
    if (m_pJob)
        m_pJob->Cancel();
    if (m_iSinglePartFd >= 0)
        close(m_iSinglePartFd);
    m_setWaiting.clear();
    m_setWorking.clear();
    // No later call resumes from the assembly file, only from the parts: content that was not put
    // in place goes with the task, also when the host paused it.
    if (m_bTmpUnplaced || (m_pPlan && m_pPlan->intact))
        CFileOps::unlink(m_strTmpFile);
    if (m_bKeepPartial)
        return;
    for (const std::string &part : m_vecPartFiles)
        CFileOps::unlink(part);
}

std::string CPullTaskAddManul::PartPath(uint64_t index) const
{
    std::string hex;
    bin2hex(&m_pTaskNode->_hashs[index * kHashSize], kHashSize, hex);
    return m_strCacheDir + hash64_hex(m_pTaskNode->_path) + hex;
}

namespace {

enum AssemblyResult { Assembled = 0, PartsBad = 1, CopyFailed = 2, Cancelled = 3, TmpRefused = 4 };

// Copies every part into the assembly file in order, hashing the whole on the way and each part not
// checked on arrival. Runs on the engine thread or the helper.
int assemble(CPullTaskAddManul::AssemblyPlan &plan, const std::atomic<bool> &cancelled)
{
    // Never written through a link planted beside the destination.
    wchar_mkdirs(plan.tmp);
    const int out = CFileOps::open(plan.tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return TmpRefused;
    std::vector<char> chunk(1 << 18);
    SHA256Hash whole;
    int result = Assembled;
    for (size_t i = 0; i < plan.parts.size() && result == Assembled; ++i) {
        const int in = CFileOps::open(plan.parts[i], O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0 || !isRegularOfSize(plan.parts[i], plan.lengths[i])) {
            if (in >= 0)
                close(in);
            plan.bad.push_back(i);
            continue;
        }
        SHA256Hash part;
        uint64_t copied = 0;
        const bool writing = plan.bad.empty();
        for (;;) {
            if (cancelled.load(std::memory_order_relaxed)) {
                result = Cancelled;
                break;
            }
            const ssize_t got = CFileOps::read(in, chunk.data(), chunk.size());
            if (got < 0) {
                result = CopyFailed;
                break;
            }
            if (got == 0)
                break;
            copied += uint64_t(got);
            if (!plan.verified[i])
                part.update(chunk.data(), size_t(got));
            if (!writing)
                continue;
            whole.update(chunk.data(), size_t(got));
            if (CFileOps::write(out, chunk.data(), size_t(got)) != got) {
                GlobalLogger::instance()->error("write fail\n");
                result = CopyFailed;
                break;
            }
        }
        close(in);
        if (result != Assembled)
            break;
        unsigned char digest[kHashSize];
        if (copied != plan.lengths[i])
            plan.bad.push_back(i);
        else if (!plan.verified[i]) {
            part.final(digest);
            if (memcmp(digest, &plan.hashes[i * kHashSize], kHashSize) != 0)
                plan.bad.push_back(i);
        }
    }
    if (close(out) != 0 && result == Assembled)
        result = CopyFailed;
    if (result == Assembled && !plan.bad.empty())
        result = PartsBad;
    if (result == Assembled) {
        unsigned char digest[kHashSize];
        whole.final(digest);
        plan.intact = memcmp(digest, plan.fh, kHashSize) == 0;
    }
    // Only checked content stays. A half-written or wrong assembly file lies beside the
    // destination as if it were the download, and holds space that a full disk (a likely cause)
    // lacks; the next assembly writes it anew from the parts anyway.
    if (!plan.intact)
        CFileOps::unlink(plan.tmp);
    return result;
}

// Renames a part of length bytes to target, private to the user (0600, like every file the
// engine writes); a link in the target's place is replaced, never followed, and a missing folder
// is made (0700). An mtime also sets the time,
// through the descriptor, which names the renamed file whatever the target path points at
// meanwhile. False when it cannot be (the part is gone or changed its size, the target is a folder
// or lies on another file system): the part stays as it was. fd is the part's descriptor
// (taken over and closed here), or -1 to open it.
bool renamePart(
    const std::string &part, int fd, uint64_t length, const std::string &target, const int64_t *mtime)
{
    if (fd < 0)
        fd = CFileOps::open(part, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != length
        || ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0))
        return false;
    if (CFileOps::rename(part, target) != 0
        && (errno != ENOENT || wchar_mkdirs(target) != 0 || CFileOps::rename(part, target) != 0))
        return false;
    if (mtime) {
        const struct timespec times[2] = { { time_t(*mtime), 0 }, { time_t(*mtime), 0 } };
        futimens(fd, times);
    }
    return true;
}

// A content of one segment that was checked as it arrived is its part file: the part becomes the
// assembly file by a rename instead of being copied into a new one (which would cost a file
// creation, a copy and the part's removal per download). False when it cannot be: the copy is
// made then.
bool adoptPart(const std::string &part, uint64_t length, const std::string &tmp)
{
    return renamePart(part, -1, length, tmp, nullptr);
}

// The same part put straight in place of the destination, with the content's time: one rename
// replaces the destination (it is the old file or the new one, never neither). False when it
// cannot be: the content then goes through the assembly file.
bool placePart(const std::string &part, int fd, uint64_t length, const std::string &dest, int64_t mtime)
{
    return renamePart(part, fd, length, dest, &mtime);
}

} // namespace

bool CPullTaskAddManul::SingleVerifiedPart() const
{
    const TaskNode &node = *m_pTaskNode;
    return m_vecPartFiles.size() == 1 && m_vecVerified.size() == 1 && m_vecVerified[0]
        && node._hashs.size() == kHashSize && memcmp(node._hashs.data(), node._info.hash, kHashSize) == 0;
}

void CPullTaskAddManul::Arrived(uint64_t index, IBlockReceiver &receiver)
{
    m_vecVerified[index] = true;
    // A content of one part is placed from the descriptor its bytes were written through: the
    // part is not opened again.
    if (m_vecPartFiles.size() == 1 && m_iSinglePartFd < 0 && PlacesPartDirectly())
        m_iSinglePartFd = static_cast<CBlockReceiver &>(receiver).TakeDescriptor();
}

bool CPullTaskAddManul::PlaceSinglePart()
{
    TaskNode &node = *m_pTaskNode;
    const int fd = m_iSinglePartFd;
    m_iSinglePartFd = -1;
    if (!PlacesPartDirectly() || !SingleVerifiedPart()) {
        if (fd >= 0)
            close(fd);
        return false;
    }
    if (!placePart(m_vecPartFiles[0], fd, SegmentLength(0), node._local_dst, int64_t(node._info.meta.mtime)))
        return false;
    m_vecPartFiles.clear();
    m_vecVerified.clear();
    return true;
}

bool CPullTaskAddManul::AdoptSinglePart()
{
    if (!SingleVerifiedPart() || !adoptPart(m_vecPartFiles[0], SegmentLength(0), m_strTmpFile))
        return false;
    m_bTmpUnplaced = true;
    m_vecPartFiles.clear();
    m_vecVerified.clear();
    return true;
}

bool CPullTaskAddManul::Refetch(uint64_t index)
{
    TaskNode &node = *m_pTaskNode;
    m_setWaiting.emplace_back(new CBlockReceiver(this, &node._hashs[index * kHashSize], index * kSegmentSize,
        SegmentLength(index), *std::next(node._sigs.begin(), long(index)), m_vecPartFiles[index], 0));
    return true;
}

void CPullTaskAddManul::PlanSegments()
{
    TaskNode &node = *m_pTaskNode;
    // The partial folder (private) is made by the first part file that finds it missing.
    m_setWaiting.clear();
    m_vecPartFiles.clear();
    m_uDoneSize = 0;
    const uint64_t segments = segmentCount(node._info.meta.size);
    m_vecVerified.assign(segments, false);
    auto sig = node._sigs.begin();
    for (uint64_t i = 0; i < segments; ++i, ++sig) {
        const std::string part = PartPath(i);
        const uint64_t length = SegmentLength(i);
        m_vecPartFiles.push_back(part);
        struct stat st;
        uint64_t held = 0;
        if (CFileOps::lstat(part, st) == 0 && S_ISREG(st.st_mode))
            held = uint64_t(st.st_size);
        // A part complete from an earlier call is checked while it is assembled.
        if (held == length) {
            m_uDoneSize += length;
            continue;
        }
        m_setWaiting.emplace_back(new CBlockReceiver(this, &node._hashs[i * kHashSize], i * kSegmentSize,
            length, *sig, part, held < length ? held : 0));
    }
}

int CPullTaskAddManul::Assemble()
{
    TaskNode &node = *m_pTaskNode;
    if (!m_pJob && AdoptSinglePart())
        return 1;
    if (!m_pJob) {
        m_pPlan = std::make_shared<AssemblyPlan>();
        m_pPlan->tmp = m_strTmpFile;
        m_pPlan->parts = m_vecPartFiles;
        for (uint64_t i = 0; i < m_vecPartFiles.size(); ++i)
            m_pPlan->lengths.push_back(SegmentLength(i));
        m_pPlan->hashes = node._hashs;
        m_pPlan->verified = m_vecVerified;
        memcpy(m_pPlan->fh, node._info.hash, kHashSize);
    }
    std::shared_ptr<AssemblyPlan> plan = m_pPlan;
    const int result = RunJob(node._info.meta.size, [plan]() -> CBackgroundJob::Work {
        return [plan](const std::atomic<bool> &cancelled) { return assemble(*plan, cancelled); };
    });
    if (result == kJobPending)
        return 0;
    m_pPlan.reset();
    switch (result) {
    case TmpRefused:
        GlobalLogger::instance()->error("fail to open file dest tmp file %s\n", m_strTmpFile.c_str());
        Fail(VL_CS_ERROR_CODE_LOCAL_FILE, "RunTask", __LINE__);
        return -1;
    case PartsBad:
        for (const uint64_t index : plan->bad) {
            m_vecVerified[index] = false;
            const uint64_t length = SegmentLength(index);
            m_uDoneSize -= m_uDoneSize < length ? m_uDoneSize : length;
            Refetch(index);
        }
        m_iStep = 2;
        return 0;
    case Assembled:
        m_bTmpUnplaced = plan->intact;
        if (plan->intact)
            return 1;
        GlobalLogger::instance()->error("Pull file task add, complete but file hash do not match\n");
        OnPause("RunTask", __LINE__);
        return 0;
    default:
        OnPause("RunTask", __LINE__);
        return 0;
    }
}

void CPullTaskAddManul::RunTask()
{
    TaskNode &node = *m_pTaskNode;
    if (prepareTask() != 0)
        return;
    if (node._info.meta.flags & FileBasicMeta::Directory) {
        Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
        return;
    }
    OnProgressNotiry(false);
    const uint64_t size = node._info.meta.size;
    switch (m_iStep) {
    case 0: {
        m_uDoneSize = 0;
        if (isRegularOfSize(node._local_dst, size)) {
            const std::string dest = node._local_dst;
            std::vector<unsigned char> fh(node._info.hash, node._info.hash + kHashSize);
            const int held = RunJob(size, [dest, size, fh]() -> CBackgroundJob::Work {
                return [dest, size, fh](const std::atomic<bool> &cancelled) {
                    return int(fileHoldsContent(dest, size, fh.data(), &cancelled));
                };
            });
            if (held == kJobPending)
                return;
            if (held == 1) {
                wchar_utime(node._local_dst, int64_t(node._info.meta.mtime));
                m_iStep = 5;
                break;
            }
        }
        if (size == 0) {
            // The empty content needs no segment: the assembly file is written at once.
            node._hashs.clear();
            node._sigs.clear();
            m_vecPartFiles.clear();
            m_vecVerified.clear();
            m_iStep = 3;
            break;
        }
        RequestContentMeta();
        return;
    }
    case 1:
        if (ReadContentMeta() != 1)
            return;
        PlanSegments();
        m_iStep = 2;
        // fall through
    case 2:
        if (RunSegments() != 1)
            return;
        m_iStep = 3;
        break;
    default:
        break;
    }
    if (m_iStep == 3) {
        if (!m_pJob && PlaceSinglePart()) {
            m_iStep = 5;
        } else {
            if (Assemble() != 1)
                return;
            m_iStep = 4;
        }
    }
    if (m_iStep == 4) {
        if (!Place())
            return;
        m_iStep = 5;
    }
    if (m_iStep == 5) {
        Record();
        OnDone();
    }
}

bool CPullTaskAddManul::Place()
{
    TaskNode &node = *m_pTaskNode;
    // One rename replaces the destination: it is the old file or the new one, never neither.
    if (wchar_rename(m_strTmpFile, node._local_dst, true) != 0) {
        GlobalLogger::instance()->error("Pull file task add, wchar_rename error:%d\n", errno);
        Fail(VL_CS_ERROR_CODE_LOCAL_FILE, "RunTask", __LINE__);
        return false;
    }
    m_bTmpUnplaced = false;
    wchar_utime(node._local_dst, int64_t(node._info.meta.mtime));
    return true;
}

void CPullTaskAddManul::Record()
{
    TaskNode &node = *m_pTaskNode;
    SnapshotNode entry = node._info;
    entry.state = (entry.state & ~7u) | SnapshotNode::Present | SnapshotNode::ChangedHere;
    if (node._app && node._app->Snapshot())
        node._app->Snapshot()->AddLocal(node._path, entry);
}

// ---- the synced folder

namespace {

// The content is assembled in the app's ".cs" folder, named after the path.
TaskNode *WithStaging(TaskNode *node)
{
    if (node->_app)
        node->_local_dst = get_fullpath(
            get_fullpath(node->_app->Root(), kPartialFolder), hash64_hex(node->_path) + ".pull");
    return node;
}

const uint32_t kSynced = SnapshotNode::InStep | SnapshotNode::Present;

// Copies the regular file at inner below root into tmp when it holds exactly size bytes whose
// digest is fh, checked while it is copied: a cache row may be stale, and the file may change as
// it is read. Never reads through a link, never waits on a FIFO. A copy that does not match is
// removed.
bool copyIfSame(const std::string &root, const std::string &inner, const std::string &tmp, uint64_t size,
    const unsigned char *fh, const std::atomic<bool> &cancelled)
{
    const int in = openBelowRoot(root, inner, O_RDONLY | O_NONBLOCK);
    if (in < 0)
        return false;
    FdCloser closeIn(in);
    struct stat st { };
    if (fstat(in, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != size)
        return false;
    const int out = CFileOps::open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    std::vector<char> chunk(1 << 18);
    SHA256Hash digest;
    uint64_t copied = 0;
    bool ok = true;
    while (ok && !cancelled.load(std::memory_order_relaxed)) {
        const ssize_t got = CFileOps::read(in, chunk.data(), chunk.size());
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        copied += uint64_t(got);
        digest.update(chunk.data(), size_t(got));
        ok = copied <= size && CFileOps::write(out, chunk.data(), size_t(got)) == got;
    }
    ok = close(out) == 0 && ok && !cancelled.load(std::memory_order_relaxed) && copied == size;
    unsigned char held[kHashSize];
    digest.final(held);
    ok = ok && memcmp(held, fh, kHashSize) == 0;
    if (!ok)
        CFileOps::unlink(tmp);
    return ok;
}

} // namespace

CPullTaskAdd::CPullTaskAdd(TaskNode *node)
    : CPullTaskAddManul(WithStaging(node))
{ }

int CPullTaskAdd::Precheck()
{
    TaskNode &node = *m_pTaskNode;
    CSnapshot *snapshot = node._app ? node._app->Snapshot() : nullptr;
    if (!snapshot) {
        Fail(0, "RunTask", __LINE__);
        return 0;
    }
    const SnapshotNode *entry = snapshot->Find(node._path);
    if (entry
        && (node._info.revision < entry->revision
            || (node._info.revision == entry->revision && (entry->state & SnapshotNode::InStep)))) {
        OnDone();
        return 0;
    }
    // Never creates the root: the pull waits until the folder sync started with is back.
    if (!node._app->RootPresent()) {
        OnHold("RunTask", __LINE__);
        return 0;
    }
    if (node._info.meta.flags & FileBasicMeta::Directory) {
        PlaceFolder();
        return 0;
    }
    std::string leaf;
    const int dirFd = LocalTree::openParent(m_strRoot, node._path, false, leaf);
    if (dirFd >= 0) {
        FdCloser closer(dirFd);
        if (LocalTree::listedAt(dirFd, leaf)
            && LocalTree::holdsAt(dirFd, leaf, node._info.meta.size, node._info.hash)) {
            LocalTree::setTimeAt(dirFd, leaf, int64_t(node._info.meta.mtime));
            Record();
            OnDone();
            return 0;
        }
    }
    wchar_mkdir(get_fullpath(m_strRoot, kPartialFolder), false, 0700);
    return 1;
}

int CPullTaskAdd::CopyLocally()
{
    TaskNode &node = *m_pTaskNode;
    const uint64_t size = node._info.meta.size;
    std::vector<std::string> sources;
    if (!m_pJob) {
        std::set<std::string> cached;
        if (size == 0 || (node._info.meta.flags & FileBasicMeta::Directory) || !node._app->DB()
            || node._app->DB()->getPath(node._info.hash, cached) != 0)
            return -1;
        for (const std::string &path : cached)
            if (path != node._path && !ScanSystem::isSkippedFile(path) && ScanSystem::isCarriedName(path))
                sources.push_back(path);
        if (sources.empty())
            return -1;
    }
    const std::string root = m_strRoot;
    const std::string tmp = m_strTmpFile;
    const std::vector<unsigned char> fh(node._info.hash, node._info.hash + kHashSize);
    const int copied = RunJob(size, [&]() -> CBackgroundJob::Work {
        return [root, sources, tmp, size, fh](const std::atomic<bool> &cancelled) {
            for (const std::string &source : sources) {
                if (copyIfSame(root, source, tmp, size, fh.data(), cancelled)) {
                    GlobalLogger::instance()->debug(
                        "copied %s from the local file %s\n", tmp.c_str(), source.c_str());
                    return 1;
                }
            }
            return -1;
        };
    });
    return copied == kJobPending ? 0 : copied;
}

void CPullTaskAdd::RunTask()
{
    if (!m_bChecked) {
        if (Precheck() != 1)
            return;
        m_bChecked = true;
    }
    if (m_copy == CopyUntried) {
        const int copied = CopyLocally();
        if (copied == 0)
            return;
        m_copy = copied == 1 ? Copied : NotCopied;
        m_bTmpUnplaced = m_copy == Copied;
    }
    if (m_copy == Copied) {
        // Placed as downloaded content is; nothing was requested.
        if (Place()) {
            Record();
            OnDone();
        }
        return;
    }
    CPullTaskAddManul::RunTask();
}

int CPullTaskAdd::ClearWay(int dirFd, const std::string &leaf, bool &placeAside)
{
    TaskNode &node = *m_pTaskNode;
    placeAside = false;
    struct stat st { };
    const int found = LocalTree::statAt(dirFd, leaf, st);
    if (found == 1)
        return 0;
    if (found < 0) {
        OnPause("RunTask", __LINE__);
        return -1;
    }
    if (!LocalTree::listedAt(dirFd, leaf)) {
        // Found only up to case: that entry is another file, never replaced.
        placeAside = true;
        return 0;
    }
    const SnapshotNode *entry = node._app->Snapshot()->Find(node._path);
    const bool synced = entry && (entry->state & kSynced) == kSynced;
    if (S_ISDIR(st.st_mode) && synced && (entry->meta.flags & FileBasicMeta::Directory)) {
        if (LocalTree::removeAt(dirFd, leaf, true) == 0 || errno == ENOENT)
            return 0;
    } else if (S_ISREG(st.st_mode)
        && ((synced && LocalTree::holdsAt(dirFd, leaf, entry->meta.size, entry->hash))
            || LocalTree::holdsAt(dirFd, leaf, node._info.meta.size, node._info.hash))) {
        // Unchanged since it was in step, or already the new content: the rename replaces it.
        return 0;
    } else if (LocalTree::renameConflictAt(dirFd, leaf, node._app->UserId()) == 0 || errno == ENOENT) {
        GlobalLogger::instance()->error("CCCCCC2\n");
        return 0;
    }
    GlobalLogger::instance()->error("error %d\n", errno);
    OnPause("RunTask", __LINE__);
    return -1;
}

bool CPullTaskAdd::Place()
{
    TaskNode &node = *m_pTaskNode;
    if (!node._app->RootPresent()) {
        OnHold("RunTask", __LINE__);
        return false;
    }
    std::string leaf;
    const int dirFd = LocalTree::openParent(m_strRoot, node._path, true, leaf);
    if (dirFd < 0) {
        GlobalLogger::instance()->error("error %d\n", errno);
        OnPause("RunTask", __LINE__);
        return false;
    }
    FdCloser closer(dirFd);
    bool placeAside = false;
    if (ClearWay(dirFd, leaf, placeAside) != 0)
        return false;
    std::string target = leaf;
    if (placeAside) {
        target = conflit_filepath(leaf, node._app->UserId());
        GlobalLogger::instance()->error(
            "%s matches another entry up to case: placed as %s\n", node._path.c_str(), target.c_str());
    }
    const unsigned int flags = placeAside ? RENAME_NOREPLACE : 0;
    if (renameat2(AT_FDCWD, m_strTmpFile.c_str(), dirFd, target.c_str(), flags) != 0) {
        GlobalLogger::instance()->error("error %d\n", errno);
        OnPause("RunTask", __LINE__);
        return false;
    }
    m_bTmpUnplaced = false;
    LocalTree::setTimeAt(dirFd, target, int64_t(node._info.meta.mtime));
    if (placeAside) {
        // The path itself stays as it was; the placed copy goes up as a new file.
        OnDone();
        return false;
    }
    return true;
}

void CPullTaskAdd::PlaceFolder()
{
    TaskNode &node = *m_pTaskNode;
    std::string leaf;
    const int dirFd = LocalTree::openParent(m_strRoot, node._path, true, leaf);
    if (dirFd < 0) {
        OnPause("RunTask", __LINE__);
        return;
    }
    FdCloser closer(dirFd);
    struct stat st { };
    const int found = LocalTree::statAt(dirFd, leaf, st);
    if (found == 0 && S_ISDIR(st.st_mode) && LocalTree::listedAt(dirFd, leaf)) {
        Record();
        OnDone();
        return;
    }
    if (found == 0 && LocalTree::listedAt(dirFd, leaf)) {
        const SnapshotNode *entry = node._app->Snapshot()->Find(node._path);
        const bool unchanged = entry && (entry->state & kSynced) == kSynced && S_ISREG(st.st_mode)
            && LocalTree::holdsAt(dirFd, leaf, entry->meta.size, entry->hash);
        const int moved = unchanged ? LocalTree::removeAt(dirFd, leaf, false)
                                    : LocalTree::renameConflictAt(dirFd, leaf, node._app->UserId());
        if (moved != 0 && errno != ENOENT) {
            GlobalLogger::instance()->error("error %d\n", errno);
            OnPause("RunTask", __LINE__);
            return;
        }
    } else if (found != 1) {
        // Cannot be judged, or another entry up to case: left as it is.
        OnPause("RunTask", __LINE__);
        return;
    }
    if (mkdirat(dirFd, leaf.c_str(), 0700) != 0 && errno != EEXIST) {
        OnPause("RunTask", __LINE__);
        return;
    }
    Record();
    OnDone();
}

void CPullTaskAdd::Record()
{
    TaskNode &node = *m_pTaskNode;
    SnapshotNode entry = node._info;
    entry.state |= kSynced;
    node._app->Snapshot()->AddLocal(node._path, entry);
    node._app->Snapshot()->AddServ(node._path, entry);
    if (!(entry.meta.flags & FileBasicMeta::Directory))
        ScanSystem::updateCache(node._app, get_fullpath(m_strRoot, node._path));
}

/*
 * Uploads a synced or host file, a memory buffer or a folder entry to the service as a step
 * machine that the engine runs again and again. Content is hashed, announced by its digest, sent
 * segment by segment where the service lacks it, and at last named in a revision. The base class
 * holds the steps, while the derived classes supply the source: how it is looked at, hashed, and
 * turned into senders. The steps share the record's digests, the sets of senders and m_uDoneSize.
 * A run returns instead of waiting for the network, and a later run picks up at m_iStep.
 */
#include "Task/CPushTask.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "App/CAppNode.h"
#include "FileSystem/CFileOps.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Scan/ScanSystem.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

namespace {

// The steps do not simply count up. Segments goes back to Start, so that a second announce
// confirms what arrived, and a folder or an empty file goes from Start straight to RevisionToSend.
// A revision that got no usable answer also falls back to RevisionToSend, which avoids another
// announce.
enum Step { Start = 0, AnnounceSent = 1, Segments = 2, RevisionToSend = 3, RevisionSent = 4 };

// The digests are stored together because RunTask takes a non-empty _hhash as the sign that
// hashing is complete. CommitRevision clears _hhash, _hashs and _sig again when the source has
// changed.
void StoreHashes(TaskNode &node, const RegFileMeta &meta)
{
    memcpy(node._info.hash, meta.fh, kHashSize);
    node._hashs = meta.block_hashes;
    node._sig.assign(meta.sig, meta.sig + kHashSize);
    node._hhash.assign(meta.hhash, meta.hhash + kHashSize);
}

} // namespace

CPushTaskUpload::CPushTaskUpload(TaskNode *node)
    : ITask(node)
{ }

CPushTaskUpload::~CPushTaskUpload()
{
    // The hashing may read the record's bytes: it stops before they go.
    if (m_pHashJob)
        m_pHashJob->Cancel();
    // The senders were made with a pointer to this task, and those for memory content also point
    // into the record's bytes, so they are dropped here while both still exist.
    m_setWaiting.clear();
    m_setWorking.clear();
    m_setEarly.clear();
    PutClient(&m_pClient);
}

// Adds the bytes of finished segments to the offsets of those under way. With 300 bytes finished
// and two senders at 40 and 60 the result is 400. A finished sender leaves its set in the same run
// that adds its size to m_uDoneSize, so it is not counted twice.
uint64_t CPushTaskUpload::calcDoneSize()
{
    uint64_t done = m_uDoneSize;
    for (const auto &sender : m_setWorking)
        done += sender->Offset();
    for (const auto &sender : m_setEarly)
        done += sender->Offset();
    return done;
}

void CPushTaskUpload::RunTask()
{
    OnProgressNotiry(false);
    TaskNode &node = *m_pTaskNode;
    switch (m_iStep) {
    // Start is entered on every wake while the helper hashes, and once more after the segments
    // went. The checks below must therefore bear repeating, and digests already in the record are
    // kept.
    case Start: {
        const bool folder = (node._info.meta.flags & FileBasicMeta::Directory) != 0;
        // The source is looked at before its hashing starts; while the helper hashes it (and
        // segments go ahead, waking the task often) the hashing itself notices a change.
        const bool hashing = m_pHashJob || !m_setEarly.empty();
        if (folder && !CommitsFolders()) {
            Fail(VL_CS_ERROR_CODE_FILE_NOT_EXIST, "RunTask", __LINE__);
            return;
        }
        // A refusal of 0 means go on. While hashing is under way the source is not looked at, and
        // 0 is taken.
        if (const int refusal = hashing ? 0 : CheckSource()) {
            Fail(refusal, "RunTask", __LINE__);
            return;
        }
        if (!hashing && AlreadyInStep())
            return;
        // A folder has no content to hash or announce, so its revision is sent at once.
        if (folder) {
            m_iStep = RevisionToSend;
            CommitRevision();
            return;
        }
        // Both other results end this run: 0 means the helper is still hashing, -1 that Hash has
        // already held or failed the task.
        if (node._hhash.empty() && Hash() != 1)
            return;
        // What was sent ahead finishes before the announce asks what the service lacks.
        if (!RunEarlySegments())
            return;
        // An empty file has digests but no segment the service could lack, so the announce is left
        // out.
        if (node._info.meta.size == 0) {
            m_iStep = RevisionToSend;
            CommitRevision();
            return;
        }
        // When the single segment has just been started, the announce waits for a later run, after
        // RunEarlySegments has collected it.
        if (SendAhead())
            return;
        Announce();
        return;
    }
    case AnnounceSent:
        ReadAnnounce();
        return;
    case Segments:
        RunSegments();
        return;
    case RevisionToSend:
        CommitRevision();
        return;
    case RevisionSent:
        ReadRevision();
        return;
    default:
        return;
    }
}

// Brings the digests into the record over one or more runs: 1 when they are stored, 0 while the
// helper is at work, -1 when the task was held or failed. Small content is hashed within the call.
// Larger content gets a job, which later calls find in m_pHashJob and collect when it is done.
int CPushTaskUpload::Hash()
{
    TaskNode &node = *m_pTaskNode;
    if (!m_pHashJob) {
        // PrepareHash may write a new size into the record, so the size must be read after it. A
        // file still settling puts the task on hold rather than ending it.
        if (const int refusal = PrepareHash()) {
            if (refusal == kSourceSettling)
                OnHold("RunTask", __LINE__);
            else
                Fail(refusal, "RunTask", __LINE__);
            return -1;
        }
        const uint64_t size = node._info.meta.size;
        // The work fills a separate result that it owns jointly with the task. The record itself
        // is written on this thread by StoreHashes, and only after success, so a failed or
        // cancelled hashing leaves no half-filled digests in it.
        m_pHashed = std::make_shared<RegFileMeta>();
        m_pHashed->prepare(size);
        m_pEarly.reset();
        m_uEarlyNext = 0;
        // Segments go ahead only for content hashed on the helper and cut into at least two.
        // Otherwise m_pEarly stays null and RunEarlySegments starts nothing.
        if (size > kInlineHashLimit && segmentCount(size) > 1 && SendsWhileHashing()) {
            m_pEarly = std::make_shared<SegmentDigests>(segmentCount(size));
            // The engine may be asleep in its network poll with nothing in flight.
            m_pEarly->onReady = [] { CHttpClientManager::GetInstance()->Wakeup(); };
        }
        CBackgroundJob::Work work = HashWork(m_pHashed, m_pEarly);
        if (size > kInlineHashLimit) {
            m_pHashJob = CBackgroundJob::Start(std::move(work));
            RunEarlySegments();
            return 0;
        }
        // Work done in place holds up this thread until it returns, so nothing could cancel it and
        // the flag stays false.
        const std::atomic<bool> never { false };
        const int failure = work(never);
        if (failure) {
            Fail(failure, "RunTask", __LINE__);
            return -1;
        }
    } else if (!m_pHashJob->Done()) {
        RunEarlySegments();
        return 0;
    } else {
        const int failure = m_pHashJob->Result();
        m_pHashJob.reset();
        // Nothing more starts ahead; the movers under way finish (RunEarlySegments).
        m_pEarly.reset();
        if (failure) {
            Fail(failure, "RunTask", __LINE__);
            return -1;
        }
    }
    StoreHashes(node, *m_pHashed);
    m_pHashed.reset();
    return 1;
}

// Collects the segments sent before the announce, then starts more as the helper publishes their
// digests. True means none is in flight, which RunTask needs before it announces. Hash calls it
// too while the job runs and ignores the result.
bool CPushTaskUpload::RunEarlySegments()
{
    for (auto it = m_setEarly.begin(); it != m_setEarly.end();) {
        switch ((*it)->GetStatus()) {
        case IBlockTransfer::BLOCK_STATUS_OK:
            // Counted until the announce counts what the service holds.
            m_uDoneSize += (*it)->Size();
            it = m_setEarly.erase(it);
            continue;
        case IBlockTransfer::BLOCK_STATUS_RESTARTING:
            (*it)->StartTransfer(); // the probe's answer, read once it is in
            ++it;
            continue;
        case IBlockTransfer::BLOCK_STATUS_NO_CLIENT:
        case IBlockTransfer::BLOCK_STATUS_RUNNING:
            ++it;
            continue;
        default:
            // Failed ahead (the network, the service, or the file): nothing is retried or counted
            // against the task here; the announce finds the segment missing if it is.
            GlobalLogger::instance()->debug("segment %s sent ahead failed\n", (*it)->Hex().c_str());
            it = m_setEarly.erase(it);
            continue;
        }
    }
    if (m_pEarly) {
        // The count is loaded before the digests below it are read, and the acquire order keeps
        // those reads from moving ahead of it.
        const uint64_t ready = m_pEarly->ready.load(std::memory_order_acquire);
        const uint64_t size = m_pTaskNode->_info.meta.size;
        // m_uEarlyNext grows with each sender made, so a segment is started ahead at most once per
        // hashing. The upload count is shared with other tasks, so free slots may run out before
        // the ready digests do.
        while (m_uEarlyNext < ready
            && IBlockTransfer::m_iWorkingInstanceUploadCount < IBlockTransfer::kMaxWorking) {
            const uint64_t offset = m_uEarlyNext * kSegmentSize;
            // The last segment takes what is left. If segments were 4 bytes and the size 10, index
            // 2 would give offset 8 and length 2.
            const uint64_t length = size - offset < kSegmentSize ? size - offset : kSegmentSize;
            std::unique_ptr<IBlockSender> sender(
                MakeSender(offset, length, &m_pEarly->digests[m_uEarlyNext * kHashSize]));
            ++m_uEarlyNext;
            sender->SkipWhenHeld();
            sender->StartTransfer();
            m_setEarly.push_back(std::move(sender));
        }
    }
    return m_setEarly.empty();
}

// Sends content of one small segment without asking first, so that the announce can find it
// already there. True means a sender was started and RunTask must wait for it. The sender joins
// m_setEarly, where a failure is dropped and left to the announce to discover.
bool CPushTaskUpload::SendAhead()
{
    TaskNode &node = *m_pTaskNode;
    const uint64_t size = node._info.meta.size;
    if (m_bSentAhead || !SendsWhileHashing() || size > kSendAheadLimit || segmentCount(size) != 1
        || node._hashs.size() != kHashSize
        || IBlockTransfer::m_iWorkingInstanceUploadCount >= IBlockTransfer::kMaxWorking)
        return false;
    // Set before the attempt and not taken back, so a failed try leads on to the announce instead
    // of being repeated without end.
    m_bSentAhead = true;
    std::unique_ptr<IBlockSender> sender(MakeSender(0, size, node._hashs.data()));
    sender->StartTransfer();
    m_setEarly.push_back(std::move(sender));
    return true;
}

// Posts the segment digests and the size under the content digest in hex. The client is kept in
// m_pClient until ReadAnnounce, in a later run, finds it done.
void CPushTaskUpload::Announce()
{
    TaskNode &node = *m_pTaskNode;
    std::string hex;
    bin2hex(node._info.hash, kHashSize, hex);
    m_pClient = GetClient();
    const std::string body
        = CSyncProtocol::AnnounceBody(node._hhash.data(), node._hashs, node._info.meta.size);
    m_pClient->PostA(CHttpClient::GetURL() + "/meta/" + hex, body.data(), body.size(), kRequestTimeoutSecs);
    m_iStep = AnnounceSent;
}

// Turns the answer into the list of segments to send. A failed request or unreadable answer pauses
// the task at Start. The digests stay in the record, so the retry need not hash an unchanged file
// again.
void CPushTaskUpload::ReadAnnounce()
{
    if (!m_pClient->IsDone())
        return;
    TaskNode &node = *m_pTaskNode;
    const bool ok = m_pClient->GetLastError() == CHttpClient::Finished && m_pClient->GetResponseCode() == 200
        && m_pClient->GetServRet() == 0;
    // The body is taken out before PutClient gives the client back.
    const std::string body = ok ? m_pClient->RecvBody() : std::string();
    PutClient(&m_pClient);
    bool exists = false;
    std::vector<unsigned char> bitmap;
    if (!ok || body.empty() || !CSyncProtocol::ReadAnnounceAnswer(body, exists, bitmap)) {
        m_iStep = Start;
        OnPause("RunTask", __LINE__);
        return;
    }
    m_setWaiting.clear();
    // The count starts over, because the answer covers segments sent ahead or in an earlier round.
    // Keeping the old sum would count them twice.
    m_uDoneSize = 0;
    if (!exists) {
        const uint64_t size = node._info.meta.size;
        for (uint64_t i = 0; i < segmentCount(size); ++i) {
            const uint64_t offset = i * kSegmentSize;
            const uint64_t length = size - offset < kSegmentSize ? size - offset : kSegmentSize;
            // With a size of 10, segments of 4 bytes and only segment 1 held, m_uDoneSize becomes
            // 4 and senders are made for offset 0, length 4, and offset 8, length 2.
            if (CSyncProtocol::SegmentHeld(bitmap, i))
                m_uDoneSize += length;
            else
                m_setWaiting.emplace_back(MakeSender(offset, length, &node._hashs[i * kHashSize]));
        }
    }
    // Nothing waits when the service has the whole content or holds every segment. For content
    // that is not empty this is the one way on to the revision.
    if (m_setWaiting.empty()) {
        m_iStep = RevisionToSend;
        CommitRevision();
        return;
    }
    m_iStep = Segments;
    RunSegments();
}

// Collects the senders under way first, which may free slots, and then fills the free slots from
// m_setWaiting. A run that pauses or ends the task returns before anything new is started.
void CPushTaskUpload::RunSegments()
{
    m_bRestartWaiting = false;
    for (auto it = m_setWorking.begin(); it != m_setWorking.end();) {
        const int status = (*it)->GetStatus();
        switch (status) {
        case IBlockTransfer::BLOCK_STATUS_OK:
            m_uDoneSize += (*it)->Size();
            it = m_setWorking.erase(it);
            continue;
        // An aborted sender is not retried: the task ends with the code the derived class gives
        // for a source that could not be read.
        case IBlockTransfer::BLOCK_STATUS_ABORTED:
            Fail(ReadFailureCode(), "RunTask", __LINE__);
            return;
        // The sender stays in m_setWorking and is started again. The run stops here, so the
        // senders after it are looked at in the next one.
        case IBlockTransfer::BLOCK_STATUS_RESTARTING:
            (*it)->StartTransfer();
            return;
        case IBlockTransfer::BLOCK_STATUS_NET_FAILED:
        case IBlockTransfer::BLOCK_STATUS_SERVER_FAILED:
        case IBlockTransfer::BLOCK_STATUS_PROTOCOL_FAILED:
            // There are two ways to retry. Either the sender is reset and the whole task pauses,
            // or RestartFailed retries this segment alone while the others go on.
            if (PausesOnSegmentFailure()) {
                (*it)->RestartTransfer();
                OnPause("RunTask", __LINE__);
                return;
            }
            // False means the task has been failed, so the sets must not be worked on any further.
            if (!RestartFailed(**it))
                return;
            ++it;
            continue;
        default:
            ++it;
        }
    }
    // The slots are counted across tasks. When others hold them all, m_setWaiting stays filled and
    // the task remains in this step for a later run.
    while (IBlockTransfer::m_iWorkingInstanceUploadCount < IBlockTransfer::kMaxWorking
        && !m_setWaiting.empty()) {
        std::unique_ptr<IBlockSender> sender = std::move(m_setWaiting.front());
        m_setWaiting.erase(m_setWaiting.begin());
        sender->StartTransfer();
        m_setWorking.push_back(std::move(sender));
    }
    // Every segment went: the next run announces again, and the revision follows once the
    // service holds the whole content.
    if (m_setWaiting.empty() && m_setWorking.empty())
        m_iStep = Start;
}

// Handles one failed segment without pausing the task. Before its due time the sender is left as
// it is, and later runs come back to it. After that it is restarted, until kMaxRetries is used up.
// False means the task has ended.
bool CPushTaskUpload::RestartFailed(IBlockSender &sender)
{
    const uint32_t at = sender.RestartAllowedAt();
    if (before(CTimeThread::currentTime(), at)) {
        // The engine loop wakes the task then: no answer is on its way to do it.
        if (!m_bRestartWaiting || before(at, m_uRestartAt))
            m_uRestartAt = at;
        m_bRestartWaiting = true;
        return true;
    }
    if (sender.Restarts() >= kMaxRetries) {
        // The first attempt is not a restart, hence the added one: a sender restarted 5 times has
        // failed 6 times.
        GlobalLogger::instance()->error("%s segment %s failed %d times\n", m_pTaskNode->_path.c_str(),
            sender.Hex().c_str(), sender.Restarts() + 1);
        Fail(VL_CS_ERROR_CODE_RETRY_EXHAUSTED, "RunTask", __LINE__);
        return false;
    }
    GlobalLogger::instance()->debug("Restart one(%s) ... \n", sender.Hex().c_str());
    sender.RestartTransfer();
    NoteProgress();
    return true;
}

int64_t CPushTaskUpload::StepDueMs() const
{
    if (m_iStep != Segments || !m_bRestartWaiting)
        return INT64_MAX;
    // The signed 32-bit difference stays right when the clock wraps: at 0xFFFFFFF0 with a restart
    // due at 0x10 it gives 32. A time already past gives a negative value.
    return int32_t(m_uRestartAt - CTimeThread::currentTime());
}

// Sends the revision that gives the path its new content. The source is compared once more just
// before, since the segments may have taken long and the revision must not name content the file
// no longer has.
void CPushTaskUpload::CommitRevision()
{
    TaskNode &node = *m_pTaskNode;
    if (!SourceUnchanged()) {
        // The file changed after it was hashed: its hashes no longer name what would be sent.
        GlobalLogger::instance()->debug("%s changed while uploading, hashed again\n", node._path.c_str());
        // An empty _hhash makes the next pass through Start hash the file afresh, with the size
        // and time it has then.
        node._hhash.clear();
        node._hashs.clear();
        node._sig.clear();
        m_iStep = Start;
        OnPause("RunTask", __LINE__);
        return;
    }
    CSyncProtocol::SRevision revision;
    // Any operation other than PushModify is sent as PushAdd.
    revision.op = node._op == TaskNode::PushModify ? TaskNode::PushModify : TaskNode::PushAdd;
    revision.fh = node._info.hash;
    revision.directory = (node._info.meta.flags & FileBasicMeta::Directory) != 0;
    // A record whose _sig does not have full length, such as a folder that was not hashed, passes
    // null instead of a pointer to too few bytes.
    revision.sig = node._sig.size() == kHashSize ? node._sig.data() : nullptr;
    revision.mtime = node._info.meta.mtime;
    revision.p_rev = node._info.revision;
    revision.size = node._info.meta.size;
    revision.ur = node._app->Ur();
    revision.ir = node._app->Ir();
    revision.conflict = node._conflict;
    const std::string body = CSyncProtocol::RevisionBody(revision);
    m_pClient = GetClient();
    m_pClient->PostA(CSyncProtocol::PathURL(*m_pClient, "rev", node._path, node._app->AppName()), body.data(),
        body.size(), kRequestTimeoutSecs);
    m_iStep = RevisionSent;
}

// Sorts the answer by what can help. Status 400 and result 6 end the task, since the same request
// would not fare better. A missing answer, another status or an empty body repeats the revision
// alone, and any other result goes back to the announce.
void CPushTaskUpload::ReadRevision()
{
    if (!m_pClient->IsDone())
        return;
    TaskNode &node = *m_pTaskNode;
    const bool finished = m_pClient->GetLastError() == CHttpClient::Finished;
    const int status = finished ? m_pClient->GetResponseCode() : 0;
    // The result is read before PutClient, as the client is no longer this task's afterwards.
    const int ret = m_pClient->GetServRet();
    const std::string body = finished && status == 200 ? m_pClient->RecvBody() : std::string();
    PutClient(&m_pClient);
    if (finished && status == 400) {
        Fail(VL_CS_ERROR_CODE_BAD_REQUEST, "RunTask", __LINE__);
        return;
    }
    if (!finished || status != 200) {
        m_iStep = RevisionToSend;
        OnPause("RunTask", __LINE__);
        return;
    }
    if (ret == 6) {
        GlobalLogger::instance()->error("%s upload fail,conflict err_code:%d \n", node._path.c_str(), ret);
        Fail(VL_CS_ERROR_CODE_CONFLICT, "RunTask", __LINE__);
        return;
    }
    // The digests are kept, so the new pass announces again and sends whatever the service turns
    // out to lack.
    if (ret != 0) {
        GlobalLogger::instance()->error("%s upload fail(return:%d)\n", node._path.c_str(), ret);
        m_iStep = Start;
        OnPause("RunTask", __LINE__);
        return;
    }
    if (body.empty()) {
        m_iStep = RevisionToSend;
        OnPause("RunTask", __LINE__);
        return;
    }
    std::unique_ptr<TaskNode> entry(
        node._app->Snapshot() ? node._app->Snapshot()->CreateTaskByLog(body, false) : nullptr);
    // The upload counts as done even when no entry could be made from the answer or the app has no
    // snapshot. Only the record in the maps is then left out.
    if (entry)
        RecordEntry(*entry);
    OnDone();
}

// Puts the entry the service answered with into both maps, under the path it came back with. When
// that path differs from the one sent, this is done only if Ir() is set.
void CPushTaskUpload::RecordEntry(const TaskNode &entry)
{
    TaskNode &node = *m_pTaskNode;
    if (!node._app->Ir() && entry._path != node._path)
        return;
    SnapshotNode image = entry._info;
    // The three low state bits are replaced and the higher ones stay: of a state of 13 only the 8
    // is kept before the two flags are added.
    image.state = (image.state & ~7u) | SnapshotNode::Present | SnapshotNode::ChangedHere;
    node._app->Snapshot()->AddServ(entry._path, image);
    node._app->Snapshot()->AddLocal(entry._path, image);
}

// ---- memory

CPushTaskBufferAdd::CPushTaskBufferAdd(TaskNode *node)
    : CPushTaskUpload(node)
{ }

// The work reads the record's bytes through a plain pointer, so it must stop before the record
// goes, which the base destructor sees to. The segment digests are not used, so this work
// publishes nothing to send ahead. Any hashing failure becomes the one protocol code.
CBackgroundJob::Work CPushTaskBufferAdd::HashWork(
    std::shared_ptr<RegFileMeta> meta, std::shared_ptr<SegmentDigests>)
{
    const unsigned char *data = m_pTaskNode->_data.data();
    const int64_t length = int64_t(m_pTaskNode->_data.size());
    return [meta, data, length](const std::atomic<bool> &cancelled) {
        return generateBufferHash(data, length, *meta, &cancelled) == 0 ? 0 : VL_CS_ERROR_CODE_PROTOCOL;
    };
}

// The sender is given a pointer into the record's buffer, so _data must not be resized or replaced
// while senders exist.
IBlockSender *CPushTaskBufferAdd::MakeSender(uint64_t offset, uint64_t length, const unsigned char *hash)
{
    return new CBufferSender(this, hash, offset, length, m_pTaskNode->_data.data() + offset);
}

// ---- from a local file

CPushTaskFromFile::CPushTaskFromFile(TaskNode *node, const Codes &codes)
    : CPushTaskUpload(node)
    , m_codes(codes)
{ }

// Looks at the kind of the source before work is spent on it. Where folders are committed, the
// kind must be the recorded one: a recorded file that is now a folder shares no flag with kinds
// and counts as missing.
int CPushTaskFromFile::CheckSource()
{
    FileBasicMeta now;
    const uint32_t kinds = CommitsFolders()
        ? m_pTaskNode->_info.meta.flags & (FileBasicMeta::Directory | FileBasicMeta::RegularFile)
        : uint32_t(FileBasicMeta::RegularFile);
    // Gone, or no longer what the record says (a link or special file now): nothing to send.
    if (StatSource(now) != 0 || !(now.flags & kinds))
        return m_codes.missing;
    return 0;
}

int CPushTaskFromFile::PrepareHash()
{
    TaskNode &node = *m_pTaskNode;
    // The file as it is now: its size and time go with the hashes that describe it.
    FileBasicMeta now;
    if (StatSource(now) != 0 || !(now.flags & FileBasicMeta::RegularFile))
        return m_codes.missing;
    // The same facts are kept with the hashes: a write after this look changes them, and the
    // revision then does not go (SourceUnchanged).
    if (WaitsUntilSettled() && !ScanSystem::settled(now))
        return kSourceSettling;
    // This size and time become the baseline that SourceUnchanged compares with before the
    // revision is sent.
    node._info.meta.size = now.size;
    node._info.meta.mtime = now.mtime;
    return 0;
}

namespace {

// Reads exactly size bytes of fd into held, as generateFdHash reads: 0; -2 the file holds more;
// -3 it holds fewer or cannot be read.
int readWhole(int fd, uint64_t size, std::vector<unsigned char> &held)
{
    held.resize(size_t(size) + 1); // one byte more shows a file that grew
    uint64_t done = 0;
    for (;;) {
        // Asks for the room left, including the extra byte. For a size of 10, a read of 10 is
        // followed by a request for 1: no data ends the loop, while one more byte makes 11 and
        // gives -2.
        const ssize_t n = CFileOps::read(fd, held.data() + done, size_t(size + 1 - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -3;
        if (n == 0)
            break;
        done += uint64_t(n);
        if (done > size)
            return -2;
    }
    if (done < size)
        return -3;
    held.resize(size_t(size));
    return 0;
}

} // namespace

// Makes the hashing work for a file. It captures copies of the opener, the path and the failure
// code, so on the helper thread it needs neither the task nor its record.
CBackgroundJob::Work CPushTaskFromFile::HashWork(
    std::shared_ptr<RegFileMeta> meta, std::shared_ptr<SegmentDigests> early)
{
    const CBlockSender::Opener opener = SourceOpener();
    const std::string path = m_pTaskNode->_path;
    const int failure = m_codes.hashFailed;
    // MakeSender recognizes held bytes by their size alone, so bytes from an earlier hashing must
    // go before the file is hashed again.
    m_pHeld.reset();
    // This must be the same limit that Hash uses to choose the thread. Held bytes are then filled
    // and read on the engine thread alone.
    if (meta->size <= kInlineHashLimit) {
        // Hashed at once on the engine thread: the bytes stay for the segment's sender.
        std::shared_ptr<std::vector<unsigned char>> held = std::make_shared<std::vector<unsigned char>>();
        m_pHeld = held;
        return [meta, held, opener, path, failure](const std::atomic<bool> &cancelled) {
            const int fd = opener();
            int result = fd < 0 ? -1 : readWhole(fd, meta->size, *held);
            if (fd >= 0)
                close(fd);
            if (result == 0)
                result = generateBufferHash(held->data(), int64_t(held->size()), *meta, &cancelled);
            if (result == 0)
                return 0;
            // Emptied on failure, so that MakeSender does not take a partly read file for the
            // whole content.
            held->clear();
            GlobalLogger::instance()->debug("generateHash Error Path(%s)\n", path.c_str());
            return failure;
        };
    }
    return [meta, early, opener, path, failure](const std::atomic<bool> &cancelled) {
        const int fd = opener();
        const int result = fd < 0 ? -1 : generateFdHash(fd, *meta, &cancelled, early.get());
        if (fd >= 0)
            close(fd);
        if (result == 0)
            return 0;
        GlobalLogger::instance()->debug("generateHash Error Path(%s)\n", path.c_str());
        return failure;
    };
}

// A file that is gone, or whose size or time differs from the hashed one, counts as changed. A
// folder has no hashed content and always passes.
bool CPushTaskFromFile::SourceUnchanged()
{
    FileBasicMeta now;
    const FileBasicMeta &hashed = m_pTaskNode->_info.meta;
    if (hashed.flags & FileBasicMeta::Directory)
        return true;
    return StatSource(now) == 0 && now.size == hashed.size && now.mtime == hashed.mtime;
}

IBlockSender *CPushTaskFromFile::MakeSender(uint64_t offset, uint64_t length, const unsigned char *hash)
{
    // Held bytes are the very ones that were hashed, so a write to the file since then cannot
    // alter the segment. They are used only when they cover the whole content. Otherwise the
    // sender gets an opener and reads the file itself.
    if (m_pHeld && m_pHeld->size() == m_pTaskNode->_info.meta.size && offset + length <= m_pHeld->size())
        return new CBufferSender(this, hash, offset, length, m_pHeld->data() + offset, true);
    return new CBlockSender(this, hash, offset, length, SourceOpener());
}

// ---- the host's file

CPushTaskFileAdd::CPushTaskFileAdd(TaskNode *node)
    : CPushTaskFromFile(
        node, { VL_CS_ERROR_CODE_FILE_NOT_EXIST, VL_CS_ERROR_CODE_PROTOCOL, VL_CS_ERROR_CODE_FILE_NOT_EXIST })
{
    m_strLocalPath = node->_local_src;
}

int CPushTaskFileAdd::StatSource(FileBasicMeta &meta) const
{
    return fileInfo(m_strLocalPath, meta);
}

CBlockSender::Opener CPushTaskFileAdd::SourceOpener() const
{
    // The path is copied into the opener, which can then be called without reaching back into the
    // task.
    const std::string path = m_strLocalPath;
    return [path] { return CFileOps::open(path, O_RDONLY | O_CLOEXEC); };
}

// ---- the synced folder

// Nothing reaches the host from a sync upload: a non-zero code only ends it.
CPushTaskAdd::CPushTaskAdd(TaskNode *node)
    : CPushTaskFromFile(node, { -1, -1, 0 })
{
    m_strCacheDir = get_fullpath(m_strRoot, kPartialFolder) + "/";
    m_strLocalPath = get_fullpath(m_strRoot, node->_path);
}

int CPushTaskAdd::StatSource(FileBasicMeta &meta) const
{
    return ScanSystem::statBelowRoot(m_strRoot, m_pTaskNode->_path, meta) == 0 ? 0 : -1;
}

CBlockSender::Opener CPushTaskAdd::SourceOpener() const
{
    const std::string root = m_strRoot;
    const std::string path = m_pTaskNode->_path;
    // Never through a link, and never blocked on a FIFO put in the file's place.
    return [root, path] { return openBelowRoot(root, path, O_RDONLY | O_NONBLOCK); };
}

// Ends the task without an upload when the local map has the path in step and present and the file
// still matches that entry's digest. This comes before any hashing for the upload. Folders are not
// compared and go on to their revision.
bool CPushTaskAdd::AlreadyInStep()
{
    TaskNode &node = *m_pTaskNode;
    GlobalLogger::instance()->debug("PUSHADD %s\n", node._path.c_str());
    const SnapshotNode *entry = node._app->Snapshot() ? node._app->Snapshot()->Find(node._path) : nullptr;
    const uint32_t synced = SnapshotNode::InStep | SnapshotNode::Present;
    if (!entry || (entry->state & synced) != synced || (node._info.meta.flags & FileBasicMeta::Directory)
        || !ScanSystem::hashMatch(node._app, m_strLocalPath, entry->hash))
        return false;
    OnDone();
    return true;
}

void CPushTaskAdd::RecordEntry(const TaskNode &entry)
{
    TaskNode &node = *m_pTaskNode;
    // If the service stored the content under another name, the local file still has the old one,
    // so neither map is told that this path is in step.
    if (entry._path != node._path)
        return;
    SnapshotNode image = entry._info;
    // Both maps get the same image, in step and present, which lets AlreadyInStep end a later
    // upload of the unchanged file early.
    image.state |= SnapshotNode::InStep | SnapshotNode::Present;
    node._app->Snapshot()->AddLocal(node._path, image);
    node._app->Snapshot()->AddServ(node._path, image);
}

/*
 * Moves one content segment over HTTP and resumes it after a failure. StartTransfer takes a pooled
 * client and issues a request; the data callbacks then advance m_iOffset, and the owner polls
 * GetStatus. A receiver stores each chunk before hashing it, so its digest stays in step with the
 * stored bytes, and Intact gives the final verdict. A sender may first probe for the bytes already
 * held, which takes a second StartTransfer call to read the answer and send the rest.
 * RestartTransfer spaces out the retries, and the destructor returns the client and the working
 * slot.
 */
#include "Task/BlockTransfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "FileSystem/CFileOps.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Task/ITask.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

// Raised by a mover's first TakeClient and lowered by its destructor. The movers only count;
// comparing with kMaxWorking is left to whoever starts them.
int IBlockTransfer::m_iWorkingInstanceUploadCount = 0;
int IBlockTransfer::m_iWorkingInstanceDownloadCount = 0;

bool usableSegmentSignature(const std::string &signature)
{
    if (signature.empty() || signature.size() > 512)
        return false;
    // The cast is needed where char is signed: a byte above 127 would reach isalnum as a negative
    // number, which is undefined.
    for (const char c : signature)
        if (!isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/' && c != '=')
            return false;
    return true;
}

IBlockTransfer::IBlockTransfer(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size)
    : m_uFileOffset(fileOffset)
    , m_iSize(size)
    , m_uStartTime(CTimeThread::currentTime())
    , m_pTask(owner)
{
    memcpy(m_hash, hash, kHashSize);
    bin2hex(m_hash, kHashSize, m_strHex);
}

// A mover that took a client stays counted until it is destroyed, even when its request has long
// finished, so a finished mover kept alive still holds its slot.
IBlockTransfer::~IBlockTransfer()
{
    if (!m_pClient)
        return;
    CHttpClientManager::GetInstance()->PutClient(&m_pClient);
    --(m_bUpload ? m_iWorkingInstanceUploadCount : m_iWorkingInstanceDownloadCount);
    ITask::NoteProgress(); // another task's waiting mover may start now
}

// Counts only when no client is held yet: a probe followed by its upload uses two clients but one
// slot. m_bUpload is kept so that the destructor lowers the same counter.
void IBlockTransfer::TakeClient(bool upload)
{
    m_bUpload = upload;
    if (m_pClient)
        CHttpClientManager::GetInstance()->PutClient(&m_pClient);
    else
        ++(upload ? m_iWorkingInstanceUploadCount : m_iWorkingInstanceDownloadCount);
    m_pClient = CHttpClientManager::GetInstance()->GetClient(m_pTask->Retries() > ITask::kTraceAfterRetries);
}

// Returns 0 also when the guard turns the call away, so the result does not tell whether a restart
// happened. For a mover created at 10000 ms, a call at 12000 does nothing; one at 14000 restarts
// and closes the guard until 17000.
int IBlockTransfer::RestartTransfer()
{
    const uint32_t now = CTimeThread::currentTime();
    if (before(now, m_uStartTime + kRestartGuardMs))
        return 0;
    m_uStartTime = now;
    return DoRestart();
}

IBlockReceiver::IBlockReceiver(
    ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size, const std::string &signature)
    : IBlockTransfer(owner, hash, fileOffset, size)
    , m_strSig(signature)
{ }

int IBlockReceiver::StartTransfer()
{
    TakeClient(false);
    // Must be settled before the request goes out: OnRecvFunction compares it with the answer's
    // status on the first chunk.
    m_bRanged = m_iOffset > 0;
    m_bFirstChunk = true;
    // The two are equal when the last request stopped between chunks, and the running digest
    // simply continues. They differ for a part left by an earlier mover, or when a failed Store
    // wrote half a chunk and DoRestart took the longer file size.
    if (m_uHashed != m_iOffset) {
        // A resume from bytes hashed by no request of this mover (an earlier call's part file).
        m_digest.reset();
        m_uHashed = m_iOffset;
        // Unreadable held bytes do not stop the download, but Intact will refuse the segment.
        m_bHashBroken = m_iOffset > 0 && !HashHeld(m_digest);
    }
    if (!Open()) {
        m_pClient->MarkFailed();
        m_bRanged = false;
    }
    if (m_bRanged) {
        // With 1048576 bytes held this gives "1048576-", which asks for everything from that byte
        // to the segment's end.
        const std::string range = std::to_string(m_iOffset) + "-";
        m_pClient->SetOpt(CURLOPT_RANGE, range.c_str());
        GlobalLogger::instance()->debug("Receiver StartTransfer set range:%s\n", range.c_str());
    }
    const std::string url = CHttpClient::GetURL() + "/seg/" + m_strHex + "?sig=" + m_strSig;
    m_pClient->GetAEx(url, &IBlockReceiver::OnRecvFunction, this, ITask::kRequestTimeoutSecs);
    return 0;
}

// Returning a count other than length makes libcurl end the transfer with an error; that is how a
// chunk is refused here.
size_t IBlockReceiver::OnRecvFunction(char *data, size_t size, size_t count, void *self)
{
    IBlockReceiver *receiver = static_cast<IBlockReceiver *>(self);
    const size_t length = size * count;
    // Looked at once per request: on a later chunk the same test would throw away what this answer
    // has already stored.
    if (receiver->m_bFirstChunk) {
        receiver->m_bFirstChunk = false;
        // Asked for a range and given the whole segment: start the segment over rather than
        // append it behind the bytes already held.
        if (receiver->m_bRanged && receiver->m_pClient->CurrentStatus() == 200) {
            GlobalLogger::instance()->debug(
                "segment %s: range ignored, received anew\n", receiver->m_strHex.c_str());
            receiver->m_iOffset = 0;
            receiver->m_uHashed = 0;
            receiver->m_bHashBroken = false;
            receiver->m_digest.reset();
            if (!receiver->Rewind())
                return 0;
        }
    }
    // The first test keeps the subtraction from wrapping around. With size 100 and offset 90, a
    // chunk of 10 passes and one of 11 is refused before a byte is stored.
    if (receiver->m_iOffset >= receiver->m_iSize || length > receiver->m_iSize - receiver->m_iOffset)
        return 0;
    if (!receiver->Store(data, length))
        return 0;
    // Hash and offsets move only after the chunk is stored, so a refused chunk leaves the digest
    // covering exactly the bytes before m_iOffset.
    receiver->m_digest.update(data, length);
    receiver->m_iOffset += length;
    receiver->m_uHashed = receiver->m_iOffset;
    receiver->m_pTask->AddSampleBytes(length);
    return length;
}

// OK speaks only of the request: 200 for a whole segment, 206 for a range. Whether the bytes are
// complete and right is for Intact to say.
int IBlockReceiver::GetStatus()
{
    if (!m_pClient)
        return BLOCK_STATUS_NO_CLIENT;
    if (!m_pClient->IsDone())
        return BLOCK_STATUS_RUNNING;
    if (m_pClient->GetLastError() != CHttpClient::Finished)
        return BLOCK_STATUS_NET_FAILED;
    const int status = m_pClient->GetResponseCode();
    if (status != 200 && status != 206) {
        GlobalLogger::instance()->debug("BlockReceiver status %d\n", status);
        return BLOCK_STATUS_PROTOCOL_FAILED;
    }
    return BLOCK_STATUS_OK;
}

// Gives its verdict once: final uses up the digest, so a second call on a non-empty segment finds
// m_uHashed at 0 and returns false. Callers keep the first result.
bool IBlockReceiver::Intact()
{
    if (m_bHashBroken || m_uHashed != m_iSize || m_iOffset != m_iSize)
        return false;
    unsigned char digest[kHashSize];
    m_digest.final(digest);
    m_digest.reset();
    m_uHashed = 0; // a later resume hashes the held bytes again
    m_bHashBroken = memcmp(digest, m_hash, kHashSize) != 0;
    return !m_bHashBroken;
}

CBlockReceiver::CBlockReceiver(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
    const std::string &signature, const std::string &partPath, uint64_t resumeAt)
    : IBlockReceiver(owner, hash, fileOffset, size, signature)
    , m_strPath(partPath)
{
    // A part as long as the segment, or longer, leaves nothing to ask for, so it starts from 0.
    // For a 4194304-byte segment, 1048576 is kept and 4194304 becomes 0.
    m_iOffset = resumeAt < size ? resumeAt : 0;
}

CBlockReceiver::~CBlockReceiver()
{
    Close();
}

void CBlockReceiver::Close()
{
    if (m_iFd >= 0)
        close(m_iFd);
    // Cleared so that a later Close, from Open, DoRestart or the destructor, cannot close a
    // descriptor number that has since been reused.
    m_iFd = -1;
}

// On a resume O_APPEND puts the bytes at the file's end whatever m_iOffset says, so m_iOffset has
// to equal the part's length. DoRestart reads it from the file; for the first start the caller's
// resumeAt must match.
bool CBlockReceiver::Open()
{
    Close();
    // Part files are private, and never written through a link planted in their place.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (m_iOffset > 0 ? O_APPEND : O_TRUNC);
    m_iFd = CFileOps::open(m_strPath, flags, 0600);
    // With O_CREAT a missing file is no error, so ENOENT points to the folder. The open is tried
    // again just once.
    if (m_iFd < 0 && errno == ENOENT) {
        // The partial folder is private too; made only when it is missing.
        wchar_mkdir(get_filepath(m_strPath), true, 0700);
        m_iFd = CFileOps::open(m_strPath, flags, 0600);
    }
    if (m_iFd < 0) {
        GlobalLogger::instance()->error("part file %s cannot be opened\n", m_strPath.c_str());
        return false;
    }
    return true;
}

// Carries on after short writes and signals; a write of 0 counts as failure, or the loop could
// spin. On failure part of the chunk may already be in the file while m_iOffset has not moved.
bool CBlockReceiver::Store(const char *data, size_t length)
{
    while (length > 0 && m_iFd >= 0) {
        const ssize_t written = CFileOps::write(m_iFd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        length -= size_t(written);
    }
    return m_iFd >= 0;
}

// Runs before Open and uses a descriptor of its own, since the part is opened write-only. An
// offset of 150000 is read as 65536, 65536 and 18928 bytes; a file shorter than m_iOffset leaves a
// remainder and gives false.
bool CBlockReceiver::HashHeld(SHA256Hash &digest)
{
    const int fd = CFileOps::open(m_strPath, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::vector<char> chunk(1 << 16);
    uint64_t left = m_iOffset;
    while (left > 0) {
        const ssize_t got = CFileOps::read(fd, chunk.data(), size_t(std::min<uint64_t>(left, chunk.size())));
        if (got <= 0)
            break;
        digest.update(chunk.data(), size_t(got));
        left -= uint64_t(got);
    }
    close(fd);
    return left == 0;
}

// The part was opened with O_APPEND for the range, so unless it is cut to 0 the new bytes would
// land behind the old ones.
bool CBlockReceiver::Rewind()
{
    return m_iFd >= 0 && CFileOps::ftruncate(m_iFd, 0) == 0 && lseek(m_iFd, 0, SEEK_SET) == 0;
}

int CBlockReceiver::DoRestart()
{
    Close();
    struct stat st;
    // The file, not the old m_iOffset, decides where to resume, as a failed Store may have left
    // extra bytes. lstat does not follow a link, so a link in the part's place counts as nothing
    // held.
    m_iOffset = CFileOps::lstat(m_strPath, st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) < m_iSize
        ? uint64_t(st.st_size)
        : 0;
    return StartTransfer();
}

CBufferReceiver::CBufferReceiver(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
    const std::string &signature, unsigned char *destination)
    : IBlockReceiver(owner, hash, fileOffset, size, signature)
    , m_pDest(destination)
{ }

bool CBufferReceiver::HashHeld(SHA256Hash &digest)
{
    digest.update(m_pDest, size_t(m_iOffset));
    return true;
}

// Has no bounds check of its own: OnRecvFunction has already refused chunks reaching past m_iSize.
// The destination needs room for m_iSize bytes and must outlive the mover.
bool CBufferReceiver::Store(const char *data, size_t length)
{
    memcpy(m_pDest + m_iOffset, data, length);
    return true;
}

IBlockSender::IBlockSender(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size)
    : IBlockTransfer(owner, hash, fileOffset, size)
    // A large segment is probed before its first upload too: a call made again after a stop (or
    // an earlier call cut off) sends only the bytes the service does not hold yet.
    , m_bProbe(size > kProbeFirstAbove)
{ }

// Without a probe one call goes from step 0 to 3. With one, the first call ends at step 2 and a
// later call, once the client is done, reads the answer and uploads. A call while the probe is
// still running changes nothing.
int IBlockSender::StartTransfer()
{
    if (m_iStep == 0) {
        TakeClient(true);
        m_bReadFailed = false;
        if (!m_bProbe) {
            SendBody();
            return 0;
        }
        m_iStep = 1;
    }
    if (m_iStep == 1) {
        m_uHeld = 0;
        // The probe's answer announces the held bytes as its length, with no body to follow.
        m_pClient->SetRecvLimit(m_iSize);
        m_pClient->HeadRequestA(CHttpClient::GetURL() + "/seg/" + m_strHex, &IBlockSender::OnReadHeader, this,
            ITask::kRequestTimeoutSecs);
        m_iStep = 2;
        return 0;
    }
    if (m_iStep == 2 && m_pClient->IsDone()) {
        // The step stays at 2, so GetStatus reports a broken request as NET_FAILED and an answer
        // such as 404 as PROTOCOL_FAILED.
        if (m_pClient->GetLastError() != CHttpClient::Finished || m_pClient->GetResponseCode() != 200) {
            m_bProbe = false; // GetStatus now reports the probe's failure
            return 0;
        }
        if (m_bSkipHeld && m_uHeld == m_iSize) {
            m_iStep = kStepHeld;
            m_bProbe = false;
            m_iOffset = m_iSize;
            return 0;
        }
        TakeClient(true);
        // With 400000 of 1000000 bytes held, the header says "bytes 400000-999999/1000000" and
        // 600000 bytes follow. A count of 0, or one not below the size, sends the whole segment
        // without a range.
        if (m_uHeld > 0 && m_uHeld < m_iSize) {
            m_iOffset = m_uHeld;
            const std::string range = "bytes " + std::to_string(m_uHeld) + "-" + std::to_string(m_iSize - 1)
                + "/" + std::to_string(m_iSize);
            m_pClient->AddHeader("Content-Range: " + range);
            GlobalLogger::instance()->debug("BlockSender set CONTENT_RANGE:%s\n", range.c_str());
        }
        m_uHeld = 0;
        SendBody();
    }
    return 0;
}

void IBlockSender::SendBody()
{
    // From step 3 on GetStatus reports RUNNING instead of RESTARTING, so the owner waits for the
    // upload rather than calling StartTransfer again.
    m_iStep = 3;
    m_bProbe = false;
    const uint64_t rest = m_iSize - m_iOffset;
    if (const unsigned char *held = Held()) {
        if (rest <= kInlineBodyMax) {
            // The same request and body as through the read callback; the bytes count as sent
            // once they are handed over (a restart sends them, and counts them, again).
            const uint64_t from = m_iOffset;
            m_iOffset = m_iSize;
            m_pTask->AddSampleBytes(rest);
            m_pClient->PostA(CHttpClient::GetURL() + "/seg/" + m_strHex, held + from, size_t(rest),
                ITask::kRequestTimeoutSecs);
            return;
        }
    }
    m_pClient->PostAEx(CHttpClient::GetURL() + "/seg/" + m_strHex, rest, &IBlockSender::OnSendFunction, this,
        ITask::kRequestTimeoutSecs);
}

// A missing or unreadable length leaves m_uHeld at the 0 set before the probe, and the whole
// segment is sent. The full count is returned because libcurl takes less as an error.
size_t IBlockSender::OnReadHeader(char *data, size_t size, size_t count, void *self)
{
    IBlockSender *sender = static_cast<IBlockSender *>(self);
    std::string value;
    uint64_t held = 0;
    if (CHttpClient::HeaderValue(data, size * count, "Content-Length", value)
        && CSyncProtocol::ReadUInt64(value, held))
        sender->m_uHeld = held;
    return size * count;
}

size_t IBlockSender::OnSendFunction(char *data, size_t size, size_t count, void *self)
{
    IBlockSender *sender = static_cast<IBlockSender *>(self);
    // Returning 0 tells libcurl that the body is complete, so it is done only at the segment's
    // end. A source that runs dry earlier aborts instead of passing for a finished body.
    if (sender->m_iOffset == sender->m_iSize)
        return 0;
    size_t got = 0;
    if (sender->m_iOffset > sender->m_iSize || !sender->Read(data, size * count, got) || got == 0) {
        sender->m_bReadFailed = true;
        return CURL_READFUNC_ABORT;
    }
    sender->m_iOffset += got;
    sender->m_pTask->AddSampleBytes(got);
    return got;
}

int IBlockSender::GetStatus()
{
    if (!m_pClient)
        return BLOCK_STATUS_NO_CLIENT;
    if (!m_pClient->IsDone())
        return m_bProbe || m_iStep < 3 ? BLOCK_STATUS_RESTARTING : BLOCK_STATUS_RUNNING;
    if (m_iStep == 2 && m_bProbe)
        return BLOCK_STATUS_RESTARTING; // the probe's answer is read by the next StartTransfer
    // Tested before the network error, because the abort also ends the request with an error and
    // the failed source would be reported as a network failure.
    if (m_bReadFailed)
        return BLOCK_STATUS_ABORTED;
    if (m_pClient->GetLastError() != CHttpClient::Finished)
        return BLOCK_STATUS_NET_FAILED;
    const int status = m_pClient->GetResponseCode();
    if (status != 200)
        return BLOCK_STATUS_PROTOCOL_FAILED;
    // Has to come before the GetServRet test: nothing was uploaded, and the client is still the
    // probe's.
    if (m_iStep == kStepHeld)
        return BLOCK_STATUS_OK;
    if (m_iStep != 3)
        return BLOCK_STATUS_PROTOCOL_FAILED; // a probe answered, but the upload never went
    if (m_pClient->GetServRet() != 0) {
        GlobalLogger::instance()->debug("RET:%d\n", m_pClient->GetServRet());
        return BLOCK_STATUS_SERVER_FAILED;
    }
    return BLOCK_STATUS_OK;
}

// The offset goes back to 0 because only a usable probe answer moves it forward again. Without
// m_bProbeAlways, restarts 1 and 2 probe and the third sends the whole segment at once.
int IBlockSender::DoRestart()
{
    m_iOffset = 0;
    ++m_iRestarts;
    m_bProbe = m_bProbeAlways || m_iRestarts < 3;
    m_iStep = 0;
    return StartTransfer();
}

CBlockSender::CBlockSender(
    ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size, Opener open)
    : IBlockSender(owner, hash, fileOffset, size)
    , m_open(std::move(open))
{ }

// Each call owns the descriptor it gets from m_open and closes it. The position is absolute: a
// segment at 4194304 with 65536 bytes sent reads from 4259840. A file cut short meanwhile reads 0
// bytes and fails.
bool CBlockSender::Read(char *out, size_t room, size_t &got)
{
    // No file stays open between pieces of the body.
    const int fd = m_open();
    if (fd < 0)
        return false;
    const uint64_t want = std::min<uint64_t>(room, m_iSize - m_iOffset);
    const ssize_t n = CFileOps::pread(fd, out, size_t(want), off_t(m_uFileOffset + m_iOffset));
    close(fd);
    if (n <= 0)
        return false;
    got = size_t(n);
    return true;
}

CBufferSender::CBufferSender(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
    const unsigned char *data, bool probeAlways)
    : IBlockSender(owner, hash, fileOffset, size)
    , m_pData(data)
{
    m_bProbeAlways = probeAlways;
}

// Leaves m_iOffset for OnSendFunction to advance. With size 100000, offset 90000 and room for
// 65536, it copies the last 10000 bytes.
bool CBufferSender::Read(char *out, size_t room, size_t &got)
{
    got = size_t(std::min<uint64_t>(room, m_iSize - m_iOffset));
    memcpy(out, m_pData + m_iOffset, got);
    return true;
}

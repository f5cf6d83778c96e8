// Segment movers: each moves one content segment (at most 4 MiB, named by its SHA-256) between the
// service and a part file or memory, without blocking. The owning task starts a mover, reads its
// status in later runs and restarts it after a failure; a restart resumes from the bytes already
// moved. Engine-wide counts keep at most three segment downloads working at a time. Engine thread
// only; the data callbacks run inside the HTTP layer's processing on the same thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "FileSystem/file.h"
#include "Utils/SHA256Hash.h"

class CHttpClient;
class ITask;

class IBlockTransfer {
public:
    enum Status {
        BLOCK_STATUS_OK = 0,
        BLOCK_STATUS_NO_CLIENT = 1,
        BLOCK_STATUS_RUNNING = 2,
        BLOCK_STATUS_NET_FAILED = 3,
        BLOCK_STATUS_ABORTED = 4,
        BLOCK_STATUS_SERVER_FAILED = 5,
        BLOCK_STATUS_PROTOCOL_FAILED = 6,
        BLOCK_STATUS_RESTARTING = 7,
    };
    static constexpr int kMaxWorking = 3;
    static constexpr uint32_t kRestartGuardMs = 3000;

    static int m_iWorkingInstanceUploadCount;
    static int m_iWorkingInstanceDownloadCount;

    IBlockTransfer(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size);
    virtual ~IBlockTransfer();
    IBlockTransfer(const IBlockTransfer &) = delete;
    IBlockTransfer &operator=(const IBlockTransfer &) = delete;

    virtual int StartTransfer() = 0;
    virtual int GetStatus() = 0;
    // Nothing within kRestartGuardMs of the creation or the last restart; else restarts.
    int RestartTransfer();
    // The engine time from which RestartTransfer restarts.
    uint32_t RestartAllowedAt() const { return m_uStartTime + kRestartGuardMs; }

    uint64_t Offset() const { return m_iOffset; }
    uint64_t Size() const { return m_iSize; }
    uint64_t FileOffset() const { return m_uFileOffset; }
    const unsigned char *Hash() const { return m_hash; }
    const std::string &Hex() const { return m_strHex; }

protected:
    virtual int DoRestart() = 0;
    // Takes a fresh client for the next request; the first one counts the mover as working.
    void TakeClient(bool upload);

    unsigned char m_hash[kHashSize];
    std::string m_strHex;
    uint64_t m_uFileOffset;
    uint64_t m_iOffset = 0; // bytes moved so far
    uint64_t m_iSize;
    CHttpClient *m_pClient = nullptr;
    bool m_bUpload = false;
    uint32_t m_uStartTime;
    ITask *m_pTask;
};

// Downloads share the request and its checks; they differ in where the bytes go. Each segment is
// hashed as its bytes arrive, so its check costs no second pass.
class IBlockReceiver : public IBlockTransfer {
public:
    IBlockReceiver(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
        const std::string &signature);
    int StartTransfer() override;
    int GetStatus() override;
    // After BLOCK_STATUS_OK: the whole segment arrived and hashes to its name.
    bool Intact();

protected:
    // Feeds the digest the bytes held before m_iOffset (a resume); false when they cannot be read.
    virtual bool HashHeld(SHA256Hash &digest) = 0;
    // Gets ready to receive from m_iOffset (0: from the start); false when it cannot.
    virtual bool Open() = 0;
    // Stores a chunk at m_iOffset; false refuses it.
    virtual bool Store(const char *data, size_t length) = 0;
    // The service ignored the range: what came so far is dropped, the segment starts anew.
    virtual bool Rewind() = 0;

private:
    static size_t OnRecvFunction(char *data, size_t size, size_t count, void *self);
    std::string m_strSig;
    bool m_bRanged = false; // the request in flight asked for a range
    bool m_bFirstChunk = true;
    SHA256Hash m_digest; // over the segment's bytes [0, m_uHashed)
    uint64_t m_uHashed = 0;
    bool m_bHashBroken = false; // the held bytes could not be read back
};

// Into a part file, appended to on a resume; each chunk is written through at once (no buffer of
// its own). The part's folder is made when it is missing.
class CBlockReceiver : public IBlockReceiver {
public:
    CBlockReceiver(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
        const std::string &signature, const std::string &partPath, uint64_t resumeAt);
    ~CBlockReceiver() override;
    const std::string &PartPath() const { return m_strPath; }
    // The part's descriptor (open for writing) for the caller to close; -1 when none is open.
    // The receiver holds none afterwards.
    int TakeDescriptor()
    {
        const int fd = m_iFd;
        m_iFd = -1;
        return fd;
    }

protected:
    bool Open() override;
    bool Store(const char *data, size_t length) override;
    bool Rewind() override;
    bool HashHeld(SHA256Hash &digest) override;
    int DoRestart() override;

private:
    void Close();
    std::string m_strPath;
    int m_iFd = -1;
};

// Into the segment's place in a caller's buffer.
class CBufferReceiver : public IBlockReceiver {
public:
    CBufferReceiver(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
        const std::string &signature, unsigned char *destination);

protected:
    bool Open() override { return true; }
    bool Store(const char *data, size_t length) override;
    bool Rewind() override { return true; }
    bool HashHeld(SHA256Hash &digest) override;
    int DoRestart() override { return StartTransfer(); }

private:
    unsigned char *m_pDest;
};

// The signature text of a segment goes into an address unencoded: only the Base64 alphabet, and a
// bounded length, are taken from the service.
bool usableSegmentSignature(const std::string &signature);

// Uploads one segment from a local file or from memory. A restart first asks the service how many
// bytes of the segment it holds and sends only the rest.
class IBlockSender : public IBlockTransfer {
public:
    // Segments larger than this ask the service what it holds before their first upload.
    static constexpr uint64_t kProbeFirstAbove = 256 * 1024;

    IBlockSender(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size);
    int StartTransfer() override;
    int GetStatus() override;
    int Restarts() const { return m_iRestarts; }
    // Before the first start: the segment is probed, and when the service holds all of it already
    // nothing is sent and the mover ends with BLOCK_STATUS_OK. For a segment sent ahead of the
    // content announce, which alone tells what the service lacks.
    void SkipWhenHeld()
    {
        m_bSkipHeld = true;
        m_bProbe = true;
    }

    // A rest of a segment held in memory up to this size goes as one piece with its request
    // (libcurl then writes header and body in one go) rather than through the read callback,
    // which costs a wait for the socket and a write of its own.
    static constexpr uint64_t kInlineBodyMax = 64 * 1024;

protected:
    // Copies at most room bytes of the segment from m_iOffset on; false when the source fails.
    virtual bool Read(char *out, size_t room, size_t &got) = 0;
    // The segment's bytes when they are in memory (they stay until the mover ends), else none.
    virtual const unsigned char *Held() const { return nullptr; }
    int DoRestart() override;

    static constexpr int kStepHeld = 4;
    int m_iStep = 0; // 0 to start, 1 probe to send, 2 probe sent, 3 upload sent, 4 held already
    bool m_bProbe = false;
    bool m_bSkipHeld = false;
    uint64_t m_uHeld = 0;
    int m_iRestarts = 0;
    bool m_bReadFailed = false;
    // CBufferSender's rule: only the first two restarts probe.
    bool m_bProbeAlways = true;

private:
    static size_t OnSendFunction(char *data, size_t size, size_t count, void *self);
    static size_t OnReadHeader(char *data, size_t size, size_t count, void *self);
    void SendBody();
};

// Reads its segment from a file that open gives, opened anew for every piece of the body.
class CBlockSender : public IBlockSender {
public:
    // Opens the source for reading: a descriptor, or -1.
    typedef std::function<int()> Opener;

    CBlockSender(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size, Opener open);

protected:
    bool Read(char *out, size_t room, size_t &got) override;

private:
    Opener m_open;
};

class CBufferSender : public IBlockSender {
public:
    // probeAlways: every restart probes, as a file's sender does (for a file's bytes held in
    // memory); else only the first two.
    CBufferSender(ITask *owner, const unsigned char *hash, uint64_t fileOffset, uint64_t size,
        const unsigned char *data, bool probeAlways = false);

protected:
    bool Read(char *out, size_t room, size_t &got) override;
    const unsigned char *Held() const override { return m_pData; }

private:
    const unsigned char *m_pData;
};

// The engine's records of file facts and content hashes, and the routines that fill them: stat,
// sorted listing, ordered tree walk, the sampled signature, and the hashing of files and buffers.
// Content is cut into 4 MiB segments, each named by its SHA-256; the whole content by the SHA-256
// of all of it. No routine keeps state between calls; the hashing routines run on the engine thread or on its
// helper thread (CBackgroundJob).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

const uint64_t kSegmentSize = 4194304; // 4 MiB
const size_t kHashSize = 32;

struct FileBasicMeta {
    enum Flags : uint32_t { Directory = 1, RegularFile = 2, Missing = 4 };
    static constexpr size_t kPersistedSize = 20;

    uint64_t size = 0;
    uint64_t mtime = 0; // seconds since 1970
    uint32_t flags = 0;

    // The persisted little-endian form: size, mtime, flags.
    void save(unsigned char *out) const;
    void load(const unsigned char *in);
};

struct RegFileMeta : FileBasicMeta {
    unsigned char fh[kHashSize] = {}; // SHA-256 of the whole content
    unsigned char sig[kHashSize] = {}; // the sampled signature
    unsigned char hhash[kHashSize] = {}; // SHA-256 of block_hashes
    std::vector<unsigned char> block_hashes; // one SHA-256 per segment, in order

    // Stores size; for a size above 0 sizes block_hashes to one zeroed slot per segment. A size of
    // 0 leaves block_hashes as it was.
    void allocate(uint64_t newSize);
    // allocate(newSize) with every hash zeroed: the state the hashing routines expect.
    void prepare(uint64_t newSize);
};

uint64_t segmentCount(uint64_t size);

// The 32-byte sampled signature of a content fed in order in chunks:
//  up to 32 bytes: the content followed by zero bytes;
//  33 to 63 bytes: the first 16 bytes and the last 16;
//  64 bytes or more: byte i is the content byte at i * floor(size / 32).
class SignatureHelper {
public:
    explicit SignatureHelper(uint64_t size);
    virtual ~SignatureHelper();
    SignatureHelper(const SignatureHelper &) = delete;
    SignatureHelper &operator=(const SignatureHelper &) = delete;

    // A chunk that would run past the declared size is refused and changes nothing.
    void update(const unsigned char *data, int64_t length);
    uint64_t offset() const { return m_offset; }
    const unsigned char *signature() const { return m_signature; }

private:
    uint64_t m_size;
    int m_filled = 0;
    uint64_t m_offset = 0;
    std::vector<unsigned char> m_staging;
    unsigned char m_signature[kHashSize] = {};
};

class TraversalCallback {
public:
    virtual ~TraversalCallback() = default;
    // A result other than 0 keeps the walk out of a folder.
    virtual int visit(const std::string &path, const FileBasicMeta &meta) = 0;
    // A folder visited with 0 whose entries could not be listed.
    virtual void listFailed(const std::string &folder) { (void)folder; }
};

// stat (following links) into meta, OR-ing the directory and regular-file bits into the flags the
// caller set. 0, or -1 with meta untouched.
int fileInfo(const std::string &path, FileBasicMeta &meta);
// lstat into meta: a link is reported as the link itself, never as what it points at. The
// directory and regular-file bits are OR-ed in as fileInfo does; a link, FIFO, socket or device
// sets neither. 0, or -1 with meta untouched.
int linkInfo(const std::string &path, FileBasicMeta &meta);
// Every entry of a folder as folder + "/" + name, each name byte for byte. 0, or -1.
int scanDir(const std::string &folder, std::set<std::string> &entries);
// Visits root and everything below it in ascending byte order of the full path. Entries below the
// root are looked at with linkInfo, so the walk never enters a link: a link loop or a link out of the root
// is visited as one entry. Always 0.
int traversal(const std::string &root, TraversalCallback &callback);
// Opens root + "/" + inner with flags, resolving every component of inner without following a
// link (a link on the way or at the end fails with ELOOP or ENOTDIR). A descriptor, or -1.
int openBelowRoot(const std::string &root, const std::string &inner, int flags);

// The segment digests of a content as its hashing finds them, for a reader on another thread: digest
// i (kHashSize bytes from i * kHashSize) is final once ready is above i. Sized for the content's
// segments before the hashing starts.
struct SegmentDigests {
    explicit SegmentDigests(uint64_t segments)
        : digests(size_t(segments) * kHashSize)
    { }
    std::vector<unsigned char> digests;
    std::atomic<uint64_t> ready { 0 };
    // Called on the hashing thread after each rise of ready (set before the hashing starts).
    std::function<void()> onReady;
};

// Hashes the file at path whose expected size is meta.size (prepared with RegFileMeta::prepare):
// 0; -1 cannot open; -2 the file holds more bytes than expected; -3 it holds fewer or cannot be
// read; -4 cancelled (checked between chunks). On failure no hash is written.
int generateHash(const std::string &path, RegFileMeta &meta, const std::atomic<bool> *cancelled = nullptr);
// generateHash over an open descriptor, read from its current offset. With early (sized for the
// content), each segment's digest is published there as soon as it is known, before the whole
// content has been read; a failure may leave some published.
int generateFdHash(
    int fd, RegFileMeta &meta, const std::atomic<bool> *cancelled = nullptr, SegmentDigests *early = nullptr);
// The same values for a memory buffer: 0, or -4 cancelled (checked between segments).
int generateBufferHash(const unsigned char *data, int64_t length, RegFileMeta &meta,
    const std::atomic<bool> *cancelled = nullptr);

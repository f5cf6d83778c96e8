#include "FileSystem/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "FileSystem/CFileOps.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/SHA256Hash.h"
#include "Utils/utils.h"

namespace {

// Large reads keep the system-call count low; one chunk is all the file content held at a time.
const size_t kReadChunk = 1 << 20;

void finishListHash(RegFileMeta &meta, size_t segments)
{
    SHA256Hash::digest(meta.block_hashes.data(), segments * kHashSize, meta.hhash);
}

void ensureSlots(RegFileMeta &meta, uint64_t segments)
{
    if (meta.block_hashes.size() != segments * kHashSize)
        meta.block_hashes.assign(segments * kHashSize, 0);
}

// Content above 4 MiB is hashed twice: whole and per segment. This helper thread takes the segment
// digests of each chunk while the caller hashes the whole content, so the two run side by side;
// the caller waits for it before reusing the chunk's buffer, so no more than one chunk is held.
class SegmentHashWorker {
public:
    // early, when given, hears of each segment once its digest is in its slot.
    SegmentHashWorker(unsigned char *slots, SegmentDigests *early)
        : m_slots(slots)
        , m_pEarly(early)
        , m_thread([this] { run(); })
    { }
    ~SegmentHashWorker()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_bStop = true;
        }
        m_cond.notify_all();
        m_thread.join();
    }
    SegmentHashWorker(const SegmentHashWorker &) = delete;
    SegmentHashWorker &operator=(const SegmentHashWorker &) = delete;

    // Starts on the next chunk of the content; the chunk must stay valid until wait().
    void submit(const unsigned char *data, size_t length)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_pData = data;
            m_length = length;
            m_bPending = true;
        }
        m_cond.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_cond.wait(lock, [this] { return !m_bPending; });
    }

    // Finishes a last, shorter segment.
    void finish()
    {
        if (m_done % kSegmentSize != 0) {
            m_segment.final(&m_slots[m_slot * kHashSize]);
            publish(m_slot + 1);
        }
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            m_cond.wait(lock, [this] { return m_bStop || m_bPending; });
            if (m_bStop)
                return;
            lock.unlock();
            hash(m_pData, m_length);
            lock.lock();
            m_bPending = false;
            m_cond.notify_all();
        }
    }

    // A chunk that straddles a segment boundary is split there.
    void hash(const unsigned char *p, uint64_t left)
    {
        while (left) {
            const uint64_t take = std::min(kSegmentSize - m_done % kSegmentSize, left);
            m_segment.update(p, size_t(take));
            p += take;
            left -= take;
            m_done += take;
            if (m_done % kSegmentSize == 0) {
                m_segment.final(&m_slots[m_slot++ * kHashSize]);
                m_segment.reset();
                publish(m_slot);
            }
        }
    }

    void publish(uint64_t segments)
    {
        if (!m_pEarly)
            return;
        m_pEarly->ready.store(segments, std::memory_order_release);
        if (m_pEarly->onReady)
            m_pEarly->onReady();
    }

    unsigned char *m_slots;
    SegmentDigests *m_pEarly;
    SHA256Hash m_segment;
    uint64_t m_done = 0;
    uint64_t m_slot = 0;
    std::mutex m_lock;
    std::condition_variable m_cond;
    const unsigned char *m_pData = nullptr;
    size_t m_length = 0;
    bool m_bPending = false;
    bool m_bStop = false;
    std::thread m_thread; // last: starts once the members above exist
};

} // namespace

void FileBasicMeta::save(unsigned char *out) const
{
    put_le64(out, size);
    put_le64(out + 8, mtime);
    put_le32(out + 16, flags);
}

void FileBasicMeta::load(const unsigned char *in)
{
    size = get_le64(in);
    mtime = get_le64(in + 8);
    flags = get_le32(in + 16);
}

uint64_t segmentCount(uint64_t size)
{
    // Without adding first, so no size can wrap around.
    return size / kSegmentSize + (size % kSegmentSize != 0);
}

void RegFileMeta::allocate(uint64_t newSize)
{
    size = newSize;
    if (newSize != 0)
        block_hashes.assign(segmentCount(newSize) * kHashSize, 0);
}

void RegFileMeta::prepare(uint64_t newSize)
{
    allocate(newSize);
    memset(fh, 0, sizeof fh);
    memset(sig, 0, sizeof sig);
    memset(hhash, 0, sizeof hhash);
    std::fill(block_hashes.begin(), block_hashes.end(), 0);
}

SignatureHelper::SignatureHelper(uint64_t size)
    : m_size(size)
{ }

SignatureHelper::~SignatureHelper() = default;

void SignatureHelper::update(const unsigned char *data, int64_t length)
{
    if (length < 1)
        return;
    const uint64_t len = uint64_t(length);
    if (len + m_offset > m_size) {
        GlobalLogger::instance()->debug("len+_offset > _blockSize\n");
        return;
    }
    if (m_size <= kHashSize) {
        memcpy(m_signature + m_filled, data, len);
        m_filled += int(len);
    } else if (m_size < 2 * kHashSize) {
        const size_t half = kHashSize / 2;
        if (m_offset == 0 && len == m_size) {
            memcpy(m_signature, data, half);
            memcpy(m_signature + half, data + m_size - half, half);
        } else {
            if (m_staging.empty())
                m_staging.resize(m_size);
            memcpy(m_staging.data() + m_offset, data, len);
            if (m_offset + len == m_size) {
                memcpy(m_signature, m_staging.data(), half);
                memcpy(m_signature + half, m_staging.data() + m_size - half, half);
            }
        }
    } else {
        // Offsets in 64 bits, so the sampling is defined for content of any size.
        const uint64_t step = m_size / kHashSize;
        while (m_filled < int(kHashSize) && uint64_t(m_filled) * step < m_offset + len) {
            m_signature[m_filled] = data[uint64_t(m_filled) * step - m_offset];
            ++m_filled;
        }
    }
    m_offset += len;
}

namespace {

// stat or lstat of path into meta, the type bits OR-ed into the flags the caller set.
int statInto(const std::string &path, FileBasicMeta &meta, bool followLink)
{
    GlobalConfig::instance()->oneOfAppRoot(path);
    struct stat st { };
    if ((followLink ? CFileOps::stat(path, st) : CFileOps::lstat(path, st)) != 0)
        return -1;
    meta.size = uint64_t(st.st_size);
    meta.mtime = uint64_t(st.st_mtime);
    if (S_ISDIR(st.st_mode))
        meta.flags |= FileBasicMeta::Directory;
    if (S_ISREG(st.st_mode))
        meta.flags |= FileBasicMeta::RegularFile;
    return 0;
}

} // namespace

int fileInfo(const std::string &path, FileBasicMeta &meta)
{
    return statInto(path, meta, true);
}

int linkInfo(const std::string &path, FileBasicMeta &meta)
{
    return statInto(path, meta, false);
}

int scanDir(const std::string &folder, std::set<std::string> &entries)
{
    GlobalConfig::instance()->oneOfAppRoot(folder);
    std::string base = folder;
    if (base.empty() || base.back() != '/')
        base += '/';
    DIR *dir = opendir(folder.c_str());
    if (!dir)
        return -1;
    while (dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        entries.insert(base + e->d_name);
    }
    closedir(dir);
    return 0;
}

int traversal(const std::string &root, TraversalCallback &callback)
{
    GlobalConfig::instance()->oneOfAppRoot(root);
    // Always visiting the smallest pending path yields ascending byte order over the whole walk:
    // every path found later lies below one already visited and so sorts after it.
    std::set<std::string> pending { root };
    while (!pending.empty()) {
        const std::string path = *pending.begin();
        pending.erase(pending.begin());
        // The root is taken as given (it may be reached through a link); nothing below it is.
        FileBasicMeta meta;
        if ((path == root ? fileInfo(path, meta) : linkInfo(path, meta)) != 0)
            meta.flags = FileBasicMeta::Missing;
        if (callback.visit(path, meta) != 0)
            continue;
        if ((meta.flags & FileBasicMeta::Directory) && scanDir(path, pending) != 0)
            callback.listFailed(path);
    }
    return 0;
}

int openBelowRoot(const std::string &root, const std::string &inner, int flags)
{
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (dir >= 0) {
        size_t end = inner.find('/', start);
        const bool last = end == std::string::npos;
        if (last)
            end = inner.size();
        const std::string name = inner.substr(start, end - start);
        if (name.empty() || name == "." || name == "..") {
            close(dir);
            errno = EINVAL;
            return -1;
        }
        const int next = openat(dir, name.c_str(),
            last ? flags | O_NOFOLLOW | O_CLOEXEC : O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int saved = errno;
        close(dir);
        errno = saved;
        if (last)
            return next;
        dir = next;
        start = end + 1;
    }
    return -1;
}

int generateHash(const std::string &path, RegFileMeta &meta, const std::atomic<bool> *cancelled)
{
    GlobalConfig::instance()->oneOfAppRoot(path);
    const int fd = CFileOps::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int result = generateFdHash(fd, meta, cancelled);
    close(fd);
    return result;
}

int generateFdHash(int fd, RegFileMeta &meta, const std::atomic<bool> *cancelled, SegmentDigests *early)
{
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

    const uint64_t size = meta.size;
    const uint64_t segments = segmentCount(size);
    const bool segmented = size > kSegmentSize;
    // A small file gets a buffer of its size and one byte more (still enough to see that it grew):
    // a whole chunk for every small upload would cost its fresh pages each time.
    const size_t chunk = size < kReadChunk ? size_t(size) + 1 : kReadChunk;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[chunk]);
    SHA256Hash whole;
    SignatureHelper signature(size);
    if (early && early->digests.size() != segments * kHashSize)
        early = nullptr;
    std::vector<unsigned char> own(early ? 0 : segments * kHashSize);
    unsigned char *slots = early ? early->digests.data() : own.data();
    std::unique_ptr<SegmentHashWorker> segmentWorker(
        segmented ? new SegmentHashWorker(slots, early) : nullptr);
    uint64_t done = 0;
    int result = 0;

    for (;;) {
        // Reading on past the expected size is how a file that grew is caught.
        if (cancelled && cancelled->load(std::memory_order_relaxed)) {
            result = -4;
            break;
        }
        const ssize_t n = CFileOps::read(fd, buffer.get(), chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = -3;
            break;
        }
        if (n == 0) {
            // A short file is a failure: digests over partial content would name wrong data.
            if (done < size)
                result = -3;
            break;
        }
        if (done + uint64_t(n) > size) {
            result = -2;
            break;
        }
        if (segmentWorker)
            segmentWorker->submit(buffer.get(), size_t(n));
        whole.update(buffer.get(), size_t(n));
        signature.update(buffer.get(), n);
        if (segmentWorker)
            segmentWorker->wait();
        done += uint64_t(n);
    }
    if (result != 0)
        return result;

    if (segmentWorker)
        segmentWorker->finish();
    whole.final(meta.fh);
    if (!segmented && size > 0) {
        memcpy(slots, meta.fh, kHashSize);
        if (early) {
            early->ready.store(1, std::memory_order_release);
            if (early->onReady)
                early->onReady();
        }
    }
    if (signature.offset() != size)
        GlobalLogger::instance()->debug("error\n");
    memcpy(meta.sig, signature.signature(), kHashSize);
    ensureSlots(meta, segments);
    std::copy(slots, slots + segments * kHashSize, meta.block_hashes.begin());
    finishListHash(meta, segments);
    return 0;
}

int generateBufferHash(
    const unsigned char *data, int64_t length, RegFileMeta &meta, const std::atomic<bool> *cancelled)
{
    if (length <= 0) {
        SHA256Hash::digest(nullptr, 0, meta.fh);
        ensureSlots(meta, 0);
        finishListHash(meta, 0);
        return 0;
    }
    const uint64_t size = uint64_t(length);
    const uint64_t segments = segmentCount(size);
    ensureSlots(meta, segments);
    for (uint64_t i = 0; i < segments; ++i) {
        if (cancelled && cancelled->load(std::memory_order_relaxed))
            return -4;
        const uint64_t begin = i * kSegmentSize;
        SHA256Hash::digest(
            data + begin, size_t(std::min(kSegmentSize, size - begin)), &meta.block_hashes[i * kHashSize]);
    }
    if (segments == 1)
        memcpy(meta.fh, meta.block_hashes.data(), kHashSize);
    else
        SHA256Hash::digest(data, size_t(size), meta.fh);
    SignatureHelper signature(size);
    signature.update(data, length);
    memcpy(meta.sig, signature.signature(), kHashSize);
    finishListHash(meta, segments);
    return 0;
}

/*
 * Checks the content hashing that file records are built from, and the folder listing beside it. A
 * record is first given its expected size by prepare and then filled from a path, an open
 * descriptor or a buffer; the results are compared with digests computed separately through
 * OpenSSL. Further tests follow segment digests as they are published during hashing, and the
 * 32-byte signature sampled from the content. File contents come from a fixed formula, so each run
 * hashes the same bytes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "FileSystem/file.h"
#include "TempDir.h"
#include "Utils/utils.h"

namespace {

std::string hex(const unsigned char *bytes, size_t length)
{
    std::string out;
    bin2hex(bytes, length, out);
    return out;
}

// The digest through OpenSSL's one-shot call: a path independent of the engine's streaming.
std::string digest(const unsigned char *data, size_t length)
{
    unsigned char out[32];
    unsigned int n = 0;
    EVP_Digest(data, length, out, &n, EVP_sha256(), nullptr);
    return hex(out, n);
}

// The i / 7 term stretches the repeat from 251 bytes to 7 * 251 = 1757, which does not divide 4
// MiB, so neighbouring segments differ and a swap shows in their digests. Example: i = 8 gives
// 1048 + 1 = 1049, and 1049 % 251 = 45.
std::vector<unsigned char> content(size_t size)
{
    std::vector<unsigned char> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 131 + i / 7) % 251);
    return bytes;
}

// The stream is a temporary, flushed and closed at the end of the statement, so the file is
// complete when this returns.
void writeFile(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

const char *const kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const size_t kMiB4 = 4194304;

class ContentHash : public ::testing::TestWithParam<size_t> { };

// Every size hashes to the same record from a file and from memory, and each value matches an
// independent computation: fh over everything, one digest per 4 MiB segment, hhash over the list.
TEST_P(ContentHash, FileAndBufferAgreeWithIndependentDigests)
{
    const size_t size = GetParam();
    const std::vector<unsigned char> bytes = content(size);
    TempDir dir;
    writeFile(dir / "f", bytes);

    RegFileMeta fromFile;
    fromFile.prepare(size);
    ASSERT_EQ(generateHash(dir / "f", fromFile), 0);
    RegFileMeta fromBuffer;
    fromBuffer.prepare(size);
    ASSERT_EQ(generateBufferHash(bytes.data(), int64_t(size), fromBuffer), 0);

    // Rounds up: 4194304 bytes make one segment, 4194305 make two, and an empty file has none.
    const size_t segments = (size + kMiB4 - 1) / kMiB4;
    ASSERT_EQ(fromFile.block_hashes.size(), segments * 32);
    EXPECT_EQ(hex(fromFile.fh, 32), digest(bytes.data(), size));
    for (size_t i = 0; i < segments; ++i) {
        const size_t begin = i * kMiB4;
        // The last segment may be short, so its length is what remains of the file.
        EXPECT_EQ(hex(&fromFile.block_hashes[i * 32], 32),
            digest(bytes.data() + begin, std::min(kMiB4, size - begin)))
            << "segment " << i;
    }
    EXPECT_EQ(hex(fromFile.hhash, 32), digest(fromFile.block_hashes.data(), fromFile.block_hashes.size()));
    // A lone segment covers the whole content, so its digest equals fh.
    if (segments == 1) {
        EXPECT_EQ(hex(fromFile.fh, 32), hex(fromFile.block_hashes.data(), 32));
    }

    EXPECT_EQ(hex(fromFile.fh, 32), hex(fromBuffer.fh, 32));
    EXPECT_EQ(hex(fromFile.sig, 32), hex(fromBuffer.sig, 32));
    EXPECT_EQ(hex(fromFile.hhash, 32), hex(fromBuffer.hhash, 32));
    EXPECT_EQ(fromFile.block_hashes, fromBuffer.block_hashes);
}

// Sizes at and next to the segment boundary are where rounding would go wrong; 40 lies in the
// middle one of the signature's three size ranges.
INSTANTIATE_TEST_SUITE_P(Sizes, ContentHash,
    ::testing::Values(
        size_t(0), size_t(1), size_t(40), size_t(100000), kMiB4, kMiB4 + 1, 2 * kMiB4, 2 * kMiB4 + 12345));

TEST(ContentHashKnown, EmptyFile)
{
    TempDir dir;
    writeFile(dir / "empty", {});
    RegFileMeta meta;
    meta.prepare(0);
    ASSERT_EQ(generateHash(dir / "empty", meta), 0);
    EXPECT_EQ(hex(meta.fh, 32), kEmptyDigest);
    // hhash is taken over the digest list, which is empty here, so it equals the digest of an
    // empty file.
    EXPECT_EQ(hex(meta.hhash, 32), kEmptyDigest);
    EXPECT_TRUE(meta.block_hashes.empty());
    EXPECT_EQ(hex(meta.sig, 32), std::string(64, '0'));
}

TEST(ContentHashKnown, SegmentBoundaries)
{
    const std::vector<unsigned char> bytes = content(kMiB4 + 1);
    RegFileMeta meta;
    meta.prepare(bytes.size());
    generateBufferHash(bytes.data(), int64_t(bytes.size()), meta);
    ASSERT_EQ(meta.block_hashes.size(), 64u);
    // The second segment is a single byte; its digest starts afresh at the boundary and carries
    // nothing over from the first.
    EXPECT_EQ(hex(&meta.block_hashes[32], 32), digest(bytes.data() + kMiB4, 1));
    EXPECT_NE(hex(meta.fh, 32), hex(meta.block_hashes.data(), 32));
    EXPECT_NE(hex(meta.fh, 32), hex(&meta.block_hashes[32], 32));
}

// The file's size differs from what the record expects: nothing is written, and the call fails.
TEST(ContentHashKnown, FileChangedAfterItsSizeWasTaken)
{
    TempDir dir;
    writeFile(dir / "f", content(5000));
    const struct {
        uint64_t expected;
        int result;
    } cases[] = { { 4999, -2 }, { 4096, -2 }, { 1, -2 }, { 5001, -3 }, { kMiB4 + 5000, -3 } };
    for (const auto &c : cases) {
        RegFileMeta meta;
        meta.prepare(c.expected);
        EXPECT_EQ(generateHash(dir / "f", meta), c.result) << c.expected;
        // fh and hhash still hold the zeros they had after prepare, so a failed call leaves no
        // half-made digest behind.
        EXPECT_EQ(hex(meta.fh, 32), std::string(64, '0'));
        EXPECT_EQ(hex(meta.hhash, 32), std::string(64, '0'));
    }
    RegFileMeta meta;
    meta.prepare(10);
    EXPECT_EQ(generateHash(dir / "missing", meta), -1);
}

// The digests published while a file is hashed (an upload sends each segment as soon as its
// digest is out): at the moment each one is announced it is already that segment's digest, one
// announcement per segment and in order, and the record at the end is the one a plain hashing
// makes. A file that turns out shorter than expected never publishes its last segment.
TEST(ContentHashEarly, EachSegmentDigestIsFinalWhenPublished)
{
    for (const size_t size : { kMiB4 + 1, 3 * kMiB4, 3 * kMiB4 + 777 }) {
        SCOPED_TRACE(size);
        const std::vector<unsigned char> bytes = content(size);
        TempDir dir;
        writeFile(dir / "f", bytes);
        const size_t segments = (size + kMiB4 - 1) / kMiB4;
        SegmentDigests early(segments);
        std::vector<uint64_t> announced;
        std::vector<std::string> seen;
        // ready counts the finished segments, so the newest is at index ready - 1. Its digest is
        // copied at that moment; a look after the hashing would miss one announced too early and
        // completed later.
        early.onReady = [&] {
            const uint64_t ready = early.ready.load();
            announced.push_back(ready);
            seen.push_back(hex(&early.digests[(ready - 1) * 32], 32));
        };
        RegFileMeta meta;
        meta.prepare(size);
        // generateFdHash works on a descriptor that the caller opens and closes.
        const int fd = open((dir / "f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(generateFdHash(fd, meta, nullptr, &early), 0);
        close(fd);
        std::vector<uint64_t> inOrder;
        for (size_t i = 1; i <= segments; ++i)
            inOrder.push_back(i);
        // Comparing the whole list catches a skipped, repeated or reordered announcement: three
        // segments must give exactly 1, 2, 3.
        EXPECT_EQ(announced, inOrder);
        for (size_t i = 0; i < seen.size(); ++i) {
            const size_t begin = i * kMiB4;
            EXPECT_EQ(seen[i], digest(bytes.data() + begin, std::min(kMiB4, size - begin)))
                << "segment " << i;
        }
        RegFileMeta plain;
        plain.prepare(size);
        ASSERT_EQ(generateHash(dir / "f", plain), 0);
        EXPECT_EQ(meta.block_hashes, plain.block_hashes);
        EXPECT_EQ(hex(meta.fh, 32), hex(plain.fh, 32));
        EXPECT_EQ(hex(meta.hhash, 32), hex(plain.hhash, 32));
    }

    TempDir dir;
    writeFile(dir / "short", content(2 * kMiB4 + 10));
    // The record expects three full segments, but the file ends 10 bytes into the third. No
    // callback is set, so the count alone tells how far publishing went.
    SegmentDigests early(3);
    RegFileMeta meta;
    meta.prepare(3 * kMiB4);
    const int fd = open((dir / "short").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(generateFdHash(fd, meta, nullptr, &early), -3);
    close(fd);
    EXPECT_EQ(early.ready.load(), 2u) << "the two whole segments, never the third";
}

// Feeds the bytes in pieces, the last one possibly shorter: 20 bytes in chunks of 7 go in as 7, 7
// and 6. The signature is copied out because the helper ends with this function.
std::vector<unsigned char> signatureOf(const std::vector<unsigned char> &bytes, size_t chunk)
{
    SignatureHelper helper(bytes.size());
    for (size_t at = 0; at < bytes.size(); at += chunk)
        helper.update(bytes.data() + at, int64_t(std::min(chunk, bytes.size() - at)));
    EXPECT_EQ(helper.offset(), bytes.size());
    return std::vector<unsigned char>(helper.signature(), helper.signature() + 32);
}

TEST(Signature, SamplesAsDefinedWhateverTheChunking)
{
    for (size_t size : { size_t(20), size_t(40), size_t(64), size_t(100), size_t(1000003) }) {
        const std::vector<unsigned char> bytes = content(size);
        std::vector<unsigned char> expected(32, 0);
        // Up to 32 bytes the signature is the content itself, padded with zeros; from 33 to 63 it
        // is the first 16 and the last 16 bytes, which overlap nowhere.
        if (size <= 32) {
            std::copy(bytes.begin(), bytes.end(), expected.begin());
        } else if (size < 64) {
            std::copy(bytes.begin(), bytes.begin() + 16, expected.begin());
            std::copy(bytes.end() - 16, bytes.end(), expected.begin() + 16);
        } else {
            // From 64 bytes on, 32 samples are taken at a fixed step, rounded down: size 100 has
            // step 3, so the last sample is byte 93 and the tail after it is not sampled.
            for (size_t i = 0; i < 32; ++i)
                expected[i] = bytes[i * (size / 32)];
        }
        // Chunks of 7 and 33 do not line up with the sampling steps, so samples fall at varying
        // places within a chunk.
        for (size_t chunk : { size_t(1), size_t(7), size_t(33), size })
            EXPECT_EQ(signatureOf(bytes, chunk), expected) << "size " << size << " chunk " << chunk;
    }
}

TEST(Signature, OverrunChunkIsRefused)
{
    const std::vector<unsigned char> bytes = content(20);
    SignatureHelper helper(10);
    // A chunk longer than the announced total is dropped as a whole, not cut to fit: the offset
    // stays 0. The helper remains usable, an empty update changes nothing, and the fitting ten
    // bytes are then taken.
    helper.update(bytes.data(), 20);
    EXPECT_EQ(helper.offset(), 0u);
    helper.update(bytes.data(), 0);
    helper.update(bytes.data(), 10);
    EXPECT_EQ(helper.offset(), 10u);
    EXPECT_EQ(memcmp(helper.signature(), bytes.data(), 10), 0);
}

TEST(Listing, ScanDirWithOrWithoutSlash)
{
    TempDir dir;
    wchar_mkdir(dir / "d", false);
    wchar_touch(dir / "d/.hidden", false);
    wchar_touch(dir / "d/b", false);
    std::set<std::string> plain;
    std::set<std::string> slashed;
    ASSERT_EQ(scanDir(dir / "d", plain), 0);
    ASSERT_EQ(scanDir(dir / "d/", slashed), 0);
    EXPECT_EQ(plain, slashed);
    // Hidden files are listed, and entries are full paths with a single slash even when the folder
    // was given with one at its end.
    EXPECT_EQ(plain, (std::set<std::string> { dir / "d/.hidden", dir / "d/b" }));
    EXPECT_EQ(scanDir(dir / "none", plain), -1);
}

class Recorder : public TraversalCallback {
public:
    // Marks folders with a trailing slash so that the expected list also checks the kind of each
    // entry. Returning 0 lets the walk go on.
    int visit(const std::string &path, const FileBasicMeta &meta) override
    {
        visits.push_back(path + (meta.flags & FileBasicMeta::Directory ? "/" : ""));
        return 0;
    }
    std::vector<std::string> visits;
};

TEST(Listing, TraversalInByteOrder)
{
    TempDir dir;
    const std::string r = dir / "r";
    wchar_mkdir(r + "/a/b", true);
    wchar_touch(r + "/a.txt", false);
    wchar_touch(r + "/a/b/c", false);
    Recorder recorder;
    EXPECT_EQ(traversal(r, recorder), 0);
    // The paths are ordered without the recorder's slash: '.' (0x2e) comes before '/' (0x2f), so
    // a.txt stands between the folder a and its content. A walk that went down into a first would
    // list a/b before a.txt.
    EXPECT_EQ(recorder.visits,
        (std::vector<std::string> { r + "/", r + "/a/", r + "/a.txt", r + "/a/b/", r + "/a/b/c" }));
}

} // namespace

/*
 * Checks the text that passes between client and service in both directions, without a connection.
 * Addresses and JSON bodies built by CSyncProtocol are compared as exact strings, while its
 * readers are fed hand-written answers and must either fill their output or return false. The
 * reader tests start from goodEntry, b64 and kZeroHash64, then spoil one thing at a time, so a
 * refusal points at one cause. The CHttpClient functions for result headers, status codes and
 * trace text are called directly on literals. The tests need no order among themselves: the one
 * that builds addresses sets the host they start with.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HttpClient/CHttpClient.h"
#include "Protocol/CSyncProtocol.h"
#include "Utils/GlobalConfig.h"
#include "Utils/base64.h"

namespace {

// The length comes from the string, so NUL bytes are encoded too, which kZeroHash64 relies on. A
// literal passed straight in is cut at its first NUL, so such data needs a std::string built with
// a count.
std::string b64(const std::string &bytes)
{
    return base64_encode_b2s(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size());
}

// A digest of the right length, 32 bytes, which is what the readers check; its content matters to
// none of the tests.
const std::string kZeroHash64 = b64(std::string(32, '\0'));

// Every value is text, numbers included, because ReadLogEntry refuses a bare number. It is
// returned by value, so each case spoils a fresh copy and no change leaks into the next one.
Json::Value goodEntry()
{
    Json::Value entry(Json::objectValue);
    entry["rn"] = "12";
    entry["path"] = b64("docs/a.txt");
    entry["op"] = "2";
    entry["fh"] = kZeroHash64;
    entry["ft"] = "0";
    entry["mt"] = "1700000000";
    entry["rev_time"] = "1700000001";
    entry["size"] = "5";
    return entry;
}

} // namespace

TEST(Protocol, PathAddressesEscapeEachComponent)
{
    // SnapshotURL and RevLogURL take no client, so the host they start with has to be in the
    // global configuration before they are called.
    GlobalConfig::instance()->set("host", "https://sync.example.com");
    const CHttpClient client(nullptr, nullptr);
    // A slash separates components and is kept, even when doubled or last, so "a//b" stays as it
    // is. Within a component a space becomes %20, a percent sign %25 and a plus %2B, each byte of
    // a UTF-8 character is escaped on its own, and "~" passes unescaped.
    const struct {
        const char *path;
        const char *url;
    } cases[] = {
        { "a b/c%d.txt", "https://sync.example.com/filesync/rev/a%20b/c%25d.txt?app=disk" },
        { "a//b", "https://sync.example.com/filesync/rev/a//b?app=disk" },
        { "dir/", "https://sync.example.com/filesync/rev/dir/?app=disk" },
        { "\xe4\xb8\xad+~", "https://sync.example.com/filesync/rev/%E4%B8%AD%2B~?app=disk" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSyncProtocol::PathURL(client, "rev", c.path, "disk"), c.url) << c.path;
    EXPECT_EQ(CSyncProtocol::SnapshotURL("disk"), "https://sync.example.com/filesync/sp?app=disk&snap_ver=2");
    EXPECT_EQ(CSyncProtocol::RevLogURL(42, "disk"), "https://sync.example.com/filesync/revs/42?app=disk");
}

TEST(Protocol, ServicePathsMustStayInsideTheApp)
{
    // The path is a std::string because one row holds a NUL: as a plain literal it would end after
    // "a" and count as usable. A component may have 255 bytes and not 256, wherever it stands in
    // the path. The name ".cs" is refused only as the whole first component, so "docs/.cs" and
    // ".csx/a" pass.
    const struct {
        std::string path;
        bool usable;
    } cases[] = {
        { "a.txt", true }, { "docs/a b/c..d", true }, { ".hidden/..x", true }, { "", false },
        { "/abs", false }, { "../x", false }, { "a/..", false }, { "a/./b", false }, { ".", false },
        { "a//b", false }, { "dir/", false }, { "a\\b", false }, { std::string("a\0b", 3), false },
        // The host must be able to name back whatever the service hands it.
        { "a\tb", false }, { "a\x7f", false }, { "a:b", false }, { "what?.txt", false },
        { ".cs/partial", false }, { ".cs", false }, { "docs/.cs", true }, { ".csx/a", true },
        { std::string(255, 'n'), true }, { std::string(256, 'n'), false },
        { "d/" + std::string(256, 'n'), false }, { std::string(1024, 'p'), false },
        { "\xe4\xb8\xad/\xf0\x9f\x98\x80", true }, { "bad\xff", false },
        { "\xc0\xaf", false }, // an overlong "/"
        { "\xed\xa0\x80", false }, // a surrogate
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSyncProtocol::IsUsablePath(c.path), c.usable) << c.path;
}

TEST(Protocol, LogEntryReaderRefusesEveryBadMember)
{
    CSyncProtocol::SLogEntry read;
    // The unspoiled entry has to be accepted first. Otherwise each refusal in the table below
    // could come from the base entry and would prove nothing about the member changed.
    ASSERT_TRUE(CSyncProtocol::ReadLogEntry(goodEntry(), false, read));
    EXPECT_EQ(read.rn, 12u);
    EXPECT_EQ(read.path, "docs/a.txt");
    // The number read is not the number sent: "2" becomes 19 here, and a snapshot item becomes 17
    // further down.
    EXPECT_EQ(read.op, 19u);
    EXPECT_EQ(read.flags, uint32_t(FileBasicMeta::RegularFile));
    EXPECT_EQ(read.mtime, 1700000000u);
    EXPECT_EQ(read.rev_time, 1700000001u);
    EXPECT_EQ(read.size, 5u);

    // Each row replaces one member of a good entry, and a null value removes it instead.
    // "4294967296" is one more than a uint32_t holds, the 31-byte hash is one byte short, and
    // "12x" shows that trailing characters are not ignored.
    const struct {
        const char *member;
        Json::Value value;
    } bad[] = {
        { "rn", "" },
        { "rn", 12 }, // a number where text is read
        { "rn", "4294967296" },
        { "rn", "-1" },
        { "path", "" },
        { "path", b64("../x") },
        { "op", "3" },
        { "op", "" },
        { "fh", b64(std::string(31, 'x')) },
        { "fh", "" },
        { "ft", "2" },
        { "mt", "" },
        { "mt", "12x" },
        { "rev_time", Json::Value() },
        { "size", "" },
        // Past 2^53 a size is nothing any reader holds exactly: refused, never used.
        { "size", "9007199254740993" },
        { "size", "18446744073709551615" },
    };
    for (const auto &c : bad) {
        Json::Value entry = goodEntry();
        if (c.value.isNull())
            entry.removeMember(c.member);
        else
            entry[c.member] = c.value;
        EXPECT_FALSE(CSyncProtocol::ReadLogEntry(entry, false, read))
            << c.member << "=" << c.value.toStyledString();
    }
    // A snapshot item is an addition whatever its "op"; a folder has "ft" "1".
    Json::Value item = goodEntry();
    // ReadLogEntry is not known here to accept "9" in a log entry, but with the snapshot argument
    // true the member has no effect and the result is 17.
    item["op"] = "9";
    item["ft"] = "1";
    ASSERT_TRUE(CSyncProtocol::ReadLogEntry(item, true, read));
    EXPECT_EQ(read.op, 17u);
    EXPECT_EQ(read.flags, uint32_t(FileBasicMeta::Directory));
}

// The cursor reads the revision of an entry it cannot use too, in either form a service writes it.
TEST(Protocol, RevisionOfAnEntryInEitherForm)
{
    // Unlike ReadLogEntry, which refuses the number 12 for "rn", this reader takes text and
    // numbers alike. 4294967295 is the largest uint32_t and is read, one more is refused in both
    // forms, and so are a negative, a fraction and a boolean. The casts select the 64-bit unsigned
    // constructor of Json::Value.
    const struct {
        Json::Value rn;
        bool read;
        uint32_t value;
    } cases[] = {
        { "12", true, 12 },
        { 12, true, 12 },
        { Json::UInt64(4294967295u), true, 4294967295u },
        { Json::UInt64(4294967296u), false, 0 },
        { "4294967296", false, 0 },
        { -1, false, 0 },
        { 1.5, false, 0 },
        { true, false, 0 },
        { "", false, 0 },
        { Json::Value(), false, 0 },
    };
    for (const auto &c : cases) {
        Json::Value entry(Json::objectValue);
        // A null row leaves the member out altogether instead of storing a JSON null.
        if (!c.rn.isNull())
            entry["rn"] = c.rn;
        uint32_t rn = 0;
        EXPECT_EQ(CSyncProtocol::ReadRevision(entry, rn), c.read) << c.rn.toStyledString();
        // The output is compared only after success; what it holds after a refusal is left open.
        if (c.read) {
            EXPECT_EQ(rn, c.value);
        }
    }
}

TEST(Protocol, RevisionBodies)
{
    // The rows below refer to these arrays by pointer, so the arrays have to live as long as the
    // table.
    const unsigned char zero[32] = {};
    const unsigned char sig[32] = { 1 };
    const std::string fh = kZeroHash64;
    const std::string sig64 = base64_encode_b2s(sig, 32);
    // Bodies are compared as whole text, so member order, quoting and the final newline all count.
    // Members come in alphabetical order, numbers are sent as text and flags as a bare true that
    // is left out when false. The first field 1 is sent as "0" and 3 as "2", while 17 sends no
    // "op". The last field adds "ow" for 1, "r_on_c" for 2 and nothing for 0.
    const struct {
        CSyncProtocol::SRevision revision;
        std::string body;
    } cases[] = {
        // A zero-length file still carries every member.
        { { 1, zero, nullptr, false, 1700000000, 0, 0, false, false, 0 },
            "{\"fh\":\"" + fh
                + "\",\"ft\":\"0\",\"mt\":\"1700000000\",\"op\":\"0\",\"p_rev\":\"0\",\"size\":\"0\"}\n" },
        { { 3, zero, sig, false, 5, 7, 9, true, false, 1 },
            "{\"fh\":\"" + fh
                + "\",\"ft\":\"0\",\"mt\":\"5\",\"op\":\"2\",\"ow\":true,\"p_rev\":\"7\",\"sig\":\"" + sig64
                + "\",\"size\":\"9\",\"ur\":true}\n" },
        { { 1, zero, nullptr, true, 5, 0, 0, false, false, 2 },
            "{\"fh\":\"" + fh
                + "\",\"ft\":\"1\",\"mt\":\"5\",\"op\":\"0\",\"p_rev\":\"0\",\"r_on_c\":true,\"size\":\"0\"}"
                  "\n" },
        // With "ir" the conflict mode is not sent; an unknown op sends none.
        { { 17, zero, nullptr, false, 5, 0, 0, false, true, 1 },
            "{\"fh\":\"" + fh
                + "\",\"ft\":\"0\",\"ir\":true,\"mt\":\"5\",\"p_rev\":\"0\",\"size\":\"0\"}\n" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSyncProtocol::RevisionBody(c.revision), c.body);
    // Unlike a revision body, this one has "force" as text, not a boolean, and no newline at the
    // end.
    EXPECT_EQ(CSyncProtocol::DirectoryBody(true), "{\"op\":\"1\",\"force\":\"true\"}");
    EXPECT_EQ(CSyncProtocol::DirectoryBody(false), "{\"op\":\"1\",\"force\":\"false\"}");
}

TEST(Protocol, AnnounceBodyAndBitmap)
{
    const unsigned char hhash[32] = { 9 };
    // 64 bytes are two 32-byte digests, which are sent run together as a single base64 text and
    // not as a list.
    const std::vector<unsigned char> hashes(64, 7);
    EXPECT_EQ(CSyncProtocol::AnnounceBody(hhash, hashes, 4194305),
        "{\"hash\":\"" + base64_encode_b2s(hhash, 32) + "\",\"hashs\":\""
            + base64_encode_b2s(hashes.data(), 64) + "\",\"size\":\"4194305\"}\n");

    // Starts as true so that the false expected below can only have been written by the reader.
    bool exists = true;
    std::vector<unsigned char> bitmap;
    ASSERT_TRUE(CSyncProtocol::ReadAnnounceAnswer("{\"bt\":\"" + b64("\x05\x80") + "\"}", exists, bitmap));
    EXPECT_FALSE(exists);
    // Bits count from the lowest of each byte: 0x05 sets segments 0 and 2, and 0x80 in the second
    // byte sets segment 15. Segments 16 and 17 lie past the two bytes received and count as not
    // held.
    const bool held[] = { true, false, true, false, false, false, false, false, false, false, false, false,
        false, false, false, true, false, false };
    for (uint64_t i = 0; i < sizeof held; ++i)
        EXPECT_EQ(CSyncProtocol::SegmentHeld(bitmap, i), held[i]) << i;
    // The bitmap still holds the previous answer, where segment 0 was set. An answer without "bt"
    // has to clear it, or the last check would see that old bit.
    ASSERT_TRUE(CSyncProtocol::ReadAnnounceAnswer("{\"exist\":\"1\"}", exists, bitmap));
    EXPECT_TRUE(exists);
    EXPECT_FALSE(CSyncProtocol::SegmentHeld(bitmap, 0));
}

TEST(Protocol, EntryMetaMustNameTheRequestedPath)
{
    // Here the numbers are bare, not text as in a log entry, and "rev_time" is absent, which is
    // read as 0 and not refused.
    const std::string answer = "{\"path\":\"" + b64("Docs/a.txt") + "\",\"mt\":5,\"size\":3,\"fh\":\""
        + kZeroHash64 + "\",\"is_dir\":false,\"rn\":4}";
    CSyncProtocol::SEntryMeta meta;
    ASSERT_TRUE(CSyncProtocol::ReadEntryMeta(answer, "Docs/a.txt", meta));
    EXPECT_EQ(meta.rn, 4u);
    EXPECT_EQ(meta.rev_time, 0u);
    EXPECT_FALSE(CSyncProtocol::ReadEntryMeta(answer, "docs/a.txt", meta));
    // The path matches this time, so the refusal comes from the hash, which decodes to five bytes
    // and not 32.
    EXPECT_FALSE(CSyncProtocol::ReadEntryMeta("{\"path\":\"" + b64("a") + "\",\"mt\":5,\"size\":3,\"fh\":\""
            + b64("short") + "\",\"is_dir\":false,\"rn\":4}",
        "a", meta));

    std::vector<unsigned char> hashes;
    std::vector<std::string> sigs;
    const std::string meta2 = "{\"size\":\"4194305\",\"sin\":[{\"hash\":\"" + kZeroHash64
        + "\",\"sig\":\"a+/=\"},{\"hash\":\"" + kZeroHash64 + "\",\"sig\":\"b\"}]}";
    // The size in the answer has to equal the size the caller expects, so 4194304 is refused below
    // for the same text. Signatures are handed on as they arrived, without decoding: "a+/=" comes
    // out unchanged.
    ASSERT_TRUE(CSyncProtocol::ReadContentMeta(meta2, 4194305, hashes, sigs));
    EXPECT_EQ(sigs, (std::vector<std::string> { "a+/=", "b" }));
    EXPECT_FALSE(CSyncProtocol::ReadContentMeta(meta2, 4194304, hashes, sigs));

    std::vector<std::pair<std::string, uint32_t>> revs;
    // An unusable path costs only its own item: "../y" is dropped, the others keep their order,
    // and the answer as a whole still succeeds.
    ASSERT_TRUE(CSyncProtocol::ReadDirectoryAnswer("{\"revs\":[{\"path\":\"" + b64("d/x")
            + "\",\"rn\":8},{\"path\":\"" + b64("../y") + "\",\"rn\":9},{\"path\":\"" + b64("d")
            + "\",\"rn\":10}]}",
        revs));
    EXPECT_EQ(revs, (std::vector<std::pair<std::string, uint32_t>> { { "d/x", 8 }, { "d", 10 } }));
}

TEST(Protocol, ResultHeaderAndStatusFolding)
{
    // The name is compared without regard to case, has to start the line and has to be followed
    // directly by the colon, so a longer name does not match. The value loses its leading space
    // and the line end.
    const struct {
        const char *line;
        bool matches;
        const char *value;
    } headers[] = {
        { "X-Vorlane-FileSync-Ret: 6\r\n", true, "6" },
        { "x-vorlane-filesync-ret:-7\r\n", true, "-7" },
        { "X-Vorlane-FileSync-Ret-Other: 6\r\n", false, "" },
        { "Other: X-Vorlane-FileSync-Ret: 6\r\n", false, "" },
    };
    for (const auto &h : headers) {
        std::string value;
        EXPECT_EQ(CHttpClient::HeaderValue(h.line, strlen(h.line), CHttpClient::kRetHeader, value), h.matches)
            << h.line;
        if (h.matches) {
            EXPECT_EQ(value, h.value);
        }
    }
    // With a 2xx status, the result codes 5120, 5123 and 5124 turn into 400, 403 and 404, which is
    // the code minus 4720. A status of 500 stays whatever the result says, and so does 200 when
    // the result is -1 or 7.
    const struct {
        long status;
        int ret;
        int folded;
    } folds[] = { { 200, 5124, 404 }, { 206, 5123, 403 }, { 200, 5120, 400 }, { 500, 5124, 500 },
        { 200, -1, 200 }, { 200, 7, 200 } };
    for (const auto &f : folds)
        EXPECT_EQ(CHttpClient::FoldStatus(f.status, f.ret), f.folded) << f.status << " " << f.ret;
}

TEST(Protocol, ReadersRefuseDeepNestingAndHugeSizes)
{
    Json::Value out;
    EXPECT_FALSE(CSyncProtocol::Parse(std::string(1000, '['), out));
    // The brackets balance here, so only the depth can be the reason to refuse. The reader has to
    // return false, since an exception or an exhausted stack would fail the test.
    EXPECT_FALSE(CSyncProtocol::Parse(std::string(100000, '[') + std::string(100000, ']'), out));
    // The limit itself is still accepted and one level more is not, which fixes the boundary
    // exactly.
    const int depth = CSyncProtocol::kMaxJsonDepth;
    EXPECT_TRUE(CSyncProtocol::Parse(std::string(depth, '[') + std::string(depth, ']'), out));
    EXPECT_FALSE(CSyncProtocol::Parse(std::string(depth + 1, '[') + std::string(depth + 1, ']'), out));

    std::vector<unsigned char> hashes;
    std::vector<std::string> sigs;
    // The expected size equals the one in the text, so a size mismatch cannot be the reason for
    // the refusal. A segment count that wrapped around to 0 would even agree with the empty list.
    EXPECT_FALSE(CSyncProtocol::ReadContentMeta(
        "{\"size\":\"18446744073709551615\",\"sin\":[]}", UINT64_MAX, hashes, sigs));
    CSyncProtocol::SEntryMeta meta;
    EXPECT_FALSE(CSyncProtocol::ReadEntryMeta("{\"path\":\"" + b64("a")
            + "\",\"mt\":1,\"size\":9007199254740993,"
              "\"is_dir\":false,\"rn\":1,\"fh\":\""
            + kZeroHash64 + "\"}",
        "a", meta));
    // The same answer with the size one lower, exactly 2^53, is accepted, so the refusal above
    // comes from the size alone.
    EXPECT_TRUE(CSyncProtocol::ReadEntryMeta("{\"path\":\"" + b64("a")
            + "\",\"mt\":1,\"size\":9007199254740992,"
              "\"is_dir\":false,\"rn\":1,\"fh\":\""
            + kZeroHash64 + "\"}",
        "a", meta));

    // Segment counts never wrap around, whatever the size.
    EXPECT_EQ(segmentCount(0), 0u);
    EXPECT_EQ(segmentCount(kSegmentSize), 1u);
    EXPECT_EQ(segmentCount(kSegmentSize + 1), 2u);
    // Rounding up by first adding kSegmentSize - 1 would overflow at this size and give a far too
    // small count.
    EXPECT_EQ(segmentCount(UINT64_MAX), (UINT64_MAX / kSegmentSize) + 1);
}

TEST(Protocol, TraceHidesEverySecretHeader)
{
    // The whole value is replaced, cookie attributes included, and the name is written in a fixed
    // spelling whatever its case was. Names are matched in full, so "Cookies-Seen" keeps its
    // value.
    const struct {
        const char *line;
        const char *shown;
    } cases[] = {
        { "X-Vorlane-FileSync-Token: abc\r\n", "X-Vorlane-FileSync-Token: (hidden)\r\n" },
        { "Authorization: Basic dXNlcjpwYXNz\r\n", "Authorization: (hidden)\r\n" },
        { "proxy-authorization: Basic dXNlcjpwYXNz\r\n", "Proxy-Authorization: (hidden)\r\n" },
        { "Cookie: session=s3cret\r\n", "Cookie: (hidden)\r\n" },
        { "Set-Cookie: session=s3cret; Path=/\r\n", "Set-Cookie: (hidden)\r\n" },
        { "GET /filesync/sp?app=disk HTTP/1.1\r\n", "GET /filesync/sp?app=disk HTTP/1.1\r\n" },
        { "Cookies-Seen: 2\r\n", "Cookies-Seen: 2\r\n" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CHttpClient::HideSecretHeaders(c.line, strlen(c.line)), c.shown) << c.line;
    // One call may receive several header lines at once. Only the matching line changes, and the
    // empty line that ends the block is kept.
    const std::string block = "Host: a\r\nCookie: x=1\r\nAccept: */*\r\n\r\n";
    EXPECT_EQ(CHttpClient::HideSecretHeaders(block.data(), block.size()),
        "Host: a\r\nCookie: (hidden)\r\nAccept: */*\r\n\r\n");
}

/*
 * Checks the helpers the engine builds on: path rules, conflict names, clock comparison, Base64,
 * number text, hashing, settings, logging and file handling. Most tests compare fixed inputs with
 * exact results. The path table is a parameterised suite in which each row runs as a test of its
 * own and is printed through PrintTo. The settings and logger tests change shared instances, so
 * their effects outlast them, while tests that write files work in a TempDir of their own.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>

#include "TempDir.h"
#include "Utils/GlobalConfig.h"
#include "Utils/GlobalLogger.h"
#include "Utils/base64.h"
#include "Utils/utils.h"

namespace {

// One row of the path table. For a refused path, inner is left empty and is not compared.
struct InnerCase {
    const char *path;
    bool strict;
    bool accepted;
    const char *inner; // when accepted
};

// Readable test names: control characters are written as \xNN.
void PrintTo(const InnerCase &c, std::ostream *os)
{
    *os << (c.strict ? "strict " : "lenient ");
    for (const char *p = c.path; *p; ++p) {
        // Taken as unsigned, because a byte such as 0xfe in a signed char is negative and would
        // pass the test for control characters.
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (ch < 0x20 || ch == 0x7f) {
            // An escape takes four characters and the closing zero, so eight bytes are enough.
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02x", ch);
            *os << escaped;
        } else {
            *os << *p;
        }
    }
}

class ChangePathToInner : public ::testing::TestWithParam<InnerCase> { };

// The function rewrites the path in place. What a refused path holds afterwards is left open, so
// the text is compared only for accepted rows.
TEST_P(ChangePathToInner, NormalisesOrRefuses)
{
    const InnerCase &c = GetParam();
    std::string path = c.path;
    ASSERT_EQ(change_path_to_inner(path, c.strict), c.accepted) << c.path;
    if (c.accepted) {
        EXPECT_EQ(path, c.inner);
    }
}

// One byte more than a component may have.
const std::string kLongComponent(256, 'n');

// Strict checking drops a leading slash but not a leading backslash: "/a/b" becomes "a/b", while
// "\a\b" becomes "/a/b". Lenient checking turns backslashes too, yet keeps "/a/b" and even "../x".
// Rows hold plain pointers, so kLongComponent has to live as long as the tests do.
INSTANTIATE_TEST_SUITE_P(Table, ChangePathToInner,
    ::testing::Values(InnerCase { "/a/b", true, true, "a/b" }, InnerCase { "/a/b", false, true, "/a/b" },
        InnerCase { "a//b", true, false, "" }, InnerCase { "a:b", true, false, "" },
        InnerCase { "a|b", true, false, "" }, InnerCase { "a//b", false, true, "a//b" },
        InnerCase { "\\a\\b", true, true, "/a/b" }, InnerCase { "\\a\\b", false, true, "/a/b" },
        InnerCase { "dir/", true, true, "dir/" },
        // Nothing that leaves the root or names it gets through strict checking.
        InnerCase { "..", true, false, "" }, InnerCase { "a/../../b", true, false, "" },
        InnerCase { "./a", true, false, "" }, InnerCase { "a\\..\\b", true, false, "" },
        InnerCase { "", true, false, "" }, InnerCase { "/", true, false, "" },
        InnerCase { "a/\nb", true, false, "" }, InnerCase { "a\x7f", true, false, "" },
        InnerCase { "..a/b..", true, true, "..a/b.." }, InnerCase { "../x", false, true, "../x" },
        // The rule the service's paths meet too.
        InnerCase { "/.cs/x", true, false, "" }, InnerCase { "\\.cs\\x", true, false, "" },
        InnerCase { "a/.cs", true, true, "a/.cs" }, InnerCase { "bad\xfe", true, false, "" },
        InnerCase { kLongComponent.c_str(), true, false, "" }));

// A slash at the end of the root or the start of the inner path still gives a single separator. An
// inner path that is empty, names the root itself or has a dot component is refused, and so is an
// empty root.
TEST(JoinRootPath, RefusesEveryEscape)
{
    std::string out;
    EXPECT_TRUE(join_root_path("/r", "a/b.txt", out));
    EXPECT_EQ(out, "/r/a/b.txt");
    EXPECT_TRUE(join_root_path("/r/", "/a", out));
    EXPECT_EQ(out, "/r/a");
    for (const char *inner : { "..", "../x", "a/../../x", ".", "", "/", "a/./b", "a\nb" }) {
        EXPECT_FALSE(join_root_path("/r", inner, out)) << inner;
    }
    EXPECT_FALSE(join_root_path("", "a", out));
}

// A file directly under the root and a bare name both have an empty folder part, and a path
// outside the root has an empty relative path. The folder comes first in subdirectory, counts as
// inside itself, and is compared by whole components, so "a/bc" is not in "a/b".
TEST(PathHelpers, SplitAndJoin)
{
    EXPECT_EQ(get_filepath("a//b"), "a");
    EXPECT_EQ(get_filepath("name"), "");
    EXPECT_EQ(get_filepath("/name"), "");
    EXPECT_EQ(get_filename("a\\b"), "b");
    EXPECT_EQ(get_filename("name"), "name");
    EXPECT_EQ(get_fullpath("dir/", "x"), "dir/x");
    EXPECT_EQ(get_fullpath("dir", "x"), "dir/x");
    EXPECT_EQ(get_fullpath("", "x"), "/x");
    EXPECT_EQ(get_relativepath("/r", "/r/a/b"), "a/b");
    EXPECT_EQ(get_relativepath("/r", "/other"), "");
    EXPECT_TRUE(subdirectory("a/b/", "a/b"));
    EXPECT_TRUE(subdirectory("a/b", "a/b/c"));
    EXPECT_FALSE(subdirectory("a/b", "a/bc"));
}

TEST(ConflictName, CountsUpWithinADay)
{
    // At this hour it is still May 1 in zones well behind UTC, so reading local time there would
    // give another date than the expected one.
    const time_t may2 = 1367452800 + 3600; // 2013-05-02 01:00 UTC
    const std::string tag = "(1001's conflicted copy 2013-05-02)";
    // A tag already at the end is replaced, and the counter before it goes up: none becomes (1),
    // (9) becomes (10). A name that is nothing but a tag simply gets a second one. The twenty
    // nines exceed any 64-bit number, so that group is kept as text and a new (1) follows.
    const struct {
        const char *path;
        std::string expected;
    } cases[] = {
        { "docs/report.txt", "docs/report" + tag + ".txt" },
        { "docs/report(1001's conflicted copy 2013-05-02).txt", "docs/report(1)" + tag + ".txt" },
        { "docs/report(1)(1001's conflicted copy 2013-05-02).txt", "docs/report(2)" + tag + ".txt" },
        { "docs/report(9)(1001's conflicted copy 2013-05-02).txt", "docs/report(10)" + tag + ".txt" },
        { "x", "x" + tag },
        { "(1001's conflicted copy 2013-05-02)", tag + tag },
        // A group at the very start of the name, or without digits, is not a counter.
        { "(3)(1001's conflicted copy 2013-05-02)", "(3)(1)" + tag },
        { "a()(1001's conflicted copy 2013-05-02)", "a()(1)" + tag },
        { "a(99999999999999999999)(1001's conflicted copy 2013-05-02)", "a(99999999999999999999)(1)" + tag },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(conflit_filepath(c.path, "1001", may2), c.expected) << c.path;
    }
}

// From 0xFFFFFF00 to 0x10 is 0x110 ticks forward across the 32-bit wrap, so the larger number is
// the earlier time. Equal times are not before each other.
TEST(EngineClock, BeforeWrapsAround)
{
    EXPECT_TRUE(before(0xFFFFFF00u, 0x00000010u));
    EXPECT_FALSE(before(0x00000010u, 0xFFFFFF00u));
    EXPECT_TRUE(before(5, 6));
    EXPECT_FALSE(before(6, 6));
}

TEST(Base64, KnownTextsAndRoundTrips)
{
    const struct {
        const char *bytes;
        const char *text;
    } cases[] = { { "", "" }, { "a", "YQ==" }, { "ab", "YWI=" }, { "abc", "YWJj" }, { "abcd", "YWJjZA==" } };
    for (const auto &c : cases) {
        const std::string bytes = c.bytes;
        EXPECT_EQ(
            base64_encode_b2s(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size()), c.text);
        unsigned char *out = nullptr;
        // Starts at a wrong value, so the empty text has to set the length to 0 itself.
        size_t length = 99;
        ASSERT_EQ(base64_decode_s2b(c.text, &out, &length), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), length), bytes);
        // The decoder allocates the buffer and the caller releases it with free.
        free(out);
        EXPECT_EQ(base64_decode_s2s(c.text), bytes);
    }
    unsigned char *out = nullptr;
    size_t length = 0;
    // Three characters are not a full group of four. The string variant reports this as an empty
    // string, which looks the same as decoding an empty text.
    EXPECT_EQ(base64_decode_s2b("YQ=", &out, &length), -1);
    EXPECT_EQ(base64_decode_s2s("YQ="), "");
    unsigned char buffer[2];
    // This variant fills the caller's buffer: the text holds two bytes, so a size of 2 is enough
    // and 1 is refused.
    EXPECT_EQ(base64_decode_s2b_lite("YWI=", buffer, 2), 0);
    EXPECT_EQ(base64_decode_s2b_lite("YWI=", buffer, 1), -1);
}

TEST(NumberText, ItoaRadixes)
{
    char buffer[16];
    // Radix 16 pads to two digits, and a radix that is not supported gives a null pointer.
    EXPECT_STREQ(itoa(5, buffer, 16), "05");
    EXPECT_STREQ(itoa(-5, buffer, 10), "-5");
    EXPECT_EQ(itoa(5, buffer, 8), nullptr);
    std::string hex;
    const unsigned char bytes[] = { 0x00, 0xab, 0x0f };
    bin2hex(bytes, 3, hex);
    EXPECT_EQ(hex, "00ab0f");
    // A null input must empty the string, which still holds the previous result.
    bin2hex(nullptr, 3, hex);
    EXPECT_EQ(hex, "");
}

// Partial download files are named by this hash: it must stay the same from release to release.
TEST(Hash64, StableValues)
{
    EXPECT_EQ(hash64_hex(""), "dc38adba74755446");
    EXPECT_EQ(hash64_hex("docs/report.txt"), "259bf485aa7daa6a");
    EXPECT_EQ(hash64_hex(std::string(50, 'x')), "5f8324218f1ef1ee");
}

TEST(GlobalConfig, IniKeysOverrideSettings)
{
    TempDir dir;
    const std::string ini = dir / "config.ini";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before loadConfig reads it.
    std::ofstream(ini) << "[Settings]\nDescription = from-file\ndes = ignored\nPort=9000\n";
    GlobalConfig *config = GlobalConfig::instance();
    const std::string root = config->get("root");
    config->loadConfig(ini);
    // In the file this setting goes by Description; a line named des does not override it. Port is
    // found as port, so the case of the key does not matter.
    EXPECT_EQ(config->get("des"), "from-file");
    EXPECT_EQ(config->get("port"), "9000");
    EXPECT_EQ(config->get("root"), root);
    EXPECT_EQ(config->get("no such key"), "");
    // A file that cannot be read leaves the loaded values in place.
    config->loadConfig(dir / "missing.ini");
    EXPECT_EQ(config->get("des"), "from-file");
    // The instance is shared, so values from the temporary file would otherwise stay for later
    // tests.
    config->set("des", "test");
    config->set("port", "18080");
}

TEST(GlobalLogger, FailedSwitchKeepsTheFile)
{
    TempDir dir;
    GlobalLogger *logger = GlobalLogger::instance();
    ASSERT_EQ(logger->set_log_file(2, (dir / "first.log").c_str()), 0);
    // The folder does not exist, so the switch fails. Both the old level 2 and the old file must
    // remain, which the next write proves.
    EXPECT_EQ(logger->set_log_file(4, (dir / "no/such/folder.log").c_str()), -1);
    EXPECT_EQ(logger->threshold(), 2);
    logger->writeTrace("trace\n", 6);
    std::ifstream in(dir / "first.log");
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "trace");
}

TEST(FileHelpers, RemoveByPrefixAndAge)
{
    TempDir dir;
    const std::string cs = dir / ".cs";
    ASSERT_EQ(wchar_mkdir(cs + "/sub", true), 0);
    for (const char *name : { "aaaa1", "aaaa2", "bbbb1", "sub/aaaa3" })
        ASSERT_EQ(wchar_touch(cs + "/" + name, false), 0);
    // Milliseconds to seconds, the unit of file times.
    const int64_t now = getNowTime64() / 1000;
    // 700 seconds old against a limit of 600: aaaa1 is removed, while aaaa2 has the same prefix
    // but is too young.
    wchar_utime(cs + "/aaaa1", now - 700);

    wchar_rmdir_recur(cs, "aaaa", false, now - 600); // only old files, not recursive
    struct stat st { };
    EXPECT_NE(stat((cs + "/aaaa1").c_str(), &st), 0);
    EXPECT_EQ(stat((cs + "/aaaa2").c_str(), &st), 0);
    EXPECT_EQ(stat((cs + "/sub/aaaa3").c_str(), &st), 0);

    // No prefix, no age limit and recursive: everything inside goes, but the folder itself stays.
    wchar_rmdir_recur(cs, nullptr, true, -1);
    EXPECT_NE(stat((cs + "/sub").c_str(), &st), 0);
    EXPECT_NE(stat((cs + "/bbbb1").c_str(), &st), 0);
    EXPECT_EQ(stat(cs.c_str(), &st), 0);
}

TEST(FileHelpers, MkdirsCreatesParentsOnly)
{
    TempDir dir;
    // The last component is taken as a file name and not created; the backslash counts as a
    // separator.
    ASSERT_EQ(wchar_mkdirs(dir / "a/b\\c/file.txt"), 0);
    struct stat st { };
    EXPECT_EQ(stat((dir / "a/b/c").c_str(), &st), 0);
    EXPECT_NE(stat((dir / "a/b/c/file.txt").c_str(), &st), 0);
    EXPECT_FALSE(mbc_getcwd().empty());
}

} // namespace

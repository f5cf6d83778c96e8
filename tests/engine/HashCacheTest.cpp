#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <utime.h>

#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "App/CAppNode.h"
#include "LocalAppTest.h"
#include "Scan/ScanSystem.h"
#include "Utils/utils.h"

namespace {

std::string sha256Hex(const std::string &data)
{
    unsigned char out[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), out, &n, EVP_sha256(), nullptr);
    std::string hex;
    bin2hex(out, n, hex);
    return hex;
}

std::string fhHex(const RegFileMeta &meta)
{
    std::string hex;
    bin2hex(meta.fh, kHashSize, hex);
    return hex;
}

// An open app on a fresh folder, without the service: its Meta table holds the cache.
class HashCache : public LocalAppTest {
protected:
    std::string fh(const std::string &path)
    {
        RegFileMeta meta;
        EXPECT_EQ(ScanSystem::getFileMeta(app.get(), path, meta), 0);
        return fhHex(meta);
    }
    bool cached(const std::string &key)
    {
        RegFileMeta row;
        return app->DB()->getMeta(key, row) == 0;
    }

    const time_t old = time(nullptr) - 1000;
};

} // namespace

TEST_F(HashCache, RehashesOnlyWhenSizeOrTimeChanges)
{
    const std::string file = root + "/a.txt";
    writeFile(file, "first", old);
    EXPECT_EQ(fh(file), sha256Hex("first"));
    EXPECT_TRUE(cached("a.txt"));

    // Same size and time: the row answers, the file is not read again.
    writeFile(file, "fresh", old);
    EXPECT_EQ(fh(file), sha256Hex("first"));
    // A new modification time, or a new size, makes it read again.
    writeFile(file, "fresh", old + 1);
    EXPECT_EQ(fh(file), sha256Hex("fresh"));
    writeFile(file, "longer", old + 1);
    EXPECT_EQ(fh(file), sha256Hex("longer"));

    RegFileMeta expected;
    EXPECT_EQ(ScanSystem::getFileMeta(app.get(), file, expected), 0);
    unsigned char digest[32];
    unsigned int n = 0;
    EVP_Digest("longer", 6, digest, &n, EVP_sha256(), nullptr);
    EXPECT_TRUE(ScanSystem::hashMatch(app.get(), file, digest));
    EXPECT_FALSE(ScanSystem::hashMatch(app.get(), root + "/missing", digest));
}

TEST_F(HashCache, UpdateCacheDropsTheRowOfAGoneFile)
{
    const std::string file = root + "/b.txt";
    writeFile(file, "b", old);
    ScanSystem::updateCache(app.get(), file);
    EXPECT_TRUE(cached("b.txt"));
    remove(file.c_str());
    ScanSystem::updateCache(app.get(), file);
    EXPECT_FALSE(cached("b.txt"));
}

TEST_F(HashCache, FilesOutsideTheRootOrJustWrittenAreNotCached)
{
    // Two files outside the root with equal size and time never share a row.
    const std::string outside1 = dir / "x1";
    const std::string outside2 = dir / "x2";
    writeFile(outside1, "one", old);
    writeFile(outside2, "two", old);
    EXPECT_EQ(fh(outside1), sha256Hex("one"));
    EXPECT_EQ(fh(outside2), sha256Hex("two"));
    std::string key;
    EXPECT_FALSE(ScanSystem::cacheKey(app.get(), dir / "rootother/x", key));
    EXPECT_FALSE(ScanSystem::cacheKey(app.get(), root, key));
    ASSERT_TRUE(ScanSystem::cacheKey(app.get(), root + "/d/e", key));
    EXPECT_EQ(key, "d/e");

    // Written this second: a rewrite within it at the same size must not be answered from a row.
    const std::string file = root + "/now.txt";
    // (A minute ahead rather than this very second, so a slow run, under sanitizers, cannot
    // let the second pass before the hash is taken.)
    writeFile(file, "same", time(nullptr) + 60);
    EXPECT_EQ(fh(file), sha256Hex("same"));
    EXPECT_FALSE(cached("now.txt"));
}

// The short cuts of the transfers: a large file's segments go up while the file is still hashed
// (the content announce after the hashing still decides what the service lacks), and a download
// of one segment checked on arrival is its part file renamed into place instead of a copy.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "Utils/utils.h"
#include "sync/TransferFixture.h"

namespace {

const qint64 kAheadSeg = VLFakeFileSyncService::kSegmentSize;

QByteArray readAheadFile(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAheadSource(const std::string &path, const QByteArray &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.constData(), content.size());
}

// The files beside a download's destination and in the app's partial folder.
QStringList leftOvers(const std::string &destFolder, const std::string &root)
{
    QStringList names = QDir(QString::fromStdString(destFolder)).entryList(QDir::Files);
    names.removeAll(QStringLiteral("one.bin"));
    names.removeAll(QStringLiteral("full.bin"));
    for (const QString &part : QDir(QString::fromStdString(root + "/.cs")).entryList(QDir::Files))
        names.append(".cs/" + part);
    return names;
}

} // namespace

// Every byte of a large file goes up once, however much of it went ahead of the announce; the same
// content put again under another path sends no segment at all (those probed ahead are found held,
// and the announce answers that the content exists).
TEST_F(EngineTransfer, ALargeFileGoesUpOnceWhileItIsHashedAndHeldContentNotAgain)
{
    const QByteArray content = pattern(5 * kAheadSeg + 77, 41);
    ASSERT_EQ(mkdir((work / "src").c_str(), 0700), 0);
    const std::string source = work / "src/big.bin";
    writeAheadSource(source, content);
    fake.resetCounters();
    ASSERT_EQ(putFile("big.bin", source), 0);
    EXPECT_EQ(returns.wait("big.bin").code, 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "big.bin") == content);
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, content.size()) << "no segment twice";
    EXPECT_LE(fake.counters(Resource::SegmentUpload).peakInFlight, 3);
    const auto progress = returns.progress("big.bin");
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back().second, (unsigned long)content.size());

    ASSERT_EQ(putFile("again.bin", source), 0);
    EXPECT_EQ(returns.wait("again.bin").code, 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "again.bin") == content);
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, content.size())
        << "the service held every segment";
}

// A file rewritten while its segments go up is caught as before: what the service commits under the
// path is the new content whole (the upload starts over from its hashing), never the old digests'
// list over new bytes; or, when the change came while the file was still hashed, the call fails
// and nothing is committed. The service here takes segments unchecked, as a service may, so only
// the engine's own look at the file stands between a mix and the tree. A change that a segment's
// own read catches fails that segment until its retries run out (a slow machine gets there).
TEST_F(EngineTransfer, AFileRewrittenWhileItsSegmentsGoAheadIsCommittedWholeOrNotAtAll)
{
    fake.setVerifySegments(false);
    const QByteArray before = pattern(3 * kAheadSeg + 10, 43), after = pattern(3 * kAheadSeg + 5000, 44);
    ASSERT_EQ(mkdir((work / "src").c_str(), 0700), 0);
    const std::string source = work / "src/w.bin";
    writeAheadSource(source, before);
    // The first segment's probe answers late: its body is read only after the file has changed.
    Fault late;
    late.times = 1;
    late.delayMs = 400;
    fake.injectFault(Resource::SegmentProbe, late);
    ASSERT_EQ(putFile("w.bin", source), 0);
    ASSERT_TRUE(log.waitFor([&] { return fake.counters(Resource::SegmentProbe).requests >= 1; }));
    writeAheadSource(source, after);
    const Returns::Result result = returns.wait("w.bin");
    if (result.code == 0) {
        EXPECT_TRUE(fake.fileContent(kUser, "disk", "w.bin") == after);
    } else {
        EXPECT_TRUE(
            result.code == VL_CS_ERROR_CODE_PROTOCOL || result.code == VL_CS_ERROR_CODE_RETRY_EXHAUSTED)
            << result.code;
        EXPECT_FALSE(fake.tree(kUser, "disk").contains("w.bin"));
    }
}

// A download of one segment is its part, checked as it arrived, renamed into place: the destination
// is private to the user (0600) whatever the process's mask, and nothing is left behind. A part left
// whole by an earlier call is not taken on trust: damaged, it is fetched again.
TEST_F(EngineTransfer, AOneSegmentDownloadIsItsCheckedPartPutInPlace)
{
    const QByteArray one = pattern(1000, 45), full = pattern(kAheadSeg, 46);
    fake.putFile(kUser, "disk", "one.bin", one);
    fake.putFile(kUser, "disk", "full.bin", full);
    ASSERT_EQ(mkdir((work / "out").c_str(), 0700), 0);
    const mode_t mask = umask(022);

    for (const char *name : { "one.bin", "full.bin" }) {
        SCOPED_TRACE(name);
        ASSERT_EQ(getFile(name, dest(name)), 0);
        EXPECT_EQ(returns.wait(name).code, 0);
        EXPECT_TRUE(readAheadFile(dest(name)) == (std::string(name) == "one.bin" ? one : full));
        struct stat placed { };
        ASSERT_EQ(stat(dest(name).c_str(), &placed), 0);
        EXPECT_EQ(placed.st_mode & 0777, 0600u);
    }
    umask(mask);
    EXPECT_TRUE(leftOvers(work / "out", rootOf("disk")).isEmpty())
        << leftOvers(work / "out", rootOf("disk")).join(", ").toStdString();

    // A part of the right length but the wrong bytes, as an earlier call could have left it.
    const QByteArray changed = pattern(3000, 47);
    fake.putFile(kUser, "disk", "one.bin", changed);
    std::string segmentHex;
    const QByteArray digest = QCryptographicHash::hash(changed, QCryptographicHash::Sha256);
    bin2hex(reinterpret_cast<const unsigned char *>(digest.constData()), size_t(digest.size()), segmentHex);
    const std::string part = rootOf("disk") + "/.cs/" + hash64_hex("one.bin") + segmentHex;
    std::ofstream(part, std::ios::binary).write(pattern(3000, 48).constData(), 3000);
    returns.clear();
    ASSERT_EQ(getFile("one.bin", dest("one.bin")), 0);
    EXPECT_EQ(returns.wait("one.bin").code, 0);
    EXPECT_TRUE(readAheadFile(dest("one.bin")) == changed);
    EXPECT_TRUE(leftOvers(work / "out", rootOf("disk")).isEmpty())
        << leftOvers(work / "out", rootOf("disk")).join(", ").toStdString();
}

// The part cannot be renamed onto a destination on another file system than the app's partial
// folder: the content is copied beside the destination and renamed into place instead, private and
// with the service's time, and nothing is left in either folder.
TEST_F(EngineTransfer, AOneSegmentDownloadOntoAnotherFileSystemIsCopiedIntoPlace)
{
    struct stat shm { };
    struct stat root { };
    if (stat("/dev/shm", &shm) != 0 || !S_ISDIR(shm.st_mode) || stat(rootOf("disk").c_str(), &root) != 0
        || shm.st_dev == root.st_dev || access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no writable folder on another file system";
    std::string folder = "/dev/shm/vlcs-test-XXXXXX";
    ASSERT_NE(mkdtemp(&folder[0]), nullptr);
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed { folder };

    const QByteArray one = pattern(5000, 49);
    fake.putFile(kUser, "disk", "one.bin", one);
    const std::string target = folder + "/one.bin";
    ASSERT_EQ(getFile("one.bin", target), 0);
    EXPECT_EQ(returns.wait("one.bin").code, 0);
    EXPECT_TRUE(readAheadFile(target) == one);
    struct stat placed { };
    ASSERT_EQ(stat(target.c_str(), &placed), 0);
    EXPECT_EQ(placed.st_mode & 0777, 0600u);
    EXPECT_EQ(placed.st_mtime, 1700000000);
    // The copied part is removed when the task goes, just after the host heard of it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    QStringList left = leftOvers(folder, rootOf("disk"));
    while (!left.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = leftOvers(folder, rootOf("disk"));
    }
    EXPECT_TRUE(left.isEmpty()) << left.join(", ").toStdString();
}

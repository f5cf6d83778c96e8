// Downloads of the host's calls against the file-sync fake over loopback: contents of every
// segment shape, resumes after dropped connections without fetching again what is held, damaged
// and range-ignoring answers, and the refusals.
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "Command/CVlCsAPICmd.h"
#include "Command/mainloop.h"
#include "TransferFixture.h"

namespace {

TEST_F(EngineTransfer, ContentsOfEverySegmentShapeArriveInMemoryAndOnDisk)
{
    const qint64 sizes[] = { 0, 1, kSeg, kSeg + 1, 2 * kSeg + kSeg / 4 };
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        const std::string name = "f" + std::to_string(size) + ".bin";
        const QByteArray content = pattern(size, int(size));
        fake.putFile(kUser, "disk", QString::fromStdString(name), content);

        ASSERT_EQ(getData(name.c_str()), 0);
        const Returns::Result memory = returns.wait(name);
        EXPECT_EQ(memory.code, 0);
        EXPECT_TRUE(memory.data == content);
        EXPECT_EQ(memory.nullData, size == 0);
        const auto progress = returns.progress(name);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().first, (unsigned long)size);
        EXPECT_EQ(progress.back().second, (unsigned long)size);

        const std::string file = "d" + name;
        fake.putFile(kUser, "disk", QString::fromStdString(file), content);
        ASSERT_EQ(getFile(file.c_str(), dest(file.c_str())), 0);
        EXPECT_EQ(returns.wait(file).code, 0);
        EXPECT_TRUE(readFile(dest(file.c_str())) == content);
        struct stat st;
        ASSERT_EQ(stat(dest(file.c_str()).c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1700000000);
        EXPECT_NE(stat((dest(file.c_str()) + ".tmp").c_str(), &st), 0)
            << "the assembly file was moved in place";
    }
    // The empty file needed no content metadata and no segment; no segment went twice.
    EXPECT_EQ(fake.counters(Resource::SegmentDownload).bytesServed,
        2 * (1 + kSeg + kSeg + 1 + 2 * kSeg + kSeg / 4));
}

TEST_F(EngineTransfer, DroppedSegmentResumesFromThePartFileEvenWhenTheRangeIsIgnored)
{
    const QByteArray content = pattern(2 * kSeg + 100, 7);
    fake.putFile(kUser, "disk", "big.bin", content);
    for (const bool ignoreRange : { false, true }) {
        SCOPED_TRACE(ignoreRange);
        fake.resetCounters();
        // The first segment is cut short; with ignoreRange its resume gets the whole segment.
        const QByteArray first
            = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
        Fault drop;
        drop.times = 1;
        drop.match = first;
        drop.dropAfterBytes = kSeg / 4;
        fake.injectFault(Resource::SegmentDownload, drop);
        if (ignoreRange) {
            Fault whole;
            whole.times = 1;
            whole.match = first;
            whole.ignoreRange = true;
            fake.injectFault(Resource::SegmentDownload, whole);
        }
        const std::string out = dest(ignoreRange ? "big2.bin" : "big1.bin");
        ASSERT_EQ(getFile("big.bin", out), 0);
        EXPECT_EQ(returns.wait("big.bin").code, 0);
        returns.clear();
        EXPECT_TRUE(readFile(out) == content);
        const qint64 served = fake.counters(Resource::SegmentDownload).bytesServed;
        if (ignoreRange)
            EXPECT_EQ(served, content.size() + kSeg / 4) << "the dropped segment came again whole";
        else
            EXPECT_EQ(served, content.size()) << "nothing held was fetched twice";
        fake.clearFaults();
    }
}

TEST_F(EngineTransfer, DamagedSegmentIsFetchedAgainForAFileAndFailsAMemoryDownload)
{
    const QByteArray content = pattern(kSeg + 5000, 3);
    fake.putFile(kUser, "disk", "d.bin", content);
    Fault corrupt;
    corrupt.times = 1;
    corrupt.corruptByteAt = 1234;
    fake.injectFault(Resource::SegmentDownload, corrupt);
    ASSERT_EQ(getFile("d.bin", dest("d.bin")), 0);
    EXPECT_EQ(returns.wait("d.bin").code, 0);
    EXPECT_TRUE(readFile(dest("d.bin")) == content);

    returns.clear();
    fake.injectFault(Resource::SegmentDownload, corrupt);
    ASSERT_EQ(getData("d.bin"), 0);
    EXPECT_EQ(returns.wait("d.bin").code, VL_CS_ERROR_CODE_PROTOCOL);
}

TEST_F(EngineTransfer, RefusalsAndAFailedPlacementThatKeepsTheOldDestination)
{
    fake.makeDirectory(kUser, "disk", "folder");
    fake.putFile(kUser, "disk", "x.txt", "new content");
    ASSERT_EQ(getData("folder"), 0);
    EXPECT_EQ(returns.wait("folder").code, VL_CS_ERROR_CODE_FILE_NOT_EXIST);
    ASSERT_EQ(getFile("folder", dest("folder")), 0);
    EXPECT_EQ(returns.waitCount("folder", 2).back().code, VL_CS_ERROR_CODE_FILE_NOT_EXIST);
    ASSERT_EQ(getData("missing.txt"), 0);
    EXPECT_EQ(returns.wait("missing.txt").code, VL_CS_ERROR_CODE_FILE_NOT_EXIST);

    // The destination is a folder that holds something: the rename fails, the folder stays.
    const std::string occupied = dest("occupied");
    ASSERT_EQ(mkdir((work / "out").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(occupied.c_str(), 0700), 0);
    std::ofstream(occupied + "/keep") << "old";
    ASSERT_EQ(getFile("x.txt", occupied), 0);
    EXPECT_EQ(returns.wait("x.txt").code, VL_CS_ERROR_CODE_LOCAL_FILE);
    EXPECT_TRUE(readFile(occupied + "/keep") == "old");

    // The same path twice without replace: the second is refused, the first goes on.
    Fault slow;
    slow.times = 1;
    slow.delayMs = 500;
    fake.injectFault(Resource::EntryMeta, slow);
    returns.clear();
    ASSERT_EQ(getData("x.txt", false), 0);
    EXPECT_EQ(getData("x.txt", false), VL_CS_ERROR_CODE_TASK_EXISTS);
    const auto results = returns.waitCount("x.txt", 2);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].code, VL_CS_ERROR_CODE_TASK_EXISTS);
    EXPECT_EQ(results[1].code, 0);
    EXPECT_TRUE(results[1].data == "new content");
    // A later call after the first ended is no duplicate.
    EXPECT_EQ(getData("x.txt", false), 0);
}

TEST_F(EngineTransfer, UploadsOfEverySegmentShapeLandInTheTreeAndComeBack)
{
    const qint64 sizes[] = { 0, 1, kSeg, kSeg + 1, 2 * kSeg + kSeg / 4 };
    ASSERT_EQ(mkdir((work / "src").c_str(), 0700), 0);
    for (const qint64 size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray content = pattern(size, int(size) + 11);
        const std::string data = "m" + std::to_string(size);
        ASSERT_EQ(putData(data.c_str(), content), 0);
        EXPECT_EQ(returns.wait(data).code, 0);
        const auto stored = fake.fileContent(kUser, "disk", QString::fromStdString(data));
        ASSERT_TRUE(stored.has_value());
        EXPECT_TRUE(*stored == content);
        const auto progress = returns.progress(data);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back().second, (unsigned long)size);

        const std::string file = "f" + std::to_string(size);
        const std::string source = work / ("src/" + file);
        std::ofstream(source, std::ios::binary).write(content.constData(), content.size());
        ASSERT_EQ(putFile(file.c_str(), source), 0);
        EXPECT_EQ(returns.wait(file).code, 0);
        ASSERT_EQ(getData(file.c_str()), 0);
        returns.waitCount(file, 2);
        const auto both = returns.waitCount(file, 2);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[1].code, 0);
        EXPECT_TRUE(both[1].data == content);
    }
    EXPECT_TRUE(fake.protocolNotes().isEmpty()) << fake.protocolNotes().join("\n").toStdString();
}

TEST_F(EngineTransfer, DroppedUploadResumesFromWhatTheServiceHolds)
{
    const QByteArray content = pattern(kSeg + 10, 5);
    Fault cut;
    cut.times = 1;
    cut.dropUploadAfterBytes = kSeg / 4;
    cut.match = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
    fake.injectFault(Resource::SegmentUpload, cut);
    ASSERT_EQ(putData("r.bin", content), 0);
    EXPECT_EQ(returns.wait("r.bin").code, 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "r.bin") == content);
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, content.size())
        << "nothing held went twice";
    EXPECT_GE(fake.counters(Resource::SegmentProbe).requests, 1);
}

// Large contents are hashed on the engine's helper thread; a call cancelled while its content is
// hashed ends once with its code, and the same call made again completes.
TEST_F(EngineTransfer, CallCancelledWhileItsContentIsHashedEndsOnce)
{
    const QByteArray content = pattern(8 * kSeg + 3, 23);
    ASSERT_EQ(mkdir((work / "src").c_str(), 0700), 0);
    const std::string source = work / "src/h.bin";
    std::ofstream(source, std::ios::binary).write(content.constData(), content.size());
    for (const bool file : { true, false }) {
        SCOPED_TRACE(file);
        returns.clear();
        ASSERT_EQ(file ? putFile("h.bin", source) : putData("h.bin", content), 0);
        EXPECT_EQ(vl_cs_app_cancel_task(kUser, "disk", "h.bin", 1), 0);
        EXPECT_EQ(returns.wait("h.bin").code, VL_CS_ERROR_CODE_REPLACED);
        ASSERT_EQ(file ? putFile("h.bin", source, 1) : putData("h.bin", content, 1), 0);
        const auto both = returns.waitCount("h.bin", 2);
        ASSERT_EQ(both.size(), 2u);
        EXPECT_EQ(both[1].code, 0);
    }
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "h.bin") == content);
}

TEST_F(EngineTransfer, UploadConflictsAndSourcesThatAreNoRegularFile)
{
    fake.putFile(kUser, "disk", "c.txt", "theirs");
    // Our engine has not seen their revision: without overwrite the service refuses.
    ASSERT_EQ(putData("c.txt", "ours"), 0);
    EXPECT_EQ(returns.wait("c.txt").code, VL_CS_ERROR_CODE_CONFLICT);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "c.txt") == "theirs");
    returns.clear();
    ASSERT_EQ(putData("c.txt", "ours", 1), 0);
    EXPECT_EQ(returns.wait("c.txt").code, 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "c.txt") == "ours");

    const std::string fifo = work / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(putFile("p.txt", fifo), VL_CS_ERROR_CODE_FILE_NOT_EXIST);
    EXPECT_EQ(putFile("q.txt", work / "missing"), VL_CS_ERROR_CODE_FILE_NOT_EXIST);
}

TEST_F(EngineTransfer, FileDeletionsCommitAgainstTheCurrentRevisionAndRemoveTheLocalCopy)
{
    const std::string root = rootOf("disk");
    fake.putFile(kUser, "disk", "gone.txt", "x");
    fake.putFile(kUser, "disk", "kept.txt", "y");
    std::ofstream(root + "/gone.txt") << "x";
    std::ofstream(root + "/kept.txt") << "y";

    ASSERT_EQ(deleteFile("gone.txt"), 0);
    EXPECT_EQ(returns.wait("gone.txt").code, 0);
    EXPECT_FALSE(fake.tree(kUser, "disk").contains("gone.txt"));
    struct stat st;
    EXPECT_NE(stat((root + "/gone.txt").c_str(), &st), 0);

    struct Case {
        const char *path;
        std::optional<int> result;
        int code;
    };
    const Case cases[] = {
        { "missing.txt", std::nullopt, VL_CS_ERROR_CODE_FILE_NOT_EXIST },
        { "kept.txt", 3, VL_CS_ERROR_CODE_REVISION_MISMATCH },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        if (c.result) {
            Fault refuse;
            refuse.times = 1;
            refuse.result = c.result;
            fake.injectFault(Resource::RevisionCommit, refuse);
        }
        ASSERT_EQ(deleteFile(c.path), 0);
        EXPECT_EQ(returns.wait(c.path).code, c.code);
    }
    EXPECT_TRUE(readFile(root + "/kept.txt") == "y");
    EXPECT_EQ(deleteFile("../outside"), VL_CS_ERROR_CODE_INVALID_PATH);
    EXPECT_EQ(deleteFile(""), VL_CS_ERROR_CODE_INVALID_ARG);
}

TEST_F(EngineTransfer, FolderDeletionsNeedForceAndNeverFollowLinks)
{
    const std::string root = rootOf("disk");
    fake.putFile(kUser, "disk", "docs/a.txt", "a");
    fake.putFile(kUser, "disk", "docs/sub/b.txt", "b");
    ASSERT_EQ(mkdir((root + "/docs").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/docs/sub").c_str(), 0700), 0);
    std::ofstream(root + "/docs/sub/b.txt") << "b";
    // A link inside the folder to something outside: removed as a link, its target untouched.
    const std::string outside = work / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    std::ofstream(outside + "/precious") << "p";
    ASSERT_EQ(symlink(outside.c_str(), (root + "/docs/escape").c_str()), 0);

    ASSERT_EQ(deleteDirectory("docs", false), 0);
    EXPECT_EQ(returns.wait("docs").code, VL_CS_ERROR_CODE_DIR_NOT_EMPTY);
    EXPECT_TRUE(fake.tree(kUser, "disk").contains("docs/a.txt"));
    returns.clear();
    ASSERT_EQ(deleteDirectory("docs", true), 0);
    EXPECT_EQ(returns.wait("docs").code, 0);
    EXPECT_FALSE(fake.tree(kUser, "disk").contains("docs/sub/b.txt"));
    struct stat st;
    EXPECT_NE(lstat((root + "/docs").c_str(), &st), 0);
    EXPECT_TRUE(readFile(outside + "/precious") == "p");

    // A folder that is itself a link is refused before the service hears of it.
    fake.putFile(kUser, "disk", "link/c.txt", "c");
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    fake.resetCounters();
    ASSERT_EQ(deleteDirectory("link", true), 0);
    EXPECT_EQ(returns.wait("link").code, VL_CS_ERROR_CODE_INVALID_PATH);
    EXPECT_EQ(fake.counters(Resource::DirectoryDelete).requests, 0);
    EXPECT_TRUE(readFile(outside + "/precious") == "p");
    ASSERT_EQ(deleteDirectory("nothing", true), 0);
    EXPECT_EQ(returns.wait("nothing").code, VL_CS_ERROR_CODE_FILE_NOT_EXIST);
}

TEST_F(EngineTransfer, AutomaticDownloadsBringTheBytesOfOtherDevicesChanges)
{
    ASSERT_EQ(openApp("auto", VL_CS_NOTIFY_AUTO_PULL), 0);
    ASSERT_TRUE(update("auto"));
    log.clear();
    const QByteArray content = pattern(kSeg + 77, 21);
    fake.putFile(kUser, "auto", "pic.jpg", content);
    fake.makeDirectory(kUser, "auto", "album");
    fake.putFile(kUser, "auto", "old.txt", "o");
    ASSERT_TRUE(update("auto"));
    ASSERT_TRUE(log.waitFor([&] {
        for (const auto &change : log.changes())
            if (change.path == "pic.jpg" && change.hasData)
                return true;
        return false;
    }));
    fake.removeEntry(kUser, "auto", "old.txt");
    ASSERT_TRUE(update("auto"));
    ASSERT_TRUE(log.waitFor([&] {
        for (const auto &change : log.changes())
            if (change.path == "old.txt" && change.deleted)
                return true;
        return false;
    }));
    for (const auto &change : log.changes()) {
        SCOPED_TRACE(change.path);
        if (change.path == "pic.jpg") {
            EXPECT_EQ(change.mode, VL_CS_NOTIFY_AUTO_PULL);
            EXPECT_TRUE(change.data == content.toStdString());
        } else if (change.path == "album") {
            EXPECT_TRUE(change.dir);
            EXPECT_FALSE(change.hasData);
        }
    }
}

TEST_F(EngineTransfer, MemoryDownloadsAboveTheLimitAreRefusedOrToldWithoutBytes)
{
    // The limit comes from the work folder's settings file, read at sign-in.
    std::ofstream(work / "work/config.ini") << "[settings]\nmemory_download_limit=1000\n";
    ASSERT_EQ(vl_cs_user_logout(kUser), 0);
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_EQ(openApp("auto", VL_CS_NOTIFY_AUTO_PULL), 0);
    ASSERT_TRUE(update("auto"));
    fake.putFile(kUser, "disk", "big.txt", pattern(1001, 1));
    fake.putFile(kUser, "disk", "small.txt", pattern(1000, 2));
    ASSERT_EQ(getData("big.txt"), 0);
    EXPECT_EQ(returns.wait("big.txt").code, VL_CS_ERROR_CODE_NO_MEMORY);
    ASSERT_EQ(getData("small.txt"), 0);
    EXPECT_EQ(returns.wait("small.txt").code, 0);
    EXPECT_EQ(fake.counters(Resource::SegmentDownload).requests, 1);

    log.clear();
    fake.putFile(kUser, "auto", "large.bin", pattern(5000, 3));
    ASSERT_TRUE(update("auto"));
    ASSERT_TRUE(log.waitFor([&] { return !log.changes().empty(); }));
    EXPECT_EQ(log.changes()[0].path, "large.bin");
    EXPECT_EQ(log.changes()[0].mode, VL_CS_NOTIFY_CHANGE);
    EXPECT_FALSE(log.changes()[0].hasData);
}

TEST_F(EngineTransfer, HostPauseKeepsPartsForTheNextCallAndCancelRemovesThem)
{
    const std::string root = rootOf("disk");
    const QByteArray content = pattern(2 * kSeg, 13);
    fake.putFile(kUser, "disk", "p.bin", content);
    for (const int cancel : { 0, 1 }) {
        SCOPED_TRACE(cancel);
        returns.clear();
        fake.resetCounters();
        Fault stall;
        stall.times = 1;
        stall.stallAfterBytes = kSeg / 2;
        stall.match = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
        fake.injectFault(Resource::SegmentDownload, stall);
        // A fresh destination each time: one that holds the content already needs no transfer.
        const std::string out = dest(cancel ? "p1.bin" : "p0.bin");
        ASSERT_EQ(getFile("p.bin", out), 0);
        ASSERT_TRUE(log.waitFor([&] { return partialBytes(root) >= kSeg + kSeg / 2; }));
        EXPECT_EQ(vl_cs_app_cancel_task(kUser, "disk", "p.bin", cancel), 0);
        EXPECT_EQ(returns.wait("p.bin").code, VL_CS_ERROR_CODE_REPLACED);
        if (cancel) {
            EXPECT_EQ(partialBytes(root), 0);
            continue;
        }
        EXPECT_EQ(partialBytes(root), kSeg + kSeg / 2) << "a pause keeps what arrived";
        EXPECT_EQ(vl_cs_app_cancel_task(kUser, "disk", "p.bin", 0), VL_CS_ERROR_CODE_NO_TASK);
        returns.clear();
        ASSERT_EQ(getFile("p.bin", out), 0);
        EXPECT_EQ(returns.wait("p.bin").code, 0);
        EXPECT_TRUE(readFile(out) == content);
        EXPECT_EQ(fake.counters(Resource::SegmentDownload).bytesServed, content.size())
            << "the held parts were reused";
        EXPECT_EQ(partialBytes(root), 0) << "a finished download leaves no parts";
    }
}

TEST_F(EngineTransfer, StopEndsTransfersOnceWithStoppedAndTheNextRunResumes)
{
    const std::string root = rootOf("disk");
    const QByteArray content = pattern(2 * kSeg, 17);
    fake.putFile(kUser, "disk", "s.bin", content);
    Fault stall;
    stall.times = 1;
    stall.stallAfterBytes = kSeg / 2;
    stall.match = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
    fake.injectFault(Resource::SegmentDownload, stall);
    ASSERT_EQ(getFile("s.bin", dest("s.bin")), 0);
    ASSERT_TRUE(log.waitFor([&] { return partialBytes(root) >= kSeg + kSeg / 2; }));
    ASSERT_TRUE(stopEndsOnceThenRestart("s.bin"));
    fake.resetCounters();
    returns.clear();
    ASSERT_EQ(getFile("s.bin", dest("s.bin")), 0);
    EXPECT_EQ(returns.wait("s.bin").code, 0);
    EXPECT_TRUE(readFile(dest("s.bin")) == content);
    EXPECT_EQ(fake.counters(Resource::SegmentDownload).bytesServed, kSeg / 2)
        << "only the rest of the short part";
}

// The engine waits in the network poll between events: an idle engine and one whose only transfer
// is stalled run a handful of rounds per second (a progress report, the look for stalled
// requests), not one every few milliseconds; a command ends the wait.
TEST_F(EngineTransfer, WaitingEngineSleepsUntilTheNextEvent)
{
    const auto roundsOver = [](int ms) {
        const uint64_t before = g_vlcs_rounds;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return g_vlcs_rounds - before;
    };
    ASSERT_TRUE(update("disk"));
    EXPECT_LE(roundsOver(1500), 3u) << "idle";

    const QByteArray content = pattern(kSeg, 19);
    fake.putFile(kUser, "disk", "w.bin", content);
    Fault stall;
    stall.times = 1;
    stall.stallAfterBytes = kSeg / 2;
    fake.injectFault(Resource::SegmentDownload, stall);
    ASSERT_EQ(getFile("w.bin", dest("w.bin")), 0);
    ASSERT_TRUE(log.waitFor([&] { return partialBytes(rootOf("disk")) >= kSeg / 2; }));
    EXPECT_LE(roundsOver(2000), 12u) << "a stalled transfer";
    ls("disk"); // a command is answered during the wait
    EXPECT_EQ(vl_cs_app_cancel_task(kUser, "disk", "w.bin", 1), 0);
    EXPECT_EQ(returns.wait("w.bin").code, VL_CS_ERROR_CODE_REPLACED);
}

// The app's table of pending calls: a deletion replaced by a newer one reports -12, and once both
// have ended the path is free for a call without replace. Rename on conflict against a revision
// another device moved keeps their file and stores ours beside it.
TEST_F(EngineTransfer, ReplacedDeletionReportsAndRenameOnConflictKeepsBoth)
{
    fake.putFile(kUser, "disk", "a.txt", "a");
    Fault slow;
    slow.times = 1;
    slow.delayMs = 500;
    fake.injectFault(Resource::EntryMeta, slow);
    ASSERT_EQ(deleteFile("a.txt"), 0);
    ASSERT_EQ(deleteFile("a.txt"), 0);
    const auto both = returns.waitCount("a.txt", 2);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].code, VL_CS_ERROR_CODE_REPLACED);
    EXPECT_EQ(both[1].code, 0);
    EXPECT_EQ(vl_cs_app_delete_file_nonblock(kUser, "disk", "a.txt", &Returns::onReturn, &returns, false), 0)
        << "no call of the path is pending any more";
    EXPECT_EQ(returns.waitCount("a.txt", 3).back().code, VL_CS_ERROR_CODE_FILE_NOT_EXIST);

    returns.clear();
    ASSERT_EQ(putData("r.txt", "ours, first", 2), 0);
    EXPECT_EQ(returns.wait("r.txt").code, 0);
    fake.putFile(kUser, "disk", "r.txt", "theirs");
    returns.clear();
    ASSERT_EQ(putData("r.txt", "ours, second", 2), 0);
    EXPECT_EQ(returns.wait("r.txt").code, 0);
    const auto tree = fake.tree(kUser, "disk");
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "r.txt") == "theirs");
    EXPECT_EQ(tree.size(), 2) << "theirs and ours beside it";
}

// An automatic download of a change never ends the host's own call for the same path: it waits
// until that call has ended, then brings the bytes to the change callback.
TEST_F(EngineTransfer, AutomaticDownloadWaitsForTheHostsCallOfThePath)
{
    ASSERT_EQ(openApp("auto", VL_CS_NOTIFY_AUTO_PULL), 0);
    ASSERT_TRUE(update("auto"));
    log.clear();
    fake.putFile(kUser, "auto", "p.txt", "first");
    Fault slow;
    slow.times = 1;
    slow.delayMs = 1500;
    fake.injectFault(Resource::EntryMeta, slow);
    ASSERT_EQ(vl_cs_app_get_data_nonblock(
                  kUser, "auto", "p.txt", &Returns::onReturn, &returns, nullptr, nullptr, true),
        0);
    fake.putFile(kUser, "auto", "p.txt", "second");
    ASSERT_TRUE(update("auto"));
    const Returns::Result host = returns.wait("p.txt");
    EXPECT_EQ(host.code, 0) << "the host's call was not replaced";
    ASSERT_TRUE(log.waitFor([&] {
        for (const auto &change : log.changes())
            if (change.path == "p.txt" && change.hasData)
                return true;
        return false;
    }));
}

// However many calls move segments, at most three segment uploads and three segment downloads are
// under way at once at the service; with enough segments waiting, three are.
TEST_F(EngineTransfer, AtMostThreeSegmentsMoveEachWay)
{
    const QByteArray one = pattern(4 * kSeg, 31), two = pattern(4 * kSeg, 32);
    // Slow answers keep every segment under way long enough to meet the others.
    Fault slow;
    slow.delayMs = 200;
    fake.injectFault(Resource::SegmentUpload, slow);
    fake.injectFault(Resource::SegmentDownload, slow);
    fake.resetCounters();
    ASSERT_EQ(putData("one.bin", one), 0);
    ASSERT_EQ(putData("two.bin", two), 0);
    EXPECT_EQ(returns.wait("one.bin").code, 0);
    EXPECT_EQ(returns.wait("two.bin").code, 0);
    returns.clear();
    ASSERT_EQ(getFile("one.bin", dest("one.bin")), 0);
    ASSERT_EQ(getData("two.bin"), 0);
    EXPECT_EQ(returns.wait("one.bin").code, 0);
    EXPECT_TRUE(returns.wait("two.bin").data == two);
    EXPECT_TRUE(readFile(dest("one.bin")) == one);
    for (const Resource resource : { Resource::SegmentUpload, Resource::SegmentDownload }) {
        SCOPED_TRACE(int(resource));
        EXPECT_LE(fake.counters(resource).peakInFlight, 3);
        EXPECT_GE(fake.counters(resource).peakInFlight, 2);
    }
}

// An upload under way when the engine stops ends once with -34; made again after the next start it
// sends only the bytes the service does not hold yet.
TEST_F(EngineTransfer, StopEndsAnUploadOnceAndTheNextRunSendsOnlyTheRest)
{
    const QByteArray content = pattern(2 * kSeg, 37);
    const QByteArray first = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
    Fault cut;
    cut.times = 1;
    cut.match = first;
    cut.dropUploadAfterBytes = kSeg / 2;
    fake.injectFault(Resource::SegmentUpload, cut);
    ASSERT_EQ(putData("u.bin", content), 0);
    ASSERT_TRUE(log.waitFor([&] { return fake.heldSegmentBytes(first) >= kSeg / 2; }));
    ASSERT_TRUE(stopEndsOnceThenRestart("u.bin"));
    returns.clear();
    ASSERT_EQ(putData("u.bin", content), 0);
    EXPECT_EQ(returns.wait("u.bin").code, 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "u.bin") == content);
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, 2 * kSeg)
        << "every byte went once, over both runs";
}

// The blocking transfer commands of the internal command interface hold their caller until the
// task has ended and hand it the task's code (and, for get-data, the bytes).
TEST_F(EngineTransfer, BlockingCommandsReleaseTheirCallerWithTheTaskCode)
{
    const QByteArray content = pattern(kSeg + 3, 9);
    {
        CVlCsAPICmd put(CVlCsAPICmd::PutDataBlocking);
        put.m_strUserId = kUser;
        put.m_strApp = "disk";
        put.m_strPath = "blocking.bin";
        put.m_pData = content.constData();
        put.m_uDataLen = uint32_t(content.size());
        put.m_bReplace = true;
        EXPECT_EQ(put.Run(), 0);
        // Released only once the task had ended: the service holds the file already.
        EXPECT_TRUE(fake.fileContent(kUser, "disk", "blocking.bin") == content);
    }
    {
        CVlCsAPICmd get(CVlCsAPICmd::GetDataBlocking);
        get.m_strUserId = kUser;
        get.m_strApp = "disk";
        get.m_strPath = "blocking.bin";
        get.m_bReplace = true;
        EXPECT_EQ(get.Run(), 0);
        ASSERT_NE(get.m_pRecvData, nullptr);
        EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(get.m_pRecvData), qsizetype(get.m_uRecvLen))
            == content);
        free(get.m_pRecvData);
    }
    {
        CVlCsAPICmd refused(CVlCsAPICmd::GetFileBlocking);
        refused.m_strUserId = kUser;
        refused.m_strApp = "not-open";
        refused.m_strPath = "x";
        EXPECT_EQ(refused.Run(), VL_CS_ERROR_CODE_UNINIT_APP);
    }
    {
        // The engine stops while the task waits for the service: the caller hears -34.
        Fault held;
        held.times = 1;
        held.hold = true;
        fake.injectFault(Resource::EntryMeta, held);
        CVlCsAPICmd get(CVlCsAPICmd::GetFileBlocking);
        get.m_strUserId = kUser;
        get.m_strApp = "disk";
        get.m_strPath = "blocking.bin";
        get.m_strGetDst = dest("stopped.bin");
        get.m_bReplace = true;
        std::thread caller([&] { EXPECT_EQ(get.Run(), VL_CS_ERROR_CODE_STOPPED); });
        EXPECT_TRUE(log.waitFor([&] { return fake.heldAnswers(Resource::EntryMeta) == 1; }));
        EXPECT_EQ(vl_cs_stop(), 0);
        caller.join();
        fake.releaseHeld(Resource::EntryMeta);
    }
}

// The log brings this device's own uploads back. A page of them holds nothing new, and it is read
// once like any other: the cursor moves past the highest revision the page shows, whatever its
// entries hold (here the last shows its revision as a JSON number, as the directory deletion
// answers it, and cannot be used), so the next request asks for the revision after it.
TEST_F(EngineTransfer, ALogPageOfThisDevicesOwnUploadsIsReadOnce)
{
    fake.putFile(kUser, "disk", "other.txt", "from another device");
    ASSERT_TRUE(update("disk"));
    const quint32 first = fake.latestRevision(kUser, "disk") + 1;
    for (const char *path : { "sent-a.txt", "sent-b.txt" }) {
        ASSERT_EQ(putData(path, QByteArray("sent from here")), 0);
        ASSERT_EQ(returns.wait(path).code, 0);
    }
    const quint32 last = fake.latestRevision(kUser, "disk") + 1;
    fake.appendRawRevision(
        kUser, "disk", QJsonObject { { "rn", qint64(last) }, { "path", b64("sent-b.txt") }, { "op", "2" } });
    ASSERT_EQ(fake.latestRevision(kUser, "disk"), last);
    const std::vector<std::string> after { "revs/" + std::to_string(last + 1) };

    fake.clearRequests();
    ASSERT_TRUE(update("disk"));
    EXPECT_EQ(logRequests(), (std::vector<std::string> { "revs/" + std::to_string(first), after[0] }));
    fake.clearRequests();
    ASSERT_TRUE(update("disk"));
    EXPECT_EQ(logRequests(), after);
    EXPECT_EQ(ls("disk"), (std::vector<std::string> { "other.txt", "sent-a.txt", "sent-b.txt" }));
}

} // namespace

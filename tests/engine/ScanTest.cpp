// The local folder scan: which tasks a full scan and a changed-path scan make against the local
// snapshot, and what they leave alone (links, special files, names the service cannot carry,
// files still being written).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "App/CAppNode.h"
#include "LocalAppTest.h"
#include "Scan/PathDelta.h"
#include "Scan/ScanSystem.h"
#include "Task/TaskNode.h"
#include "Utils/CTimeThread.h"
#include "Utils/utils.h"

namespace {

// The parts of a task the tests compare, copied out so that they outlive the task list; the hash
// is in hex to be readable when a check fails.
struct Made {
    uint32_t op;
    uint32_t revision;
    std::string fhHex;
};

// Each test builds a folder on disk and a snapshot in memory, runs a scan over both and compares
// the tasks returned. The tasks are only collected and never run, so a scan here changes neither
// the files nor what the next scan should find.
class Scan : public LocalAppTest {
protected:
    void SetUp() override
    {
        // The base creates the app, and the scanner is built on its pointer, so this has to come
        // first.
        LocalAppTest::SetUp();
        scanner.reset(new ScanSystem(app.get()));
    }

    // A snapshot entry for path in state, with the hash of content.
    void entry(const std::string &path, uint32_t state, const std::string &content, uint32_t revision = 7,
        bool directory = false)
    {
        SnapshotNode node;
        node.state = state;
        node.revision = revision;
        node.meta.flags = directory ? FileBasicMeta::Directory : FileBasicMeta::RegularFile;
        // A folder keeps the hash SnapshotNode starts with, and the content argument is ignored
        // for it.
        if (!directory) {
            RegFileMeta meta;
            generateBufferHash(
                reinterpret_cast<const unsigned char *>(content.data()), int64_t(content.size()), meta);
            memcpy(node.hash, meta.fh, kHashSize);
        }
        // Changes only the in-memory map handed to the scans. A second call for the same path
        // replaces the first entry.
        local[path] = node;
    }

    // Keying by path also checks that a scan makes at most one task for a path, since a second one
    // fails the emplace. It uses EXPECT because the fatal ASSERT macros need a function that
    // returns void.
    std::map<std::string, Made> collect(ScanSystem::TaskList &tasks)
    {
        std::map<std::string, Made> made;
        for (const auto &task : tasks) {
            std::string hex;
            bin2hex(task->_info.hash, kHashSize, hex);
            EXPECT_TRUE(made.emplace(task->_path, Made { task->_op, task->_info.revision, hex }).second)
                << "two tasks for " << task->_path;
        }
        return made;
    }
    // The expected value is the scan's return code: 0 for a completed scan, -1 when the root
    // cannot be trusted to be the synced folder.
    std::map<std::string, Made> fullScan(int expected = 0)
    {
        ScanSystem::TaskList tasks;
        EXPECT_EQ(scanner->scan(local, tasks), expected);
        return collect(tasks);
    }
    // The scanner takes full paths while its tasks and the snapshot use paths relative to the
    // root, so the root is put in front here and is absent from the result.
    std::map<std::string, Made> changedScan(const std::set<std::string> &relative)
    {
        std::set<std::string> paths;
        for (const std::string &path : relative)
            paths.insert(root + "/" + path);
        ScanSystem::TaskList tasks;
        EXPECT_EQ(scanner->scan(paths, local, tasks), 0);
        return collect(tasks);
    }
    static std::string hexOf(const std::string &content)
    {
        RegFileMeta meta;
        generateBufferHash(
            reinterpret_cast<const unsigned char *>(content.data()), int64_t(content.size()), meta);
        std::string hex;
        bin2hex(meta.fh, kHashSize, hex);
        return hex;
    }

    // Declared in the derived class, so it is destroyed before the app in the base class that it
    // points to.
    std::unique_ptr<ScanSystem> scanner;
    SnapshotMap local;
    // Far enough in the past for a file to count as settled. A file with a modification time that
    // is too recent gets no task at all, only a place in settling().
    const time_t old = time(nullptr) - 1000;
};

// Marks table rows that expect no task, so it has to differ from every operation used in the
// table.
const uint32_t kNoTask = 0;

TEST_F(Scan, DecisionTableForFullAndChangedPathScans)
{
    struct Case {
        const char *path;
        const char *content; // nullptr: no local file
        int state; // -1: no snapshot entry
        const char *entryContent;
        uint32_t op; // kNoTask: no task
        uint32_t revision;
    };
    // The path names spell out the state: 2 is present, 1 is in step, 3 is both and 0 neither. For
    // a missing file the state alone decides. For an existing file, state 3 compares hashes,
    // whereas state 2 gives PushModify even with equal content. An addition carries revision 0
    // without a snapshot entry, but the entry's revision 7 when there is one.
    const Case cases[] = {
        { "new.txt", "new", -1, "", TaskNode::PushAdd, 0 },
        { "gone-in-step", nullptr, 3, "x", TaskNode::PushDelete, 7 },
        { "gone-present", nullptr, 2, "x", TaskNode::PullAdd, 7 },
        { "gone-neither", nullptr, 0, "x", TaskNode::PullDelete, 7 },
        { "gone-in-step-only", nullptr, 1, "x", kNoTask, 0 },
        { "same-in-step", "same", 3, "same", kNoTask, 0 },
        { "changed-in-step", "changed", 3, "before", TaskNode::PushModify, 7 },
        { "present-not-in-step", "here", 2, "here", TaskNode::PushModify, 7 },
        { "not-present", "here", 0, "here", TaskNode::PushAdd, 7 },
        { "sub/deep/new", "n", -1, "", TaskNode::PushAdd, 0 },
        // Byte for byte: a name differing only in case is another path.
        { "Same-In-Step", "same", -1, "", TaskNode::PushAdd, 0 },
    };
    wchar_mkdir(root + "/sub/deep", true);
    std::set<std::string> all;
    for (const Case &c : cases) {
        // Paths without a local file are included as well, because a changed-path scan learns of a
        // deletion only from the path it is given.
        all.insert(c.path);
        if (c.content)
            writeFile(root + "/" + c.path, c.content, old);
        if (c.state >= 0)
            entry(c.path, uint32_t(c.state), c.entryContent);
    }
    // The two folders exist on disk, so without entries in step they would give tasks of their own
    // and upset the count at the end.
    entry("sub", 3, "", 7, true);
    entry("sub/deep", 3, "", 7, true);

    const auto full = fullScan();
    const auto changed = changedScan(all);
    // Both scans have to reach the same decisions, so one loop checks both results and the trace
    // names the scan that failed.
    for (const auto *made : { &full, &changed }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.path) + (made == &full ? " (full)" : " (changed paths)"));
            const auto it = made->find(c.path);
            if (c.op == kNoTask) {
                EXPECT_EQ(it, made->end());
                continue;
            }
            ASSERT_NE(it, made->end());
            EXPECT_EQ(it->second.op, c.op);
            EXPECT_EQ(it->second.revision, c.revision);
            // The hash is compared only where a local file exists.
            if (c.content) {
                EXPECT_EQ(it->second.fhHex, hexOf(c.content));
            }
        }
    }
    // Nothing but the table: the folders in step give no task.
    size_t expected = 0;
    // Each comparison adds 0 or 1. Nine of the eleven rows expect a task.
    for (const Case &c : cases)
        expected += c.op != kNoTask;
    EXPECT_EQ(full.size(), expected);
    EXPECT_EQ(changed.size(), expected);
}

TEST_F(Scan, ADeletedFolderTakesItsEntriesAlongInAChangedPathScan)
{
    entry("d", 3, "", 7, true);
    entry("d/a", 3, "a");
    entry("d/b", 2, "b");
    entry("e", 3, "e");
    wchar_mkdir(root, false);
    writeFile(root + "/e", "e", old);
    // Only the folder is reported, so the tasks for "d/a" and "d/b" come from the snapshot entries
    // below it. Each entry is decided by its own state: "d/b" has state 2 and is pulled again,
    // although its folder is pushed as deleted.
    const auto made = changedScan({ "d" });
    ASSERT_EQ(made.size(), 3u);
    EXPECT_EQ(made.at("d").op, uint32_t(TaskNode::PushDelete));
    EXPECT_EQ(made.at("d/a").op, uint32_t(TaskNode::PushDelete));
    EXPECT_EQ(made.at("d/b").op, uint32_t(TaskNode::PullAdd));
}

TEST_F(Scan, LinksSpecialFilesAndNamesTheServiceCannotCarryAreLeftAlone)
{
    const std::string outside = dir / "outside";
    wchar_mkdir(outside, false);
    writeFile(outside + "/secret", "secret", old);
    wchar_mkdir(root + "/.cs", true);
    writeFile(root + "/.cs/part", "p", old);
    writeFile(root + "/.csv", "v", old);
    writeFile(root + "/plain", "plain", old);
    wchar_mkdir(root + "/folder", false);
    ASSERT_EQ(symlink("plain", (root + "/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link-out").c_str()), 0);
    // This link points to itself, and "folder/up" points back to the root, so a scan that followed
    // links could fail or run in circles.
    ASSERT_EQ(symlink("loop", (root + "/loop").c_str()), 0);
    ASSERT_EQ(symlink("..", (root + "/folder/up").c_str()), 0);
    ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root + "/sock";
    // Strictly less leaves room for the terminating NUL that strcpy writes; a longer temporary
    // path stops the test here.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    writeFile(root + "/back\\slash", "b", old);
    writeFile(root + "/control\x01", "c", old);
    writeFile(root + "/bad\xff", "u", old);
    // A 261-byte path below the root, each component within the limit, and one of 260 bytes.
    const std::string longFolder(200, 'f');
    wchar_mkdir(root + "/" + longFolder, false);
    const std::string longName(60, 'n');
    writeFile(root + "/" + longFolder + "/" + longName, "l", old);
    const std::string justFits = longFolder + "/" + std::string(59, 'n');
    writeFile(root + "/" + justFits, "j", old);
    ASSERT_EQ((longFolder + "/" + longName).size(), 261u);
    // Synced files that became a link or a FIFO are neither deleted nor replaced.
    entry("link-to-file", 3, "was a file");
    entry("fifo", 3, "was a file");
    entry("link-out", 3, "", 7, true);
    // State 3 with the path now behind a link would look like a deletion if the scan treated
    // unreachable as gone.
    entry("link-out/secret", 3, "secret");

    auto made = fullScan();
    // The four are "plain", "folder", the long folder, checked further down, and the 260-byte path
    // inside it. Neither ".cs" nor ".csv" gives a task.
    EXPECT_EQ(made.size(), 4u);
    for (const char *path : { "plain", "folder", justFits.c_str() })
        EXPECT_EQ(made.count(path), 1u) << path;
    // What was left alone is recorded with its reason. Nothing below a link appears, since the
    // link itself is where the scan stops, and the ".cs" folder and ".csv" are passed over without
    // a record.
    const std::map<std::string, ScanSystem::Skip> expected = {
        { "link-to-file", ScanSystem::Skip::Special },
        { "link-out", ScanSystem::Skip::Special },
        { "loop", ScanSystem::Skip::Special },
        { "folder/up", ScanSystem::Skip::Special },
        { "fifo", ScanSystem::Skip::Special },
        { "sock", ScanSystem::Skip::Special },
        { "back\\slash", ScanSystem::Skip::Name },
        { "control\x01", ScanSystem::Skip::Name },
        { "bad\xff", ScanSystem::Skip::Name },
        { longFolder + "/" + longName, ScanSystem::Skip::Name },
    };
    EXPECT_EQ(scanner->skipped(), expected);
    EXPECT_EQ(made.count(longFolder), 1u);

    // The changed-path scan resolves every folder on the way without following a link, so a path
    // through one reads nothing outside.
    made = changedScan(
        { "link-out/secret", "link-to-file", "fifo", "folder/up/plain", ".csv", "back\\slash" });
    EXPECT_TRUE(made.empty());
    RegFileMeta row;
    // A nonzero result means there is no row, so the file behind the link was not hashed into the
    // cache either.
    EXPECT_NE(app->DB()->getMeta("link-out/secret", row), 0);
    close(sock);
}

TEST_F(Scan, AFileStillBeingWrittenIsLookedAtAgainOnceItSettles)
{
    wchar_mkdir(root, false);
    // Modified a minute ahead: still being written however long a loaded machine takes to scan.
    writeFile(root + "/busy", "partial", time(nullptr) + 60);
    // In step but with other content, so a scan that did not wait would make a PushModify from the
    // half-written file.
    entry("busy", 3, "complete");
    EXPECT_TRUE(fullScan().empty());
    EXPECT_EQ(scanner->settling(), (std::set<std::string> { root + "/busy" }));
    std::set<std::string> due;
    // The file's time is still ahead, so nothing is handed out and the path stays in settling()
    // for a later call.
    scanner->takeSettled(due);
    EXPECT_TRUE(due.empty());
    RegFileMeta row;
    EXPECT_NE(app->DB()->getMeta("busy", row), 0) << "hashed while being written";

    writeFile(root + "/busy", "complete and more", old);
    // The file is looked at again, and its modification time is now old enough. The path moves to
    // the output and leaves settling(), so it is handed out once.
    scanner->takeSettled(due);
    EXPECT_EQ(due, (std::set<std::string> { root + "/busy" }));
    EXPECT_TRUE(scanner->settling().empty());
    ScanSystem::TaskList tasks;
    // The settled paths are already full paths, the form the changed-path scan takes, so they go
    // in without changedScan.
    scanner->scan(due, local, tasks);
    const auto made = collect(tasks);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made.at("busy").op, uint32_t(TaskNode::PushModify));
    EXPECT_EQ(made.at("busy").fhHex, hexOf("complete and more"));
}

TEST_F(Scan, AMissingRootIsNeverEverythingDeleted)
{
    // Both entries are in step, so a scan that took the missing root for an empty one would push
    // two deletions.
    entry("a", 3, "a");
    entry("d", 3, "", 7, true);
    // The app created the root (the scanner marked it); it is removed, then replaced by a file.
    // Neither scan takes that for the deletion of what the root held.
    std::filesystem::remove_all(root);
    ASSERT_FALSE(std::filesystem::exists(root));
    EXPECT_TRUE(fullScan(-1).empty());
    ScanSystem::TaskList tasks;
    EXPECT_EQ(scanner->scan(std::set<std::string> { root + "/a", root + "/d" }, local, tasks), -1);
    EXPECT_TRUE(tasks.empty());
    writeFile(root, "not a folder", old);
    EXPECT_TRUE(fullScan(-1).empty());
    EXPECT_EQ(scanner->scan(std::set<std::string> { root + "/a" }, local, tasks), -1);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(Scan, ARootRenamedAwayAndReplacedByAnEmptyFolderWaitsForTheRealOne)
{
    wchar_mkdir(root + "/d", true);
    writeFile(root + "/a", "a", old);
    entry("a", 3, "a");
    entry("d", 3, "", 7, true);
    // Made anew once the folder has its content. The empty full scan that follows shows that disk
    // and snapshot agree before the root is swapped.
    scanner.reset(new ScanSystem(app.get()));
    EXPECT_TRUE(fullScan().empty());

    const std::string away = dir / "away";
    ASSERT_EQ(rename(root.c_str(), away.c_str()), 0);
    // The path is the same but the folder is another one, and it is empty. Existence of the path
    // is therefore not enough for the scanner, which has to recognise the folder itself.
    wchar_mkdir(root, false);
    EXPECT_TRUE(fullScan(-1).empty());
    ScanSystem::TaskList tasks;
    EXPECT_EQ(scanner->scan(std::set<std::string> { root + "/a" }, local, tasks), -1);
    EXPECT_TRUE(tasks.empty());

    // Back in place: the scan goes on and nothing is owed.
    ASSERT_EQ(rmdir(root.c_str()), 0);
    // The rmdir before this succeeds only on an empty folder, so it also shows that the refused
    // scans left nothing in the replacement. The rename brings back the very folder the scanner
    // knew, and the same scanner object accepts it again.
    ASSERT_EQ(rename(away.c_str(), root.c_str()), 0);
    EXPECT_TRUE(fullScan().empty());
}

TEST_F(Scan, CacheRowsAnswerAcrossPagesAndRowsOfGoneFilesAreDropped)
{
    // More files than one page of rows, so page boundaries are crossed.
    wchar_mkdir(root, false);
    const int count = 250;
    // Zero-padded numbers make the byte order of the names equal to their numeric order, so file i
    // is also at position i in the sorted list.
    auto name = [](int i) {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "f%04d", i);
        return std::string(buffer);
    };
    for (int i = 0; i < count; ++i)
        writeFile(root + "/" + name(i), "v" + name(i), old);
    EXPECT_EQ(fullScan().size(), size_t(count));
    app->DB()->commitMeta();

    // Same size and time, other bytes: the cached hash answers, at every page boundary too.
    for (int i : { 0, 99, 100, 101, 199, 200, 249 })
        writeFile(root + "/" + name(i), "w" + name(i), old);
    // One file goes from the middle and one from the very end, where no later file follows that
    // could reveal the leftover row. There are no snapshot entries, so the missing files give no
    // tasks, only 248 additions for the rest.
    remove((root + "/" + name(150)).c_str());
    remove((root + "/" + name(249)).c_str());
    auto made = fullScan();
    EXPECT_EQ(made.size(), size_t(count - 2));
    // These files now start with "w", yet the hash expected is that of the old "v" text: only the
    // cached row can supply it.
    for (int i : { 0, 99, 100, 101, 199, 200 })
        EXPECT_EQ(made.at(name(i)).fhHex, hexOf("v" + name(i))) << name(i);
    app->DB()->commitMeta();
    RegFileMeta row;
    EXPECT_NE(app->DB()->getMeta(name(150), row), 0);
    EXPECT_NE(app->DB()->getMeta(name(249), row), 0);
    // A neighbour of the removed file keeps its row, so the cleanup takes only the rows of missing
    // files.
    EXPECT_EQ(app->DB()->getMeta(name(148), row), 0);
}

TEST_F(Scan, AnUnmountedRootWaitsForItsFileSystem)
{
    const std::string source = dir / "source";
    wchar_mkdir(source + "/d", true);
    writeFile(source + "/a", "a", old);
    // The mount is attempted only as root. Should it fail, or not be attempted, the test is
    // skipped before anything has to be undone.
    if (geteuid() != 0 || mount(source.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root and the right to mount";
    // Unmounts on every way out, including a failed ASSERT, and before the fixture removes its
    // temporary folder. MNT_DETACH takes the mount away even while something still has it open.
    struct Unmount {
        std::string path;
        bool mounted = true;
        ~Unmount()
        {
            if (mounted)
                umount2(path.c_str(), MNT_DETACH);
        }
    } guard { root };
    entry("a", 3, "a");
    entry("d", 3, "", 7, true);
    // The scanner from SetUp was made before the mount covered the root. This one is made with the
    // mount in place, so the mounted folder is the root it knows.
    scanner.reset(new ScanSystem(app.get()));
    EXPECT_TRUE(fullScan().empty());

    ASSERT_EQ(umount2(root.c_str(), MNT_DETACH), 0);
    // Cleared by hand so that the guard does not unmount a second time if a later check fails.
    guard.mounted = false;
    // The mount point is an empty folder: nothing is taken for deleted.
    EXPECT_TRUE(fullScan(-1).empty());

    ASSERT_EQ(mount(source.c_str(), root.c_str(), nullptr, MS_BIND, nullptr), 0);
    guard.mounted = true;
    EXPECT_TRUE(fullScan().empty());
}

TEST_F(Scan, WatcherReportsTurnIntoTasksThroughTheChangedPathScan)
{
    wchar_mkdir(root + "/dir", true);
    writeFile(root + "/keep", "keep", old);
    writeFile(root + "/gone", "gone", old);
    writeFile(root + "/dir/x", "x", old);
    entry("keep", 3, "keep");
    entry("gone", 3, "gone");
    entry("dir", 3, "", 7, true);
    entry("dir/x", 3, "x");

    // Started after the first files are written and before the changes, so that only the changes
    // are reported; the check that "keep" was not seen depends on this order.
    PathDelta delta(root, nullptr);
    ASSERT_TRUE(delta.watching());
    ASSERT_EQ(remove((root + "/gone").c_str()), 0);
    writeFile(root + "/new", "new", old);
    ASSERT_EQ(rename((root + "/dir").c_str(), (root + "/dir2").c_str()), 0);

    const std::set<std::string> expected = { root + "/gone", root + "/new", root + "/dir", root + "/dir2" };
    std::set<std::string> seen;
    // Reports arrive with a delay and possibly spread over several calls, so they are gathered
    // until all four paths are there, for at most 250 rounds of 20 ms, about five seconds.
    for (int i = 0; i < 250; ++i) {
        CTimeThread::updateTime();
        std::set<std::string> paths;
        delta.getPaths(paths);
        seen.insert(paths.begin(), paths.end());
        // std::includes needs both ranges sorted alike, which two sets of strings are.
        if (std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(std::includes(seen.begin(), seen.end(), expected.begin(), expected.end()));
    // The moved folder's content comes with it.
    EXPECT_EQ(seen.count(root + "/dir2/x"), 1u);
    EXPECT_EQ(seen.count(root + "/keep"), 0u);

    ScanSystem::TaskList tasks;
    ASSERT_EQ(scanner->scan(seen, local, tasks), 0);
    const auto made = collect(tasks);
    // A rename is no operation of its own: it becomes deletions under the old name and additions
    // under the new one, for the folder and for the file in it. Comparing the whole map also shows
    // that "keep" gave no task.
    const std::map<std::string, uint32_t> ops = {
        { "gone", TaskNode::PushDelete },
        { "new", TaskNode::PushAdd },
        { "dir", TaskNode::PushDelete },
        { "dir/x", TaskNode::PushDelete },
        { "dir2", TaskNode::PushAdd },
        { "dir2/x", TaskNode::PushAdd },
    };
    std::map<std::string, uint32_t> got;
    for (const auto &task : made)
        got[task.first] = task.second.op;
    EXPECT_EQ(got, ops);
}

} // namespace

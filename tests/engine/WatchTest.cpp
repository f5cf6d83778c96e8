// The changed-path collector and the folder watcher behind it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "Scan/PathDelta.h"
#include "TempDir.h"
#include "Utils/CTimeThread.h"
#include "Utils/utils.h"

namespace {

TEST(PathDelta, ReportsWithinTheHandOverIntervalAreHandedOverOnce)
{
    std::atomic<int> wakes { 0 };
    PathDelta delta(
        "/r", [&] { ++wakes; }, false);
    std::set<std::string> paths;
    EXPECT_EQ(delta.getPaths(paths), 0u);
    EXPECT_EQ(delta.nextDueMs(), -1);

    delta.fileChanged({ "/r/a" });
    delta.fileChanged({ "/r/a" });
    EXPECT_EQ(wakes.load(), 2);
    EXPECT_EQ(delta.getPaths(paths), 1u);
    EXPECT_EQ(paths, (std::set<std::string> { "/r/a" }));

    // Right after a hand-over reports wait, and merge.
    delta.fileChanged({ "/r/a" });
    delta.fileChanged({ "/r/a", "/r/b" });
    EXPECT_EQ(delta.getPaths(paths), 0u);
    EXPECT_GT(delta.nextDueMs(), 0);
    CTimeThread::advanceForTest(PathDelta::kHandOverMs);
    EXPECT_EQ(delta.nextDueMs(), 0);
    EXPECT_EQ(delta.getPaths(paths), 2u);
    EXPECT_EQ(paths, (std::set<std::string> { "/r/a", "/r/b" }));
    EXPECT_EQ(delta.getPaths(paths), 0u);

    // A hand-over adds to what the caller holds (a file that settled meanwhile) and drops nothing.
    CTimeThread::advanceForTest(PathDelta::kHandOverMs);
    delta.fileChanged({ "/r/c" });
    paths = { "/r/settled" };
    EXPECT_EQ(delta.getPaths(paths), 1u);
    EXPECT_EQ(paths, (std::set<std::string> { "/r/c", "/r/settled" }));
}

TEST(PathDelta, LostReportsMakeAFullScanDue)
{
    PathDelta delta("/r", nullptr, false);
    delta.fileChanged({ "/r/a" });
    delta.changesLost();
    // Reports after the loss and before the full scan add nothing: the scan covers them.
    delta.fileChanged({ "/r/b" });
    EXPECT_TRUE(delta.takeFullScanDue());
    EXPECT_FALSE(delta.takeFullScanDue());
    std::set<std::string> paths;
    EXPECT_EQ(delta.getPaths(paths), 0u);
    delta.fileChanged({ "/r/c" });
    EXPECT_EQ(delta.getPaths(paths), 1u);

    // A flood past the bound is dropped for a full scan too.
    std::set<std::string> flood;
    for (size_t i = 0; i <= PathDelta::kMaxWaitingPaths; ++i)
        flood.insert("/r/f" + std::to_string(i));
    delta.fileChanged(flood);
    EXPECT_TRUE(delta.takeFullScanDue());
    EXPECT_EQ(delta.getPaths(paths), 0u);
}

void writeFile(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// Collects what the watcher hands over until every path of expected was seen, or patience runs out.
class Watched {
public:
    explicit Watched(const std::string &root)
        : delta(root, nullptr)
    { }
    bool waitFor(
        const std::set<std::string> &expected, std::chrono::milliseconds patience = std::chrono::seconds(20))
    {
        const auto end = std::chrono::steady_clock::now() + patience;
        while (std::chrono::steady_clock::now() < end) {
            CTimeThread::updateTime();
            std::set<std::string> paths;
            delta.getPaths(paths);
            seen.insert(paths.begin(), paths.end());
            bool all = true;
            for (const std::string &path : expected)
                all = all && seen.count(path);
            if (all)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Waits a while and tells whether anything at all came.
    bool quiet()
    {
        seen.clear();
        waitFor({ "never" }, std::chrono::milliseconds(700));
        return seen.empty();
    }
    PathDelta delta;
    std::set<std::string> seen;
};

TEST(FileMonitor, OneWatchPerFolderAddedAsFoldersAppearAndNoLinkFollowed)
{
    TempDir dir;
    const std::string root = dir / "root";
    const std::string outside = dir / "outside";
    wchar_mkdir(root + "/sub", true);
    wchar_mkdir(root + "/.cs", false);
    wchar_mkdir(outside, false);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/lnk").c_str()), 0);

    Watched watched(root);
    ASSERT_TRUE(watched.delta.watching());
    EXPECT_EQ(watched.delta.monitor()->watchCount(), 2u); // the root and sub; not .cs, not the link

    writeFile(root + "/sub/a", "a");
    EXPECT_TRUE(watched.waitFor({ root + "/sub/a" }));

    // A folder tree made at once: its content is reported even when made before its watch.
    wchar_mkdir(root + "/n1/n2", true);
    writeFile(root + "/n1/n2/f", "f");
    EXPECT_TRUE(watched.waitFor({ root + "/n1", root + "/n1/n2/f" }));
    EXPECT_EQ(watched.delta.monitor()->watchCount(), 4u);
    writeFile(root + "/n1/n2/g", "g");
    EXPECT_TRUE(watched.waitFor({ root + "/n1/n2/g" }));

    // Nothing through the link, nothing in the engine's own folder.
    writeFile(outside + "/x", "x");
    writeFile(root + "/.cs/part", "p");
    EXPECT_TRUE(watched.quiet());

    // A folder moved away takes its watches along; what happens there is no longer reported.
    ASSERT_EQ(rename((root + "/n1").c_str(), (dir / "away").c_str()), 0);
    EXPECT_TRUE(watched.waitFor({ root + "/n1" }));
    EXPECT_EQ(watched.delta.monitor()->watchCount(), 2u);
    writeFile(dir / "away/n2/h", "h");
    EXPECT_TRUE(watched.quiet());

    // The root itself going is reported as the root.
    ASSERT_EQ(rename(root.c_str(), (dir / "root-gone").c_str()), 0);
    EXPECT_TRUE(watched.waitFor({ root }));
}

} // namespace

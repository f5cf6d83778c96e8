// Users, apps, the snapshot and the revision log, end to end through the exported functions
// against the file-sync fake. Another device's changes are made directly in the fake's trees.
#include <QJsonObject>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <fstream>

#include "sync/SyncFixture.h"

namespace {

using Strings = std::vector<std::string>;

const QString kDisk = QStringLiteral("disk");

void writeFile(const std::string &path, time_t mtime)
{
    std::ofstream(path) << "partial";
    const utimbuf times { mtime, mtime };
    utime(path.c_str(), &times);
}

bool exists(const std::string &path)
{
    struct stat st { };
    return stat(path.c_str(), &st) == 0;
}

// A log entry with every member well formed but the path and op a test chooses.
QJsonObject rawEntry(const QByteArray &path, const QString &op = QStringLiteral("0"))
{
    return QJsonObject { { "path", b64(path) }, { "op", op }, { "fh", b64(QByteArray(32, '\0')) },
        { "ft", "0" }, { "mt", "1700000000" }, { "rev_time", "1700000000" }, { "size", "0" } };
}

Strings patchPaths(const std::vector<CallbackLog::PatchEntry> &batch)
{
    Strings paths;
    for (const auto &entry : batch)
        paths.push_back(entry.path + (entry.deleted ? " deleted" : "") + (entry.dir ? " dir" : ""));
    return paths;
}

} // namespace

TEST_F(EngineSync, SnapshotThenRevisionsReachTheHostAndTheListing)
{
    fake.putFile(kUser, kDisk, "a.txt", "hello");
    fake.makeDirectory(kUser, kDisk, "docs");
    const quint32 latest = fake.putFile(kUser, kDisk, "docs/b.txt", "bb");
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    EXPECT_EQ(patchPaths(log.patches()[0]), (Strings { "a.txt", "docs dir", "docs/b.txt" }));
    EXPECT_EQ(ls("disk"), (Strings { "a.txt", "docs/", "docs/b.txt" }));
    EXPECT_EQ(log.empties(), std::vector<bool> { false });
    EXPECT_EQ(fake.counters(VLFakeFileSyncService::Resource::Snapshot).requests, 1);
    EXPECT_EQ(logRequests(), Strings { "revs/" + std::to_string(latest + 1) });

    // Another device changes the tree; pages of one entry follow each other until the log is read.
    fake.setLogPageSize(1);
    fake.putFile(kUser, kDisk, "a.txt", "hello again");
    fake.removeEntry(kUser, kDisk, "docs/b.txt");
    const quint32 last = fake.putFile(kUser, kDisk, "c.txt", "c");
    fake.clearRequests();
    log.clear();
    ASSERT_TRUE(update("disk"));
    Strings expectedRequests;
    for (quint32 n = latest + 1; n <= last + 1; ++n)
        expectedRequests.push_back("revs/" + std::to_string(n));
    EXPECT_EQ(logRequests(), expectedRequests);
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    const auto batch = log.patches()[0];
    EXPECT_EQ(patchPaths(batch), (Strings { "a.txt", "c.txt", "docs/b.txt deleted" }));
    EXPECT_EQ(batch[0].size, 11u);
    EXPECT_EQ(batch[0].third, batch[0].mtime);
    EXPECT_EQ(ls("disk"), (Strings { "a.txt", "c.txt", "docs/" }));

    // Reopened, the stored snapshot answers at once: no full snapshot, "not empty" during the init.
    ASSERT_EQ(vl_cs_app_clean(kUser, "disk"), 0);
    EXPECT_EQ(vl_cs_app_ls(kUser, "disk", false, nullptr, nullptr), VL_CS_ERROR_CODE_UNINIT_APP);
    fake.resetCounters();
    log.clear();
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    EXPECT_EQ(log.empties(), std::vector<bool> { false });
    EXPECT_EQ(ls("disk"), (Strings { "a.txt", "c.txt", "docs/" }));
    ASSERT_TRUE(update("disk"));
    EXPECT_EQ(fake.counters(VLFakeFileSyncService::Resource::Snapshot).requests, 0);
}

TEST_F(EngineSync, LogGapFallsBackToAFreshSnapshotAtOnce)
{
    fake.putFile(kUser, kDisk, "a.txt", "a");
    fake.putFile(kUser, kDisk, "b.txt", "b");
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));

    // The log drops what happened meanwhile, a deletion included.
    fake.putFile(kUser, kDisk, "c.txt", "c");
    fake.removeEntry(kUser, kDisk, "b.txt");
    fake.setLogHorizon(kUser, kDisk, fake.latestRevision(kUser, kDisk) + 1);
    fake.resetCounters();
    log.clear();
    ASSERT_TRUE(update("disk")); // waits 20 s at most, where the next base interval is 30 min
    EXPECT_EQ(fake.counters(VLFakeFileSyncService::Resource::Snapshot).requests, 1);
    EXPECT_EQ(ls("disk"), (Strings { "a.txt", "c.txt" }));
    ASSERT_TRUE(log.waitFor([&] { return !log.patches().empty(); }));
    const Strings noticed = patchPaths(log.patches().back());
    EXPECT_NE(std::find(noticed.begin(), noticed.end(), "b.txt deleted"), noticed.end());
    EXPECT_NE(std::find(noticed.begin(), noticed.end(), "c.txt"), noticed.end());
}

// An update asked while a log request is in flight is not lost: that request's answer was made
// before another device's change, so one more request follows it, from the revision after the
// highest that answer held, and the update's end is told once that one is read. Several updates
// meanwhile make one more request, not several.
TEST_F(EngineSync, AnUpdateAskedWhileTheLogIsInFlightAsksOnceMore)
{
    using Resource = VLFakeFileSyncService::Resource;
    const struct {
        const char *app;
        bool heldAnswerHoldsAChange; // else it is up to date
    } cases[] = { { "uptodate", false }, { "page", true } };
    ASSERT_EQ(login(), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.app);
        fake.putFile(kUser, c.app, "a.txt", "a");
        log.clear();
        ASSERT_EQ(openApp(c.app, VL_CS_NOTIFY_PATCH), 0);
        ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));

        Strings before { "a.txt" };
        if (c.heldAnswerHoldsAChange) {
            fake.putFile(kUser, c.app, "b.txt", "b");
            before.push_back("b.txt");
        }
        const quint32 asked = fake.latestRevision(kUser, c.app) + (c.heldAnswerHoldsAChange ? 0 : 1);
        VLFakeFileSyncService::Fault hold;
        hold.times = 1;
        hold.hold = true;
        fake.injectFault(Resource::RevisionLog, hold);
        fake.clearRequests();
        log.clear();
        ASSERT_EQ(vl_cs_app_update(kUser, c.app, &CallbackLog::onUpdateEnd, &log), 0);
        ASSERT_TRUE(log.waitFor([&] { return fake.heldAnswers(Resource::RevisionLog) == 1; }));
        // The answer is made; another device stores a file after it, and the host asks again
        // (twice) before that answer arrives.
        const quint32 stored = fake.putFile(kUser, c.app, "c.txt", "c");
        ASSERT_EQ(vl_cs_app_update(kUser, c.app, &CallbackLog::onUpdateEnd, &log), 0);
        ASSERT_EQ(vl_cs_app_update(kUser, c.app, &CallbackLog::onUpdateEnd, &log), 0);
        EXPECT_EQ(ls(c.app), Strings { "a.txt" });
        fake.releaseHeld(Resource::RevisionLog);

        ASSERT_TRUE(log.waitFor([&] { return log.updateEnds() == 1; }));
        Strings after = before;
        after.push_back("c.txt");
        EXPECT_EQ(ls(c.app), after) << "the update ended before the change was read";
        ASSERT_TRUE(log.waitFor([&] { return !log.patches().empty(); }));
        after.erase(after.begin());
        EXPECT_EQ(patchPaths(log.patches().back()), after);
        // One more request, from the revision after what the held answer held (nothing: the same
        // revision again), then the page after the change.
        EXPECT_EQ(logRequests(),
            (Strings { "revs/" + std::to_string(asked), "revs/" + std::to_string(stored),
                "revs/" + std::to_string(stored + 1) }));
    }
}

TEST_F(EngineSync, EachNotifyModeHearsAnotherDevicesChanges)
{
    const struct {
        const char *app;
        _VL_CS_NOTIFY_MODE mode;
        Strings changes; // path, mode, deleted, dir
        size_t patchBatches;
    } cases[] = {
        { "none", VL_CS_NOTIFY_NONE, {}, 0 },
        { "change", VL_CS_NOTIFY_CHANGE, { "d 1 dir", "d/f.txt 1", "g.txt 1 deleted" }, 0 },
        // Folders and deletions are told at once; a file after its bytes came into memory.
        { "pull", VL_CS_NOTIFY_AUTO_PULL, { "d 2 dir", "g.txt 2 deleted", "d/f.txt 2" }, 0 },
        { "patch", VL_CS_NOTIFY_PATCH, {}, 1 },
    };
    ASSERT_EQ(login(), 0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.app);
        log.clear();
        ASSERT_EQ(openApp(c.app, c.mode), 0);
        ASSERT_TRUE(log.waitFor([&] { return !log.empties().empty(); }));
        EXPECT_EQ(log.empties(), std::vector<bool> { true }); // no revision yet
        fake.makeDirectory(kUser, c.app, "d");
        fake.putFile(kUser, c.app, "d/f.txt", "f");
        fake.putFile(kUser, c.app, "g.txt", "g");
        fake.removeEntry(kUser, c.app, "g.txt"); // two entries of one path: heard once
        ASSERT_TRUE(update(c.app));
        ASSERT_TRUE(log.waitFor([&] {
            return log.changes().size() >= c.changes.size() && log.patches().size() >= c.patchBatches;
        }));
        Strings heard;
        for (const auto &change : log.changes())
            heard.push_back(change.path + " " + std::to_string(int(change.mode))
                + (change.deleted ? " deleted" : "") + (change.dir ? " dir" : ""));
        EXPECT_EQ(heard, c.changes);
        ASSERT_EQ(log.patches().size(), c.patchBatches);
        if (c.patchBatches) {
            EXPECT_EQ(patchPaths(log.patches()[0]), (Strings { "d dir", "d/f.txt", "g.txt deleted" }));
        }
        EXPECT_EQ(log.updateEnds(), 1);
    }
}

TEST_F(EngineSync, HostilePathsFromTheServiceAreLeftOut)
{
    const QByteArray hostile[]
        = { "../evil", "/abs", "a\\b", "a//b", "a/./b", "a/..", "", QByteArray("nul\0x", 5), "dir/" };
    for (const QByteArray &path : hostile)
        fake.appendRawRevision(kUser, kDisk, rawEntry(path), true);
    fake.putFile(kUser, kDisk, "snap.txt", "s");
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    EXPECT_EQ(patchPaths(log.patches()[0]), Strings { "snap.txt" });

    // In the log: hostile paths and an unknown operation among good entries.
    for (const QByteArray &path : hostile)
        fake.appendRawRevision(kUser, kDisk, rawEntry(path));
    fake.appendRawRevision(kUser, kDisk, rawEntry("odd.txt", QStringLiteral("5")));
    const quint32 last = fake.putFile(kUser, kDisk, "good.txt", "g");
    fake.clearRequests();
    log.clear();
    ASSERT_TRUE(update("disk"));
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    EXPECT_EQ(patchPaths(log.patches()[0]), Strings { "good.txt" });
    EXPECT_EQ(ls("disk"), (Strings { "good.txt", "snap.txt" }));
    // The cursor moved past the entries it left out: one page, then up to date.
    EXPECT_EQ(logRequests().back(), "revs/" + std::to_string(last + 1));
    EXPECT_LE(logRequests().size(), 2u);
}

TEST_F(EngineSync, AppInitCleansStalePartialsAndKeepsTheFirstAttributes)
{
    ASSERT_EQ(login(), 0);
    const std::string cache = rootOf("disk") + "/.cs";
    ASSERT_EQ(system(("mkdir -p '" + cache + "/sub'").c_str()), 0);
    const time_t now = time(nullptr);
    writeFile(cache + "/old", now - 11 * 60);
    writeFile(cache + "/fresh", now - 5 * 60);
    writeFile(cache + "/sub/old", now - 11 * 60);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    EXPECT_FALSE(exists(cache + "/old"));
    EXPECT_TRUE(exists(cache + "/fresh"));
    EXPECT_FALSE(exists(cache + "/sub"));
    EXPECT_TRUE(exists(cache));
    EXPECT_TRUE(exists((work / "work/disk")));
    ASSERT_TRUE(log.waitFor([&] { return !log.empties().empty(); }));

    // A second init changes nothing: the patch callback of the first still hears the change.
    const std::string otherRoot = work / "other-root";
    SAppAtrribute quiet = { otherRoot.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    ASSERT_EQ(vl_cs_app_init(kUser, "disk", &quiet), 0);
    fake.putFile(kUser, kDisk, "x.txt", "x");
    ASSERT_TRUE(update("disk"));
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    EXPECT_FALSE(exists(otherRoot));

    // App names become folders: one that would leave the work folder opens nothing.
    EXPECT_EQ(openApp("..", VL_CS_NOTIFY_NONE), 0);
    EXPECT_EQ(vl_cs_app_ls(kUser, "..", false, nullptr, nullptr), VL_CS_ERROR_CODE_UNINIT_APP);
}

TEST_F(EngineSync, SigningInAsAnotherUserDropsTheOldUsersApps)
{
    fake.putFile(kOtherUser, kDisk, "theirs.txt", "t");
    ASSERT_EQ(login(kUser), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return !log.empties().empty(); }));
    ASSERT_EQ(login(kOtherUser), 0);
    EXPECT_EQ(vl_cs_app_ls(kUser, "disk", false, nullptr, nullptr), VL_CS_ERROR_CODE_UNINIT_APP);
    EXPECT_EQ(vl_cs_app_ls(kOtherUser, "disk", false, nullptr, nullptr), VL_CS_ERROR_CODE_UNINIT_APP);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH, kOtherUser), 0);
    ASSERT_TRUE(update("disk", kOtherUser));
    EXPECT_EQ(ls("disk", kOtherUser), Strings { "theirs.txt" });
    EXPECT_EQ(fake.tokens(kOtherUser).size(), 1);
    // Calls naming the old user are refused by the new one.
    EXPECT_EQ(vl_cs_app_update(kUser, "disk", nullptr, nullptr), VL_CS_ERROR_CODE_INVALID_ARG);
}

// The local folder sync's records in the scheduler and the sync deletion applied to the folder,
// without the service: which record a queue keeps for a path, and what a deletion from the
// service does to the local file in each state.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LocalAppTest.h"
#include "Scan/ScanSystem.h"
#include "Snapshot/CSnapshot.h"
#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Task/TaskNode.h"
#include "Utils/utils.h"

namespace {

class SyncTasks : public LocalAppTest {
protected:
    void SetUp() override
    {
        LocalAppTest::SetUp();
        manager->Init();
        app->SetLocalSync(true);
    }
    void TearDown() override { manager->Clean(VL_CS_ERROR_CODE_STOPPED, true); }

    TaskNode *record(uint32_t op, const std::string &path, uint32_t revision,
        const std::string &content = "x", bool folder = false)
    {
        FileBasicMeta meta;
        meta.size = content.size();
        meta.mtime = 1000;
        meta.flags = folder ? FileBasicMeta::Directory : FileBasicMeta::RegularFile;
        const std::string fh = fhOf(content);
        return new TaskNode(
            app.get(), op, path, meta, reinterpret_cast<const unsigned char *>(fh.data()), revision);
    }
    void entry(const std::string &path, uint32_t state, uint32_t revision, const std::string &content = "x",
        bool folder = false)
    {
        SnapshotNode node;
        node.state = state;
        node.revision = revision;
        node.meta.size = content.size();
        node.meta.flags = folder ? FileBasicMeta::Directory : FileBasicMeta::RegularFile;
        const std::string fh = fhOf(content);
        memcpy(node.hash, fh.data(), kHashSize);
        app->Snapshot()->AddLocal(path, node);
        app->Snapshot()->AddServ(path, node);
    }
    const TaskNode *queued(const std::string &path, bool pull)
    {
        const ITask *task = pull ? manager->FindPull("disk/" + path) : manager->FindPush("disk/" + path);
        return task ? task->Node() : nullptr;
    }
    // Runs the scheduler until the path has no task left (each deletion finishes in one run).
    void drain()
    {
        for (int i = 0; i < 10 && !manager->Empty(); ++i)
            manager->RunTask();
    }

    CTaskManager *manager = CTaskManager::GetInstance();
    const uint32_t inStep = SnapshotNode::InStep | SnapshotNode::Present;
};

} // namespace

TEST_F(SyncTasks, AQueuedPathIsReplacedOnlyByNewerWork)
{
    struct Case {
        const char *name;
        uint32_t firstOp;
        uint32_t firstRev;
        const char *firstContent;
        uint32_t secondOp;
        uint32_t secondRev;
        const char *secondContent;
        bool front;
        bool secondKept;
    };
    const Case cases[] = {
        { "upload, same content again", TaskNode::PushAdd, 1, "a", TaskNode::PushAdd, 1, "a", false, false },
        { "upload, new content", TaskNode::PushAdd, 1, "a", TaskNode::PushModify, 1, "b", false, true },
        { "upload, then another operation", TaskNode::PushAdd, 1, "a", TaskNode::PushModify, 1, "a", false,
            true },
        { "upload, then a higher revision", TaskNode::PushAdd, 1, "a", TaskNode::PushAdd, 2, "a", false,
            true },
        { "download, same revision", TaskNode::PullAdd, 3, "a", TaskNode::PullModify, 3, "b", false, false },
        { "download, higher revision", TaskNode::PullAdd, 3, "a", TaskNode::PullModify, 4, "b", false, true },
        { "download at the front, lower revision", TaskNode::PullAdd, 3, "a", TaskNode::PullAdd, 2, "b", true,
            false },
        { "upload at the front, same content", TaskNode::PushAdd, 1, "a", TaskNode::PushAdd, 2, "a", true,
            false },
        { "upload at the front, new content", TaskNode::PushAdd, 1, "a", TaskNode::PushAdd, 1, "b", true,
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        manager->Init();
        const bool pull = c.firstOp >= TaskNode::PullAdd;
        ASSERT_TRUE(manager->ReplaceAndPushBack(record(c.firstOp, "f", c.firstRev, c.firstContent)));
        const bool kept = c.front
            ? manager->ReplaceAndPushFront(record(c.secondOp, "f", c.secondRev, c.secondContent))
            : manager->ReplaceAndPushBack(record(c.secondOp, "f", c.secondRev, c.secondContent));
        EXPECT_EQ(kept, c.secondKept);
        const TaskNode *now = queued("f", pull);
        ASSERT_NE(now, nullptr);
        const bool second = c.secondKept;
        EXPECT_EQ(now->_op, second ? c.secondOp : c.firstOp);
        EXPECT_EQ(now->_info.revision, second ? c.secondRev : c.firstRev);
        EXPECT_EQ(pull ? manager->PullCount() : manager->PushCount(), 1u);
        manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    }
}

TEST_F(SyncTasks, ADeletionOnTheServiceNeedsAPathInStep)
{
    // Never in step (another device's file this one never had, or a file never sent): no
    // deletion goes to the service.
    EXPECT_FALSE(manager->ReplaceAndPushBack(record(TaskNode::PushDelete, "never", 1)));
    EXPECT_FALSE(manager->ReplaceAndPushFront(record(TaskNode::PushDelete, "never", 1)));
    entry("synced", inStep, 4);
    EXPECT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PushDelete, "synced", 4)));
    EXPECT_NE(queued("synced", false), nullptr);

    // A deletion at the front of a path no longer in step also ends the queued upload of it.
    entry("sent", SnapshotNode::Present, 2);
    ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PushAdd, "sent", 2)));
    EXPECT_FALSE(manager->ReplaceAndPushFront(record(TaskNode::PushDelete, "sent", 2)));
    EXPECT_EQ(queued("sent", false), nullptr);
}

TEST_F(SyncTasks, ADeletionFromTheServiceRemovesOnlyWhatWasInStep)
{
    struct Case {
        const char *name;
        const char *local; // content of the local file, or none
        int entryState; // -1: no local entry
        bool folder;
        bool removed; // the local file is gone afterwards
        bool sentAgain; // an upload of it is queued
    };
    const Case cases[] = {
        { "unchanged since in step", "old", int(SnapshotNode::InStep | SnapshotNode::Present), false, true,
            false },
        { "changed here since", "mine", int(SnapshotNode::InStep | SnapshotNode::Present), false, false,
            true },
        { "never known to the local map", "new", -1, false, false, true },
        { "already gone", nullptr, int(SnapshotNode::InStep | SnapshotNode::Present), false, true, false },
        { "empty folder", "", int(SnapshotNode::InStep | SnapshotNode::Present), true, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("p") + std::to_string(&c - cases);
        const std::string full = root + "/" + path;
        if (c.folder) {
            ASSERT_EQ(mkdir(full.c_str(), 0755), 0);
        } else if (c.local) {
            ASSERT_TRUE(writeFile(full, c.local));
        }
        if (c.entryState >= 0)
            entry(path, uint32_t(c.entryState), 5, "old", c.folder);
        ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullDelete, path, 6, "old", c.folder)));
        manager->RunTask();
        struct stat st { };
        EXPECT_EQ(lstat(full.c_str(), &st) != 0, c.removed);
        if (c.local && !c.removed) {
            EXPECT_EQ(readFile(full), c.local);
        }
        EXPECT_EQ(queued(path, false) != nullptr, c.sentAgain);
        const SnapshotNode *local = app->Snapshot()->Find(path);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->revision, 6u);
        EXPECT_FALSE(local->state & SnapshotNode::Present);
    }
}

// A run read the service's deletion of a file in step and saved it, then stopped before the
// file here was removed. The next run finds no entry for the path in the service's map and the
// file in step in the local map: the deletion it makes from that goes through, and a second one
// finds nothing left to do.
TEST_F(SyncTasks, ADeletionSavedBeforeItWasAppliedIsAppliedByTheNextRun)
{
    ASSERT_TRUE(writeFile(root + "/f", "old"));
    entry("f", inStep, 5, "old");
    SnapshotNode deleted = *app->Snapshot()->FindSerSnapshot("f");
    deleted.state = 0;
    deleted.revision = 6;
    app->Snapshot()->AddServ("f", deleted);
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    app.reset();
    SetUp();
    ASSERT_EQ(app->Snapshot()->FindSerSnapshot("f"), nullptr);

    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run == 0 ? "the deletion" : "once more");
        TaskNode *task = app->Snapshot()->CompareNode("f");
        if (run == 1 && !task)
            break;
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(task->_op, TaskNode::PullDelete);
        ASSERT_TRUE(manager->ReplaceAndPushBack(task));
        drain();
        struct stat st { };
        EXPECT_NE(lstat((root + "/f").c_str(), &st), 0);
        const SnapshotNode *local = app->Snapshot()->Find("f");
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(local->state & inStep, uint32_t(SnapshotNode::InStep));
    }
}

TEST_F(SyncTasks, ADeletionFromTheServiceNeverReachesThroughALinkOrAMissingRoot)
{
    const std::string outside = dir / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(outside + "/f", "old"));
    ASSERT_EQ(symlink(outside.c_str(), (root + "/link").c_str()), 0);
    entry("link/f", inStep, 5, "old");
    ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullDelete, "link/f", 6, "old")));
    manager->RunTask();
    EXPECT_EQ(readFile(outside + "/f"), "old");

    // The root gone: the deletion waits, and nothing is created.
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    ASSERT_TRUE(writeFile(root + "/g", "old"));
    entry("g", inStep, 5, "old");
    const std::string away = dir / "away";
    ASSERT_EQ(rename(root.c_str(), away.c_str()), 0);
    ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullDelete, "g", 6, "old")));
    manager->RunTask();
    struct stat st { };
    EXPECT_NE(stat(root.c_str(), &st), 0);
    EXPECT_TRUE(manager->FindPull("disk/g")->IsPaused());
    ASSERT_EQ(rename(away.c_str(), root.c_str()), 0);
}

TEST_F(SyncTasks, AFolderMadeAnewInTheRootsPlaceIsNotTheSyncedFolder)
{
    // Nothing in step yet: the root gets its marker at once.
    {
        ScanSystem first(app.get());
        EXPECT_TRUE(first.RootPresent());
        EXPECT_TRUE(ScanSystem::hasMarker(root));
    }
    // The marker stays when the app opens again, however old it is.
    entry("a", inStep, 1);
    const std::string marker = root + "/" + ScanSystem::kRootMarker;
    const timespec old[2] = { { time(nullptr) - 7200, 0 }, { time(nullptr) - 7200, 0 } };
    ASSERT_EQ(utimensat(AT_FDCWD, marker.c_str(), old, 0), 0);
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    app.reset();
    SetUp();
    EXPECT_TRUE(ScanSystem::hasMarker(root));

    // An empty folder in the root's place while the local map holds files in step: sync holds.
    entry("a", inStep, 1);
    std::filesystem::remove_all(root);
    ASSERT_EQ(mkdir(root.c_str(), 0755), 0);
    ScanSystem scanner(app.get());
    EXPECT_FALSE(scanner.RootPresent());
    EXPECT_FALSE(ScanSystem::hasMarker(root));
    ScanSystem::TaskList tasks;
    EXPECT_EQ(scanner.scan(app->Snapshot()->LocalMap(), tasks), -1);
    EXPECT_TRUE(tasks.empty());
}

TEST_F(SyncTasks, ADownloadsRevisionIsInTransferFromItsQueueingUntilItGoes)
{
    CSnapshot &snapshot = *app->Snapshot();
    struct Case {
        const char *name;
        std::function<void()> act;
        std::vector<uint32_t> inTransfer;
        std::vector<uint32_t> notInTransfer;
    };
    const Case cases[] = {
        { "a download queued at the back",
            [&] { ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullAdd, "a", 5))); }, { 5 }, {} },
        { "replaced by a newer revision",
            [&] { ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullModify, "a", 6))); }, { 6 },
            { 5 } },
        { "an older revision dropped",
            [&] { ASSERT_FALSE(manager->ReplaceAndPushFront(record(TaskNode::PullAdd, "a", 4))); }, { 6 },
            { 4 } },
        // An upload carries the revision it was based on, which is no download.
        { "an upload of another path based on the same revision",
            [&] { ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PushModify, "b", 6, "b2"))); },
            { 6 }, {} },
        { "the upload gone", [&] { EXPECT_EQ(manager->CancelTasks("disk/b", false, false), 1); }, { 6 }, {} },
        // The entry facts a download reads change its record's revision: what entered leaves.
        { "the record's revision changed, then the download cancelled",
            [&] {
                manager->FindPull("disk/a")->Node()->_info.revision = 9;
                EXPECT_EQ(manager->CancelTasks("disk/a", false, false), 1);
            },
            {}, { 6, 9 } },
        { "two downloads entered with one revision, one of them gone",
            [&] {
                ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullAdd, "c", 7)));
                ASSERT_TRUE(manager->ReplaceAndPushBack(record(TaskNode::PullDelete, "d", 7)));
                EXPECT_EQ(manager->CancelTasks("disk/c", false, false), 1);
            },
            { 7 }, {} },
        { "every task ended", [&] { manager->Clean(VL_CS_ERROR_CODE_STOPPED, true); }, {}, { 7 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        for (uint32_t revision : c.inTransfer)
            EXPECT_TRUE(snapshot.InTransfer(revision)) << revision;
        for (uint32_t revision : c.notInTransfer)
            EXPECT_FALSE(snapshot.InTransfer(revision)) << revision;
    }
}

TEST_F(SyncTasks, TheComparisonMakesNoSecondDownloadOfARevisionInTransfer)
{
    CSnapshot &snapshot = *app->Snapshot();
    SnapshotNode server;
    server.state = SnapshotNode::Present;
    server.revision = 5;
    server.meta.flags = FileBasicMeta::RegularFile;
    snapshot.AddServ("a", server);
    std::unique_ptr<TaskNode> first(snapshot.CompareNode("a"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(manager->ReplaceAndPushBack(first.release()));
    EXPECT_EQ(snapshot.CompareNode("a"), nullptr);

    // A newer revision on the service is a download of its own.
    server.revision = 6;
    snapshot.AddServ("a", server);
    std::unique_ptr<TaskNode> newer(snapshot.CompareNode("a"));
    ASSERT_NE(newer, nullptr);
    EXPECT_EQ(newer->_op, TaskNode::PullAdd);
    EXPECT_EQ(newer->_info.revision, 6u);
    ASSERT_TRUE(manager->ReplaceAndPushBack(newer.release()));
    EXPECT_EQ(snapshot.CompareNode("a"), nullptr);

    // Once the download has gone without bringing the file, the comparison asks for it again.
    manager->Clean(VL_CS_ERROR_CODE_STOPPED, true);
    std::unique_ptr<TaskNode> again(snapshot.CompareNode("a"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->_info.revision, 6u);
}

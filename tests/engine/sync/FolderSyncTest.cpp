// Local folder sync end to end against the fake over loopback: the local tree and the service's
// tree of the app are compared as a user would (the same paths, folders as folders, files with the
// same content), after changes on either side; two devices are two copies of the folder sync tool
// on two folders.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sync/FolderSyncFixture.h"

// One run of the engine goes through several stages, each starting from the state the one before
// left. Equal trees are never enough on their own, because they would also be equal if both sides
// had lost a file, so each wait also names a path that must be present or gone.
TEST_F(FolderSync, TheFolderAndTheServiceConvergeBothWays)
{
    const std::string root = openDisk();
    ASSERT_TRUE(writeFile(root + "/up/nested/a.txt", "A"));
    fake.putFile(kUser, "disk", "down.txt", "D");
    fake.makeDirectory(kUser, "disk", "dd");
    fake.putFile(kUser, "disk", "dd/x", "X");

    // Both sides already hold different files when sync starts, so the first pass has to merge two
    // trees rather than follow single changes.
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    // A nested folder goes up; the service's files come down.
    EXPECT_TRUE(log.waitFor([&] {
        return converged(root) && localTree(root).count("dd/x")
            && serviceTree(fake, kUser, "disk").count("up/nested/a.txt");
    })) << "local "
        << localTree(root).size() << " service " << serviceTree(fake, kUser, "disk").size();

    // Another device changes one file and deletes another.
    fake.putFile(kUser, "disk", "down.txt", "D2");
    fake.removeEntry(kUser, "disk", "dd/x");
    // The snapshot is tested with count() before at(), since at() throws on a missing path and the
    // file may be absent in the middle of an update.
    EXPECT_TRUE(log.waitFor([&] {
        const Tree local = localTree(root);
        return converged(root) && !local.count("dd/x") && local.count("down.txt")
            && local.at("down.txt") == hexOf("D2");
    }));

    // A local deletion reaches the service.
    ASSERT_EQ(unlink((root + "/up/nested/a.txt").c_str()), 0);
    // Had sync fetched the file again instead of passing the deletion on, the trees would be equal
    // too; the check on the service's tree tells the two outcomes apart.
    EXPECT_TRUE(log.waitFor(
        [&] { return converged(root) && !serviceTree(fake, kUser, "disk").count("up/nested/a.txt"); }));

    // An edit on both sides: the service's version at the path, the local one beside it.
    ASSERT_TRUE(writeFile(root + "/both.txt", "first"));
    // Both sides must hold "first" before sync stops, so that the two edits below start from a
    // common version.
    ASSERT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("both.txt"); }));
    // With sync stopped, neither edit can be carried over before the other is made; otherwise this
    // could turn into two plain changes in a row.
    ASSERT_EQ(vlcs_app_stop_sync(kUser, "disk"), 0);
    fake.putFile(kUser, "disk", "both.txt", "theirs");
    ASSERT_TRUE(writeFile(root + "/both.txt", "mine"));
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    // The copy is recognised by its name and by the hash of "mine", and one match is enough. As
    // converged() compares whole trees, the copy must have reached the service as well.
    EXPECT_TRUE(log.waitFor([&] {
        const Tree local = localTree(root);
        bool mineBeside = false;
        for (const auto &entry : local)
            mineBeside
                |= entry.first.find("conflicted copy") != std::string::npos && entry.second == hexOf("mine");
        return converged(root) && local.count("both.txt") && local.at("both.txt") == hexOf("theirs")
            && mineBeside;
    })) << "local "
        << localTree(root).size();
}

TEST_F(FolderSync, TwoDevicesOnTwoFoldersConverge)
{
    const std::string a = work / "a";
    const std::string b = work / "b";
    std::filesystem::create_directories(a);
    std::filesystem::create_directories(b);
    ASSERT_TRUE(writeFile(a + "/from-a/one.txt", "one"));
    ASSERT_TRUE(writeFile(b + "/from-b.txt", "two"));
    const std::string service = fake.baseUrl().toStdString();
    // The tools start after both folders are filled, and their destructors terminate them even
    // when an ASSERT leaves the test early.
    SyncTool first(service, a);
    SyncTool second(service, b);
    // Both folders are compared with one snapshot of the service's tree, so a true result means
    // that all three are equal.
    const auto same = [&] {
        const Tree service = serviceTree(fake, kUser, "disk");
        return localTree(a) == service && localTree(b) == service;
    };
    EXPECT_TRUE(log.waitFor(
        [&] { return same() && localTree(b).count("from-a/one.txt") && localTree(a).count("from-b.txt"); }));

    ASSERT_TRUE(writeFile(b + "/from-a/one.txt", "changed on b"));
    // Indexing the temporary map yields an empty string for a missing path, which equals no hash,
    // so the wait simply goes on.
    EXPECT_TRUE(
        log.waitFor([&] { return same() && localTree(a)["from-a/one.txt"] == hexOf("changed on b"); }));

    // The file deleted on a came from b, so the deletion has to travel back to the device that
    // made the file.
    ASSERT_EQ(unlink((a + "/from-b.txt").c_str()), 0);
    EXPECT_TRUE(log.waitFor([&] { return same() && !localTree(b).count("from-b.txt"); }));
}

TEST_F(FolderSync, ARootAwayIsNeverEverythingDeletedAndSyncResumesOnceItIsBack)
{
    const std::string root = openDisk();
    ASSERT_TRUE(writeFile(root + "/a.txt", "a"));
    ASSERT_TRUE(writeFile(root + "/d/b.txt", "b"));
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    ASSERT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("d/b.txt"); }));
    const quint32 before = fake.latestRevision(kUser, "disk");
    // Counts deletions in the revision history rather than looking at the tree, so a file deleted
    // and then put back would still show.
    const auto deletions = [&] {
        int count = 0;
        for (const VLFakeFileSyncRevision &revision : fake.revisions(kUser, "disk"))
            count += revision.op == VLFakeFileSyncRevision::Deleted;
        return count;
    };

    struct Step {
        const char *name;
        std::function<void()> act;
    };
    const std::string away = work / "away";
    // The steps build on each other and must stay in this order: the root has to be moved away
    // before an empty folder can take its place, and that folder is what the last step removes.
    const Step steps[] = {
        { "renamed away", [&] { std::filesystem::rename(root, away); } },
        { "an empty folder in its place", [&] { std::filesystem::create_directories(root); } },
        { "the empty folder removed", [&] { std::filesystem::remove_all(root); } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        // That nothing is deleted can't be waited for as an event, so sync gets several log cycles
        // in which it could go wrong before the checks.
        EXPECT_TRUE(letSyncRun());
        EXPECT_EQ(deletions(), 0);
        EXPECT_TRUE(serviceTree(fake, kUser, "disk").count("d/b.txt"));
    }

    // Back: nothing is sent again, and new work goes on.
    std::filesystem::rename(away, root);
    ASSERT_TRUE(writeFile(root + "/c.txt", "c"));
    EXPECT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("c.txt"); }));
    EXPECT_EQ(deletions(), 0);
    // Only c.txt may add a revision: if before was 2, the latest is now 3. Sending a.txt or
    // d/b.txt again would push it higher.
    EXPECT_EQ(fake.latestRevision(kUser, "disk"), before + 1);
}

TEST_F(FolderSync, AFileDeletedDuringItsUploadIsNotLeftOnTheService)
{
    const std::string root = openDisk();
    VLFakeFileSyncService::Fault slow;
    slow.delayMs = 1500;
    // Set before sync starts, so the delay is in place for the first commit and leaves 1.5 s in
    // which to delete the file.
    fake.injectFault(VLFakeFileSyncService::Resource::RevisionCommit, slow);
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    ASSERT_TRUE(writeFile(root + "/short-lived.txt", std::string(100000, 's')));
    // Deleted while its upload waits for the commit.
    ASSERT_TRUE(log.waitFor(
        [&] { return fake.counters(VLFakeFileSyncService::Resource::RevisionCommit).requests > 0; }));
    ASSERT_EQ(unlink((root + "/short-lived.txt").c_str()), 0);
    // Before the commit lands, both trees can already be equal without the file. Requiring a
    // revision above 0 rules out that early match: the upload must have been recorded and then
    // undone.
    EXPECT_TRUE(log.waitFor([&] {
        return fake.latestRevision(kUser, "disk") > 0 && converged(root)
            && !serviceTree(fake, kUser, "disk").count("short-lived.txt");
    }));
}

TEST_F(FolderSync, ContentAlreadyInTheFolderComesDownWithoutBeingFetched)
{
    const std::string root = openDisk();
    std::string content;
    // The numbers run 0, 7919, 15838 and so on up to 316752081, which fits an int, and make about
    // 386,000 bytes in which no number occurs twice.
    for (int i = 0; i < 40000; ++i)
        content += std::to_string(i * 7919) + ",";
    ASSERT_TRUE(writeFile(root + "/orig.txt", content));
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    ASSERT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("orig.txt"); }));

    // Another device puts the same content under another name: the copy is made here.
    fake.resetCounters();
    // Put after the counters are reset, so that the requests counted below belong to this file and
    // not to the first sync.
    fake.putFile(kUser, "disk", "copies/again.txt", QByteArray::fromStdString(content));
    EXPECT_TRUE(log.waitFor([&] { return converged(root) && localTree(root).count("copies/again.txt"); }));
    EXPECT_EQ(localTree(root)["copies/again.txt"], hexOf(content));
    // With neither resource asked for, the bytes can only have come from orig.txt in the folder.
    EXPECT_EQ(fake.counters(VLFakeFileSyncService::Resource::SegmentDownload).requests, 0);
    EXPECT_EQ(fake.counters(VLFakeFileSyncService::Resource::ContentMeta).requests, 0);
}

// Whatever comes down into the folder is the user's alone, under any mask: the root the engine
// makes, the folders (fetched on the way to a file, or empty on the service) and the files,
// fetched or copied from content already here.
TEST_F(FolderSync, WhatComesDownIsPrivateToTheUser)
{
    // Under this mask, default creation would give files 0644 and folders 0755, so the modes below
    // appear only if they are set on purpose. The mask belongs to the whole process, engine
    // included, and is set before openDisk() because the root is checked too.
    const mode_t mask = umask(022);
    const std::string root = openDisk();
    ASSERT_TRUE(writeFile(root + "/local.txt", "same content"));
    fake.putFile(kUser, "disk", "down.txt", "D");
    fake.putFile(kUser, "disk", "dd/sub/x", "X");
    fake.makeDirectory(kUser, "disk", "empty");
    // Same content as local.txt, which makes this the copied case, while down.txt and dd/sub/x
    // have content not found locally.
    fake.putFile(kUser, "disk", "copied/again.txt", "same content");
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    EXPECT_TRUE(log.waitFor([&] { return converged(root) && localTree(root).count("copied/again.txt"); }));
    umask(mask);
    // local.txt is left out: the test wrote it itself, so its mode says nothing about sync.
    const struct {
        const char *path;
        mode_t mode;
    } cases[] = {
        { "", 0700 },
        { "down.txt", 0600 },
        { "dd", 0700 },
        { "dd/sub", 0700 },
        { "dd/sub/x", 0600 },
        { "empty", 0700 },
        { "copied", 0700 },
        { "copied/again.txt", 0600 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        struct stat st { };
        ASSERT_EQ(lstat((root + "/" + c.path).c_str(), &st), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so 0100600 becomes
        // 0600 and any extra bit fails.
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
}

TEST_F(FolderSync, TheSyncCommandsRefuseWhatTheyCannotServe)
{
    // Before sign-in every app command is refused; the proxy needs only a started engine.
    EXPECT_EQ(vlcs_app_start_sync(kUser, "disk"), VL_CS_ERROR_CODE_NOT_LOGIN);
    EXPECT_EQ(vlcs_set_proxy(0, "", 0, "", ""), 0);
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_NONE), 0);
    ASSERT_EQ(openApp("auto", VL_CS_NOTIFY_AUTO_PULL), 0);
    struct Case {
        const char *name;
        std::function<int()> call;
        int expected;
    };
    // The cases run in order on one engine, and later ones rely on earlier ones: "start again"
    // needs "start", and "at rest, sync stopped" needs "stop". There the 0 means "not at rest"
    // rather than success. The refused interval of 3000000 s is 3,000,000,000 ms, beyond the
    // 2,147,483,647 a signed 32-bit int can hold.
    const Case cases[] = {
        { "start, app not open", [&] { return vlcs_app_start_sync(kUser, "none"); },
            VL_CS_ERROR_CODE_UNINIT_APP },
        { "start, another user", [&] { return vlcs_app_start_sync(kOtherUser, "disk"); },
            VL_CS_ERROR_CODE_INVALID_ARG },
        { "start, automatic download mode", [&] { return vlcs_app_start_sync(kUser, "auto"); },
            VL_CS_ERROR_CODE_SYNC_MODE },
        { "start", [&] { return vlcs_app_start_sync(kUser, "disk", false); }, 0 },
        { "start again", [&] { return vlcs_app_start_sync(kUser, "disk"); }, 0 },
        { "set sync", [&] { return vlcs_app_set_sync(kUser, "disk"); }, 0 },
        { "log interval of 0 s", [&] { return vlcs_app_rev_interval(kUser, "disk", 0); },
            VL_CS_ERROR_CODE_INVALID_ARG },
        { "log interval past the clock", [&] { return vlcs_app_rev_interval(kUser, "disk", 3000000); },
            VL_CS_ERROR_CODE_INVALID_ARG },
        { "log interval", [&] { return vlcs_app_rev_interval(kUser, "disk", 5); }, 0 },
        { "stop", [&] { return vlcs_app_stop_sync(kUser, "disk"); }, 0 },
        { "at rest, sync stopped", [&] { return vlcs_app_sync_at_rest(kUser, "disk"); }, 0 },
        { "at rest, app not open", [&] { return vlcs_app_sync_at_rest(kUser, "none"); },
            VL_CS_ERROR_CODE_UNINIT_APP },
        { "stop, app not open", [&] { return vlcs_app_stop_sync(kUser, "none"); },
            VL_CS_ERROR_CODE_UNINIT_APP },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(), c.expected);
    }
}

// Folder sync against what a local file system does under it: a root whose file system is
// unmounted while sync runs, a folder that folds case, a file rewritten while it goes up. The
// mounting cases need root and the right to mount; without them they are skipped with a message.
#include <sys/mount.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sync/FolderSyncFixture.h"

namespace {

// Unmounts its path when it goes, unless that was done already.
struct MountGuard {
    std::string path;
    bool mounted = false;
    ~MountGuard()
    {
        if (mounted)
            umount2(path.c_str(), MNT_DETACH);
    }
};

std::vector<std::string> conflictedCopies(const Tree &tree)
{
    std::vector<std::string> copies;
    for (const auto &entry : tree)
        if (entry.first.find("conflicted copy") != std::string::npos)
            copies.push_back(entry.first);
    return copies;
}

class FolderSyncFileSystem : public FolderSync {
protected:
    // The raw SHA-256 of bytes, as a revision names its content.
    static std::string digest(const std::string &bytes)
    {
        return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
            .toStdString();
    }
    // The revisions of "disk" that gave path a content, oldest first.
    std::vector<VLFakeFileSyncRevision> contentRevisions(const QString &path) const
    {
        std::vector<VLFakeFileSyncRevision> found;
        for (const VLFakeFileSyncRevision &revision : fake.revisions(kUser, "disk"))
            if (revision.path == path && revision.op != VLFakeFileSyncRevision::Deleted)
                found.push_back(revision);
        return found;
    }
    int deletions() const
    {
        int count = 0;
        for (const VLFakeFileSyncRevision &revision : fake.revisions(kUser, "disk"))
            count += revision.op == VLFakeFileSyncRevision::Deleted;
        return count;
    }

    // Mounts a fresh vfat image of 16 MiB on the app's root; false (with why) when this machine
    // cannot.
    bool mountVfat(MountGuard &guard, std::string &why)
    {
        if (geteuid() != 0) {
            why = "a loop mount needs root";
            return false;
        }
        if (std::system("command -v mkfs.vfat >/dev/null 2>&1") != 0) {
            why = "mkfs.vfat is missing (package dosfstools)";
            return false;
        }
        const std::string image = work / "vfat.img";
        const std::string root = rootOf("disk");
        std::filesystem::create_directories(root);
        if (std::system(("timeout 30 truncate -s 16M '" + image + "' && timeout 30 mkfs.vfat '" + image
                + "' >/dev/null 2>&1")
                            .c_str())
            != 0) {
            why = "mkfs.vfat failed";
            return false;
        }
        if (std::system(
                ("timeout 30 mount -o loop,uid=0,gid=0 '" + image + "' '" + root + "' 2>/dev/null").c_str())
            != 0) {
            why = "this machine cannot loop-mount a vfat image";
            return false;
        }
        guard.path = root;
        guard.mounted = true;
        return true;
    }
};

} // namespace

// The root is a bind mount, unmounted while sync runs: the mount point left behind is another
// folder, so nothing is taken for deleted; mounted again, sync resumes and sends only what is new.
TEST_F(FolderSyncFileSystem, AnUnmountedRootDeletesNothingAndSyncResumesOnceItIsBack)
{
    const std::string source = work / "source";
    const std::string root = rootOf("disk");
    std::filesystem::create_directories(source + "/d");
    std::filesystem::create_directories(root);
    ASSERT_TRUE(writeFile(source + "/a.txt", "a"));
    ASSERT_TRUE(writeFile(source + "/d/b.txt", "b"));
    MountGuard guard { root };
    if (geteuid() != 0 || mount(source.c_str(), root.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "a bind mount needs root and the right to mount";
    guard.mounted = true;

    openDisk();
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    ASSERT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("d/b.txt"); }));
    const quint32 before = fake.latestRevision(kUser, "disk");

    ASSERT_EQ(umount2(root.c_str(), MNT_DETACH), 0);
    guard.mounted = false;
    // The watcher sees the root go; a changed-path scan, a comparison after a log cycle and a
    // retry all have their turn.
    EXPECT_TRUE(letSyncRun());
    EXPECT_EQ(deletions(), 0);
    EXPECT_EQ(fake.latestRevision(kUser, "disk"), before);
    EXPECT_TRUE(localTree(root).empty()) << "nothing is pulled into the bare mount point";

    ASSERT_EQ(mount(source.c_str(), root.c_str(), nullptr, MS_BIND, nullptr), 0);
    guard.mounted = true;
    ASSERT_TRUE(writeFile(root + "/c.txt", "c"));
    EXPECT_TRUE(
        log.waitFor([&] { return converged(root) && serviceTree(fake, kUser, "disk").count("c.txt"); }));
    EXPECT_EQ(deletions(), 0);
    EXPECT_EQ(fake.latestRevision(kUser, "disk"), before + 1) << "only the new file went up";
    ASSERT_EQ(vlcs_app_stop_sync(kUser, "disk"), 0);
}

// On a folder that folds case, two names of the service that differ only in case cannot both be
// themselves: the second comes down under a conflicted-copy name, never over the first; the same
// for a name the service gets from another device that matches a local file up to case.
TEST_F(FolderSyncFileSystem, OnAFolderThatFoldsCaseNothingLandsOnAnotherName)
{
    MountGuard guard;
    std::string why;
    if (!mountVfat(guard, why))
        GTEST_SKIP() << why;
    const std::string root = rootOf("disk");
    fake.putFile(kUser, "disk", "A.txt", "upper case");
    fake.putFile(kUser, "disk", "a.txt", "lower case");
    ASSERT_TRUE(writeFile(root + "/Readme", "mine"));

    openDisk();
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    const auto contents = [&] {
        std::multiset<std::string> found;
        for (const auto &entry : localTree(root))
            found.insert(entry.second);
        return found;
    };
    // Both pulled contents are here, one under its own name, the other beside it.
    EXPECT_TRUE(log.waitFor([&] {
        const std::multiset<std::string> found = contents();
        return found.count(hexOf("upper case")) == 1 && found.count(hexOf("lower case")) == 1
            && conflictedCopies(localTree(root)).size() == 1
            && serviceTree(fake, kUser, "disk").count("Readme");
    })) << "local "
        << localTree(root).size();

    // Another device adds "README": the local "Readme" stays as it is.
    fake.putFile(kUser, "disk", "README", "theirs");
    EXPECT_TRUE(log.waitFor([&] { return contents().count(hexOf("theirs")) == 1; }));
    EXPECT_EQ(localTree(root)["Readme"], hexOf("mine"));
    EXPECT_EQ(conflictedCopies(localTree(root)).size(), 2u);

    // Settled: no copy of a copy, and the service's own entries untouched.
    EXPECT_TRUE(letSyncRun());
    EXPECT_EQ(conflictedCopies(localTree(root)).size(), 2u);
    EXPECT_EQ(deletions(), 0);
    EXPECT_EQ(fake.fileContent(kUser, "disk", "A.txt").value_or(QByteArray()), QByteArray("upper case"));
    EXPECT_EQ(fake.fileContent(kUser, "disk", "a.txt").value_or(QByteArray()), QByteArray("lower case"));
    EXPECT_EQ(fake.fileContent(kUser, "disk", "Readme").value_or(QByteArray()), QByteArray("mine"));
    EXPECT_EQ(fake.fileContent(kUser, "disk", "README").value_or(QByteArray()), QByteArray("theirs"));
    ASSERT_EQ(vlcs_app_stop_sync(kUser, "disk"), 0);
}

// A file rewritten in place again and again, each version written in pieces, some while the one
// before goes up: every revision the service ever held is one complete version, and the last
// one ends up there. The fake holds a segment upload's answer so that a rewrite falls within it
// for sure, and each such round waits for the revision that follows.
TEST_F(FolderSyncFileSystem, AFileRewrittenAgainAndAgainOnlyEverGoesUpComplete)
{
    using Resource = VLFakeFileSyncService::Resource;
    const std::string root = openDisk();
    const std::string path = root + "/busy.bin";
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);

    // Every version, and any part-written state that stood long enough to pass for a finished file
    // (sync takes a file unchanged for about a second as written): a writer held up that long on a
    // loaded machine leaves such a state, and sending it is no torn upload.
    std::set<std::string> complete;
    std::vector<std::string> stoodStill;
    std::string last;
    int version = 0;
    // Truncated, then written in eight pieces a little apart.
    const auto rewrite = [&] {
        const std::string content = "version " + std::to_string(version)
            + std::string(size_t(200000 + version * 1000), char('a' + version));
        ++version;
        complete.insert(digest(content));
        last = content;
        auto stateFrom = std::chrono::steady_clock::now(); // no later than the state began
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const size_t piece = content.size() / 8;
        for (size_t at = 0; at < content.size(); at += piece) {
            const auto writing = std::chrono::steady_clock::now();
            out.write(content.data() + at, std::streamsize(std::min(piece, content.size() - at)));
            out.flush();
            // The first `at` bytes stood at most this long.
            if (std::chrono::steady_clock::now() - stateFrom >= std::chrono::milliseconds(900)) {
                complete.insert(digest(content.substr(0, at)));
                stoodStill.push_back(std::to_string(version - 1) + ":" + std::to_string(at));
            }
            stateFrom = writing;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    const auto revisionsOfFile = [&] { return contentRevisions("busy.bin"); };

    // Twice: a version goes up, the next one is written while its segment's answer is held, and a
    // revision follows once the answer leaves.
    for (int round = 0; round < 2; ++round) {
        const size_t before = revisionsOfFile().size();
        VLFakeFileSyncService::Fault hold;
        hold.times = 1;
        hold.hold = true;
        fake.injectFault(Resource::SegmentUpload, hold);
        rewrite();
        ASSERT_TRUE(log.waitFor([&] { return fake.heldAnswers(Resource::SegmentUpload) == 1; }))
            << "round " << round;
        rewrite();
        fake.releaseHeld(Resource::SegmentUpload);
        ASSERT_TRUE(log.waitFor([&] { return revisionsOfFile().size() > before; })) << "round " << round;
    }
    // Then versions one after another, each as soon as the one before is written.
    for (int more = 0; more < 2; ++more)
        rewrite();
    EXPECT_TRUE(log.waitFor([&] {
        return fake.fileContent(kUser, "disk", "busy.bin").value_or(QByteArray())
            == QByteArray::fromStdString(last);
    }));
    const std::vector<VLFakeFileSyncRevision> revisions = revisionsOfFile();
    for (const VLFakeFileSyncRevision &revision : revisions)
        EXPECT_TRUE(complete.count(revision.entry.fh.toStdString()))
            << "revision " << revision.rn << " holds a torn version of " << revision.entry.size << " bytes";
    for (const std::string &state : stoodStill)
        std::cout << "a part-written state stood still (version:bytes) " << state << "\n";
    EXPECT_GE(revisions.size(), 3u) << "a revision per round and the last version";
    EXPECT_TRUE(log.waitFor([&] { return converged(root); }));
    ASSERT_EQ(vlcs_app_stop_sync(kUser, "disk"), 0);
}

// A file changed while it goes up is hashed again on the task's retry, a few seconds later. A
// writer halfway through the next version then, which stalls right after, must not get its
// part-written file sent: the retry waits, as the scan does, until the file has stood still. The
// writer here writes a version in pieces a fifth of a second apart across the retry, and stalls
// for as long as the fake holds an upload (that is, while a part it wrote is on its way up).
TEST_F(FolderSyncFileSystem, ARetryAfterAChangeWhileUploadingWaitsForTheWriterToFinish)
{
    using Resource = VLFakeFileSyncService::Resource;
    const std::string root = openDisk();
    const std::string path = root + "/torn.bin";
    ASSERT_EQ(vlcs_app_start_sync(kUser, "disk"), 0);
    const auto version = [](int number, size_t size) {
        return "version " + std::to_string(number) + " " + std::string(size, char('a' + number));
    };
    // What may go up: every version finished, and a part-written state that the writer, held up by
    // a loaded machine, left standing long enough (about a second) to pass for a finished file.
    std::set<std::string> complete;
    std::vector<size_t> stoodStill;
    VLFakeFileSyncService::Fault hold;
    hold.times = 1;
    hold.hold = true;

    // Version 0 goes up, and while its segment's answer is held version 1 takes its place: the
    // upload finds the file changed before its revision and starts over a few seconds later.
    fake.injectFault(Resource::SegmentUpload, hold);
    const std::string first = version(0, 20000);
    ASSERT_TRUE(writeFile(path, first));
    complete.insert(digest(first));
    ASSERT_TRUE(log.waitFor([&] { return fake.heldAnswers(Resource::SegmentUpload) == 1; }));
    const std::string second = version(1, 21000);
    ASSERT_TRUE(writeFile(path, second));
    complete.insert(digest(second));
    fake.injectFault(Resource::SegmentUpload, hold);
    fake.releaseHeld(Resource::SegmentUpload);

    // Version 2, in 30 pieces 200 ms apart (six seconds: the retry falls within them).
    const std::string last = version(2, 29000);
    complete.insert(digest(last));
    const size_t piece = last.size() / 30 + 1;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        auto written = std::chrono::steady_clock::now();
        const auto noteStoodStill = [&](size_t at) {
            if (std::chrono::steady_clock::now() - written >= std::chrono::milliseconds(900)) {
                complete.insert(digest(last.substr(0, at)));
                stoodStill.push_back(at);
            }
        };
        for (size_t at = 0; at < last.size();) {
            if (at > 0)
                noteStoodStill(at);
            const size_t length = std::min(piece, last.size() - at);
            out.write(last.data() + at, std::streamsize(length));
            out.flush();
            ASSERT_TRUE(out);
            at += length;
            written = std::chrono::steady_clock::now();
            bool held = false;
            while (!held && std::chrono::steady_clock::now() - written < std::chrono::milliseconds(200)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                held = fake.heldAnswers(Resource::SegmentUpload) > 0;
            }
            if (!held || at == last.size())
                continue;
            // Something written so far is going up: the writer stalls until its revision is in
            // (or the wait gives up), then finishes the version.
            noteStoodStill(at);
            const size_t before = contentRevisions("torn.bin").size();
            fake.releaseHeld(Resource::SegmentUpload);
            log.waitFor([&] { return contentRevisions("torn.bin").size() > before; });
        }
    }
    // The finished version goes up; its segment's answer is let go whenever it is held.
    EXPECT_TRUE(log.waitFor([&] {
        fake.releaseHeld(Resource::SegmentUpload);
        return fake.fileContent(kUser, "disk", "torn.bin").value_or(QByteArray())
            == QByteArray::fromStdString(last);
    }));
    for (const VLFakeFileSyncRevision &revision : contentRevisions("torn.bin"))
        EXPECT_TRUE(complete.count(revision.entry.fh.toStdString()))
            << "revision " << revision.rn << " holds a part-written version of " << revision.entry.size
            << " bytes";
    for (const size_t at : stoodStill)
        std::cout << "a part-written state stood still (bytes) " << at << "\n";
    fake.clearFaults();
    EXPECT_TRUE(log.waitFor([&] { return converged(root); }));
    ASSERT_EQ(vlcs_app_stop_sync(kUser, "disk"), 0);
}

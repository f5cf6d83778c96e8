// The folder sync's transfer tasks against the fake over loopback, driven on the test's thread
// (the engine is not started) so that each task is seen step by step and the engine clock is moved
// forward instead of waited for: a download served from identical content already in the folder,
// a download that starts from its record and places only content matching its digest, and an
// upload whose segments fail.
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "App/CAppManager.h"
#include "App/CAppNode.h"
#include "HttpClient/CHttpClient.h"
#include "Task/BlockTransfer.h"
#include "Task/CTaskManager.h"
#include "Task/ITask.h"
#include "Task/TaskNode.h"
#include "Utils/CTimeThread.h"
#include "sync/LoopbackService.h"
#include "sync/SyncFixture.h"

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Fault = VLFakeFileSyncService::Fault;
const qint64 kSeg = VLFakeFileSyncService::kSegmentSize;

QByteArray bytes(qint64 size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        data[i] = char(seed + i * 7 + i / 251);
    return data;
}

bool writeFile(const std::string &path, const QByteArray &data)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(data.constData(), data.size());
    return bool(out);
}

QByteArray readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return QByteArray(s.data(), qsizetype(s.size()));
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

class SyncTransfers : public LoopbackService {
protected:
    void SetUp() override
    {
        LoopbackService::SetUp();
        if (HasFatalFailure())
            return;
        tasks->Init();
        const std::string auth = "{\"app\":\"browser\",\"device\":\"tablet\",\"key\":\"key-1\"}";
        user.reset(new CAppManager(work / "work", "u1", auth, "u1", "5"));
        ASSERT_TRUE(pump([&] {
            if (!user->HasToken())
                http->RequestToken(user.get());
            return user->HasToken();
        }));
        root = work / "root";
        SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr };
        app.reset(new CAppNode("u1", "disk", work / "data", attribute));
        app->SetLocalSync(true);
    }
    void TearDown() override
    {
        tasks->Clean(VL_CS_ERROR_CODE_STOPPED, true);
        app.reset();
        user.reset();
        LoopbackService::TearDown();
    }

    // The engine loop's network and task steps on this thread until pred holds (within 30 s).
    // With advance, the engine clock jumps to the moment a task next wants to run (a retry, a
    // segment's restart) instead of waiting for it.
    bool pump(const std::function<bool()> &pred, bool advance = false, int ms = 30000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            CTimeThread::updateTime();
            http->PerformIO(5);
            tasks->RunTask();
            if (pred())
                return true;
            const int64_t due = tasks->NextDueMs();
            if (advance && due > 0 && due != INT64_MAX)
                CTimeThread::advanceForTest(uint32_t(due));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // A sync record of path with content's facts and digest.
    TaskNode *record(uint32_t op, const std::string &path, const QByteArray &content, uint32_t revision)
    {
        FileBasicMeta meta;
        meta.size = uint64_t(content.size());
        meta.mtime = 1700000000;
        meta.flags = FileBasicMeta::RegularFile;
        const QByteArray fh = sha256(content);
        return new TaskNode(
            app.get(), op, path, meta, reinterpret_cast<const unsigned char *>(fh.constData()), revision);
    }

    // A hash-cache row saying the file at relative holds content (whatever it holds now).
    void cacheRow(const std::string &relative, const QByteArray &content)
    {
        RegFileMeta meta;
        meta.prepare(uint64_t(content.size()));
        generateBufferHash(
            reinterpret_cast<const unsigned char *>(content.constData()), content.size(), meta);
        meta.mtime = 1600000000;
        meta.flags = FileBasicMeta::RegularFile;
        ASSERT_EQ(app->DB()->setMeta(relative, meta), 0);
    }

    int requests(Resource resource) const { return fake.counters(resource).requests; }

    TempDir work;
    CTaskManager *tasks = CTaskManager::GetInstance();
    std::unique_ptr<CAppManager> user;
    std::unique_ptr<CAppNode> app;
    std::string root;
};

} // namespace

TEST_F(SyncTransfers, IdenticalContentInTheFolderIsCopiedInsteadOfDownloaded)
{
    const std::string outside = work / "outside";
    // Where the file whose cache row names the content lies, and what it holds.
    enum Source { InFolder, ChangedSince, LinkOut, BelowLinkedFolder };
    struct Case {
        const char *name;
        qint64 size;
        Source source;
        bool copied; // else downloaded
        bool changeHere; // the destination holds a change of this device, kept beside the new content
    };
    const Case cases[] = {
        { "another file holds it", 3000, InFolder, true, false },
        { "over the destination's own change", 3000, InFolder, true, true },
        { "large enough for the helper thread", 2 * 1024 * 1024 + 5, InFolder, true, false },
        { "the cached file changed since", 3000, ChangedSince, false, false },
        { "the cached path is a link out of the folder", 3000, LinkOut, false, false },
        { "the cached path lies below a linked folder", 3000, BelowLinkedFolder, false, false },
    };
    char seed = 'a';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("f") + char(seed);
        const QByteArray content = bytes(c.size, seed++);
        const quint32 revision = fake.putFile("u1", "disk", QString::fromStdString(path), content);
        const std::string cached = (c.source == BelowLinkedFolder ? "via-" + path : "src") + "/" + path;
        switch (c.source) {
        case InFolder:
        case ChangedSince:
            ASSERT_TRUE(writeFile(root + "/" + cached, c.source == InFolder ? content : bytes(c.size, 'z')));
            break;
        case LinkOut:
            ASSERT_TRUE(writeFile(outside + "/" + path, content));
            std::filesystem::create_directories(root + "/src");
            ASSERT_EQ(symlink((outside + "/" + path).c_str(), (root + "/" + cached).c_str()), 0);
            break;
        case BelowLinkedFolder:
            ASSERT_TRUE(writeFile(outside + "/" + path, content));
            ASSERT_EQ(symlink(outside.c_str(), (root + "/via-" + path).c_str()), 0);
            break;
        }
        cacheRow(cached, content);
        if (c.changeHere) {
            ASSERT_TRUE(writeFile(root + "/" + path, "edited here"));
        }
        fake.resetCounters();

        ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PullAdd, path, content, revision)));
        ASSERT_TRUE(pump([&] { return tasks->Empty(); }, true));

        EXPECT_EQ(readFile(root + "/" + path), content);
        const SnapshotNode *entry = app->Snapshot()->Find(path);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->revision, revision);
        EXPECT_EQ(entry->state & (SnapshotNode::InStep | SnapshotNode::Present),
            SnapshotNode::InStep | SnapshotNode::Present);
        // A copy asks the service nothing; a download fetches the content's segments. Neither asks
        // the path's facts: the record holds them.
        EXPECT_EQ(requests(Resource::SegmentDownload) == 0, c.copied);
        EXPECT_EQ(requests(Resource::ContentMeta), c.copied ? 0 : 1);
        EXPECT_EQ(requests(Resource::EntryMeta), 0);
        bool changeBeside = false;
        for (const auto &e : std::filesystem::directory_iterator(root)) {
            const std::string name = e.path().filename().string();
            changeBeside |= name.rfind(path, 0) == 0 && name.find("conflicted copy") != std::string::npos
                && readFile(e.path().string()) == "edited here";
        }
        EXPECT_EQ(changeBeside, c.changeHere);
        // Nothing outside the folder was touched, and no copy was left in the partial folder.
        if (std::filesystem::exists(outside + "/" + path)) {
            EXPECT_EQ(readFile(outside + "/" + path), content);
        }
        for (const auto &e : std::filesystem::directory_iterator(root + "/.cs"))
            EXPECT_EQ(e.path().filename().string().find(".pull"), std::string::npos) << e.path();
    }
}

TEST_F(SyncTransfers, APullStartsFromItsRecordAndPlacesOnlyContentMatchingItsDigest)
{
    // The service's segment list of other content of the same size, its signatures valid: the
    // segments arrive intact, yet the whole is not what the record names.
    auto listOf = [&](const QByteArray &content) {
        fake.putFile("u1", "disk", "elsewhere", content);
        CHttpClient *client = http->GetClient();
        client->GetA(
            CHttpClient::GetURL() + "/meta/" + sha256(content).toHex().toStdString() + "?app=disk", 30);
        EXPECT_TRUE(pump([&] { return client->IsDone(); }));
        EXPECT_EQ(client->GetResponseCode(), 200);
        const QByteArray body = QByteArray::fromStdString(client->RecvBody());
        http->PutClient(&client);
        return body;
    };
    enum Served { AsStored, DamagedSegment, OtherContent };
    struct Case {
        const char *name;
        qint64 size;
        Served served;
        bool placed;
    };
    const Case cases[] = {
        { "one segment", 3000, AsStored, true },
        { "two segments", kSeg + 1000, AsStored, true },
        { "empty", 0, AsStored, true },
        { "a damaged segment is fetched again", kSeg + 1000, DamagedSegment, true },
        { "one segment of other content", 3000, OtherContent, false },
        { "two segments of other content", kSeg + 1000, OtherContent, false },
    };
    char seed = 'k';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("p") + char(seed);
        const QByteArray content = bytes(c.size, seed++);
        const QByteArray before = "edited here";
        ASSERT_TRUE(writeFile(root + "/" + path, before));
        fake.clearFaults();
        if (c.served == DamagedSegment) {
            VLFakeFileSyncService::Fault damaged;
            damaged.times = 1;
            damaged.corruptByteAt = 1234;
            fake.injectFault(Resource::SegmentDownload, damaged);
        } else if (c.served == OtherContent) {
            VLFakeFileSyncService::Fault lying;
            lying.match = sha256(content).toHex();
            lying.body = listOf(bytes(c.size, 'Z'));
            fake.injectFault(Resource::ContentMeta, lying);
        }
        const quint32 revision = fake.putFile("u1", "disk", QString::fromStdString(path), content);
        fake.resetCounters();

        ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PullAdd, path, content, revision)));
        ASSERT_TRUE(pump([&] { return tasks->Empty(); }, true));

        EXPECT_EQ(requests(Resource::EntryMeta), 0);
        const SnapshotNode *entry = app->Snapshot()->Find(path);
        if (!c.placed) {
            // Refused until the task's retries ran out: the local file is as it was.
            EXPECT_EQ(readFile(root + "/" + path), before);
            EXPECT_EQ(requests(Resource::ContentMeta), 1);
            EXPECT_TRUE(entry == nullptr || !(entry->state & SnapshotNode::InStep));
            continue;
        }
        EXPECT_EQ(readFile(root + "/" + path), content);
        EXPECT_EQ(requests(Resource::ContentMeta), c.size == 0 ? 0 : 1);
        EXPECT_EQ(requests(Resource::SegmentDownload),
            int((c.size + kSeg - 1) / kSeg) + (c.served == DamagedSegment ? 1 : 0));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->revision, revision);
        EXPECT_EQ(entry->state & (SnapshotNode::InStep | SnapshotNode::Present),
            SnapshotNode::InStep | SnapshotNode::Present);
    }
}

TEST_F(SyncTransfers, FailedSegmentsOfAnUploadAreSentAgainWithoutSpendingItsRetries)
{
    // Two segments, each refused six times: twelve failures in all, more than the retries a task
    // has, yet the upload goes through, never paused.
    const QByteArray content = bytes(kSeg + 1000, 's');
    ASSERT_TRUE(writeFile(root + "/big.bin", content));
    for (const QByteArray &segment : { content.left(kSeg), content.mid(kSeg) }) {
        Fault refused;
        refused.status = 500;
        refused.times = 6;
        refused.match = sha256(segment).toHex();
        fake.injectFault(Resource::SegmentUpload, refused);
    }
    ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PushAdd, "big.bin", content, 0)));
    ITask *task = tasks->FindPush("disk/big.bin");
    ASSERT_NE(task, nullptr);

    // A refused segment waits for its restart while the task runs on; the engine loop is told
    // when to wake for it, as no answer is on its way to do so.
    ASSERT_TRUE(pump([&] { return requests(Resource::SegmentUpload) >= 2; }));
    EXPECT_TRUE(pump([&] { return tasks->NextDueMs() <= IBlockTransfer::kRestartGuardMs; }));
    EXPECT_TRUE(task->IsRunning());

    int most = 0;
    ASSERT_TRUE(pump(
        [&] {
            if (ITask *now = tasks->FindPush("disk/big.bin"))
                most = std::max(most, now->Retries());
            return tasks->Empty();
        },
        true));
    EXPECT_EQ(most, 0);
    EXPECT_EQ(requests(Resource::SegmentUpload), 14);
    EXPECT_EQ(fake.fileContent("u1", "disk", "big.bin"), content);
    const SnapshotNode *entry = app->Snapshot()->Find("big.bin");
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->state & SnapshotNode::InStep);
}

TEST_F(SyncTransfers, SmallNewContentGoesUpAheadOfItsOneAnnounce)
{
    // New content of one small segment is sent before it is announced, so the one announce finds
    // it whole: segment, announce, revision. Content the service holds is sent again all the same
    // (its few bytes are the price); content above the limit is announced first, as large content.
    struct Case {
        const char *name;
        qint64 size;
        bool heldBefore;
        int segments, announces;
    };
    const Case cases[] = {
        { "new.bin", 4096, false, 1, 1 },
        { "held.bin", 4096, true, 1, 1 },
        { "above.bin", 64 * 1024 + 1, false, 1, 2 },
    };
    char seed = 'a';
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = bytes(c.size, seed++);
        ASSERT_TRUE(writeFile(root + "/" + c.name, content));
        if (c.heldBefore) {
            const std::string twin = std::string("twin-") + c.name;
            ASSERT_TRUE(writeFile(root + "/" + twin, content));
            ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PushAdd, twin, content, 0)));
            ASSERT_TRUE(pump([&] { return tasks->Empty(); }, true));
        }
        const int segmentsBefore = requests(Resource::SegmentUpload);
        const int announcesBefore = requests(Resource::ContentAnnounce);
        const int revisionsBefore = requests(Resource::RevisionCommit);
        ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PushAdd, c.name, content, 0)));
        ASSERT_TRUE(pump([&] { return tasks->Empty(); }, true));
        EXPECT_EQ(requests(Resource::SegmentUpload) - segmentsBefore, c.segments);
        EXPECT_EQ(requests(Resource::ContentAnnounce) - announcesBefore, c.announces);
        EXPECT_EQ(requests(Resource::RevisionCommit) - revisionsBefore, 1);
        EXPECT_EQ(fake.fileContent("u1", "disk", c.name), content);
    }
}

TEST_F(SyncTransfers, ASegmentRefusedAgainAndAgainEndsTheUpload)
{
    const QByteArray content = bytes(1000, 'r');
    ASSERT_TRUE(writeFile(root + "/refused.bin", content));
    Fault refused;
    refused.status = 500;
    fake.injectFault(Resource::SegmentUpload, refused);
    ASSERT_TRUE(tasks->ReplaceAndPushBack(record(TaskNode::PushAdd, "refused.bin", content, 0)));
    ASSERT_TRUE(pump([&] { return tasks->Empty(); }, true));
    // The small content's send ahead of the announce, then the first send and ten restarts; the
    // revision never goes.
    EXPECT_EQ(requests(Resource::SegmentUpload), ITask::kMaxRetries + 2);
    EXPECT_EQ(requests(Resource::RevisionCommit), 0);
    EXPECT_TRUE(fake.tree("u1", "disk").isEmpty());
    EXPECT_EQ(app->Snapshot()->Find("refused.bin"), nullptr);
}

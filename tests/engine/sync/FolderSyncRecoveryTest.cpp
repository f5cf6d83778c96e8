// Folder sync after failures outside the engine's control: a database statement that fails at any
// point of a run, the sync process killed with SIGKILL at several points. Whatever the failed run
// did, the next run converges: the local tree and the service's tree both equal what the two sides
// made, with no file lost and none duplicated (no conflicted copy: both sides only ever added,
// changed or removed different files).
#include <utime.h>

#include <QCryptographicHash>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "Command/mainloop.h"
#include "DB/CKeyedDB.h"
#include "sync/FolderSyncFixture.h"

namespace {

// The files both sides made, by path, and the folders that hold them.
class Model {
public:
    void put(const std::string &path, const std::string &content) { m_files[path] = content; }
    void remove(const std::string &path) { m_files.erase(path); }
    Tree tree() const
    {
        Tree tree = { { "here", "dir" }, { "there", "dir" } };
        for (const auto &file : m_files)
            tree[file.first] = hexOf(file.second);
        return tree;
    }

private:
    std::map<std::string, std::string> m_files;
};

bool hasConflictedCopy(const Tree &tree)
{
    for (const auto &entry : tree)
        if (entry.first.find("conflicted copy") != std::string::npos)
            return true;
    return false;
}

// Content that differs from round to round in bytes and in size, so the hash cache never answers
// for it.
std::string contentOf(const std::string &what, long round)
{
    return what + " " + std::to_string(round)
        + std::string(size_t(round * 37 % 5000), char('a' + round % 26));
}

class FolderSyncRecovery : public FolderSync {
protected:
    void TearDown() override
    {
        CKeyedDB::failStatement(0);
        FolderSync::TearDown();
    }

    // Writes a local file of the model with a modification time in the past (settled at once), one
    // of its own for every write.
    void writeLocal(const std::string &path, const std::string &content)
    {
        ASSERT_TRUE(writeFile(m_root + "/" + path, content));
        const time_t mtime = time_t(1700000000 + ++m_writes * 10);
        const utimbuf times { mtime, mtime };
        ASSERT_EQ(utime((m_root + "/" + path).c_str(), &times), 0);
        model.put(path, content);
    }
    void putRemote(const std::string &path, const std::string &content)
    {
        fake.putFile(kUser, "disk", QString::fromStdString(path), QByteArray::fromStdString(content));
        model.put(path, content);
    }

    // One round of work on both sides while no engine runs: each side adds a file, changes the
    // one it added in the round before and removes the one it added two rounds before.
    void changeBothSides(long round)
    {
        const auto here = [](long n) { return "here/h" + std::to_string(n) + ".txt"; };
        const auto there = [](long n) { return "there/t" + std::to_string(n) + ".txt"; };
        writeLocal(here(round), contentOf("here", round));
        putRemote(there(round), contentOf("there", round));
        if (round > 1) {
            writeLocal(here(round - 1), contentOf("here changed", round));
            putRemote(there(round - 1), contentOf("there changed", round));
        }
        if (round > 2) {
            ASSERT_EQ(unlink((m_root + "/" + here(round - 2)).c_str()), 0);
            model.remove(here(round - 2));
            fake.removeEntry(kUser, "disk", QString::fromStdString(there(round - 2)));
            model.remove(there(round - 2));
        }
    }

    // Starts the engine signed in, with "disk" open and syncing; false when a step failed.
    bool startSyncing()
    {
        if (vl_cs_start(fake.baseUrl().toUtf8().constData()) != 0)
            return false;
        return login() == 0 && openApp("disk", VL_CS_NOTIFY_NONE) == 0
            && vlcs_app_rev_interval(kUser, "disk", 1) == 0 && vlcs_app_start_sync(kUser, "disk") == 0;
    }
    void stop()
    {
        if (g_vlcs_progStatus != kVlcsStopped)
            vl_cs_stop();
    }
    bool matchesModel()
    {
        const Tree expected = model.tree();
        return localTree(m_root) == expected && serviceTree(fake, kUser, "disk") == expected;
    }
    // Waits up to ms for both trees to equal the model.
    bool waitForModel(int ms)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!matchesModel()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Waits up to ms for both trees to equal the model while sync has come to rest (atRest; by
    // default the engine of this process): equal trees alone can come before the engine has learnt
    // the outcome of its own transfers, and a run stopped then leaves the next one less to go by.
    bool waitForModelAtRest(int ms, const std::function<bool()> &atRest = {})
    {
        const auto rests = [&] { return atRest ? atRest() : vlcs_app_sync_at_rest(kUser, "disk") == 1; };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!(rests() && matchesModel())) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    // Generous: a run ends as soon as both sides are in step, and one beside other programs'
    // writes to the disk takes many times what it takes on a quiet one.
    static constexpr int kConvergeMs = 120000;
    void expectConverged(const std::function<bool()> &atRest = {})
    {
        EXPECT_TRUE(waitForModelAtRest(kConvergeMs, atRest)) << describe();
        EXPECT_FALSE(hasConflictedCopy(localTree(m_root)));
        EXPECT_FALSE(hasConflictedCopy(serviceTree(fake, kUser, "disk")));
    }
    std::string describe()
    {
        const Tree expected = model.tree();
        const Tree local = localTree(m_root);
        const Tree service = serviceTree(fake, kUser, "disk");
        std::string text;
        for (const Tree *tree : { &local, &service }) {
            text += tree == &local ? "local:" : " service:";
            for (const auto &entry : *tree) {
                const auto it = expected.find(entry.first);
                text += " " + entry.first
                    + (it == expected.end()              ? "(extra)"
                            : it->second == entry.second ? ""
                                                         : "(differs)");
            }
            for (const auto &entry : expected)
                if (!tree->count(entry.first))
                    text += " " + entry.first + "(missing)";
        }
        return text;
    }

    // Sets the root up on both sides and brings them in step once.
    void settle()
    {
        m_root = rootOf("disk");
        std::filesystem::create_directories(m_root + "/here");
        fake.makeDirectory(kUser, "disk", "there");
        stop();
        ASSERT_TRUE(startSyncing());
        ASSERT_TRUE(waitForModelAtRest(kConvergeMs)) << describe();
        stop();
    }

    Model model;
    std::string m_root;
    long m_writes = 0;
};

} // namespace

// The N-th statement of a run fails, for N rising until a run makes fewer than N statements: each
// time, a clean run afterwards brings both sides to what they made, nothing lost or duplicated.
TEST_F(FolderSyncRecovery, TheNthDatabaseFailureThenTheNextRunConverges)
{
    settle();
    const long kMaxRounds = 400; // far more statements than a round makes: the end is a run without failure
    bool failed = true;
    long round = 1;
    for (; failed && round <= kMaxRounds; ++round) {
        SCOPED_TRACE("statement " + std::to_string(round));
        changeBothSides(round);
        CKeyedDB::failStatement(round);
        if (startSyncing())
            waitForModel(4000);
        stop();
        failed = CKeyedDB::statementsRun() >= round;
        CKeyedDB::failStatement(0);
        ASSERT_TRUE(startSyncing());
        expectConverged();
        stop();
        if (HasFailure())
            break;
    }
    if (!HasFailure()) {
        EXPECT_FALSE(failed) << "every run up to " << kMaxRounds << " statements met its failure";
    }
    RecordProperty("rounds", int(round - 1));
}

// The folder sync tool killed with SIGKILL before its first revision, while a commit waits for its
// answer, after some revisions and while a download stalls: the next run converges each time.
TEST_F(FolderSyncRecovery, KilledMidSyncThenTheNextRunConverges)
{
    m_root = work / "device";
    std::filesystem::create_directories(m_root + "/here");
    fake.makeDirectory(kUser, "disk", "there");
    const std::string service = fake.baseUrl().toStdString();
    long round = 0;
    // Work enough for a run to be cut at several points.
    const auto moreWork = [&] {
        for (int i = 0; i < 6; ++i) {
            ++round;
            const std::string bulk(size_t(20000 + round * 997), char('A' + round % 26));
            writeLocal("here/h" + std::to_string(round) + ".bin", contentOf("here", round) + bulk);
            putRemote("there/t" + std::to_string(round) + ".bin", contentOf("there", round) + bulk);
        }
    };

    using Resource = VLFakeFileSyncService::Resource;
    VLFakeFileSyncService::Fault slow;
    slow.times = 1;
    slow.delayMs = 3000;
    VLFakeFileSyncService::Fault stall;
    stall.times = 1;
    stall.stallAfterBytes = 1000;
    quint32 revisionsBefore = 0;
    const auto requested = [&](Resource resource) {
        return [this, resource] { return fake.counters(resource).requests > 0; };
    };
    struct Point {
        const char *name;
        std::optional<Resource> faulted; // given the fault before the tool starts
        VLFakeFileSyncService::Fault fault;
        std::function<bool()> reached;
    };
    const Point points[] = {
        { "as it signs in", {}, {}, requested(Resource::Token) },
        { "while a commit waits for its answer", Resource::RevisionCommit, slow,
            requested(Resource::RevisionCommit) },
        { "after some revisions", {}, {},
            [&] { return fake.latestRevision(kUser, "disk") >= revisionsBefore + 3; } },
        { "while a download stalls", Resource::SegmentDownload, stall, requested(Resource::SegmentDownload) },
    };
    for (const Point &point : points) {
        SCOPED_TRACE(point.name);
        moreWork();
        fake.resetCounters();
        revisionsBefore = fake.latestRevision(kUser, "disk");
        if (point.faulted)
            fake.injectFault(*point.faulted, point.fault);
        {
            SyncTool tool(service, m_root);
            EXPECT_TRUE(log.waitFor(point.reached));
            tool.kill9();
        }
        fake.clearFaults();
        const std::string output = work / "tool-output";
        SyncTool tool(service, m_root, output);
        // The tool's last word on its state is "at rest".
        expectConverged([&] {
            std::ifstream in(output);
            std::string line, last;
            while (std::getline(in, line))
                last = line;
            return last == "at rest";
        });
        if (HasFailure())
            break;
    }
}

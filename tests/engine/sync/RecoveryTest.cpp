// How the engine recovers from failures outside its control: a database statement that fails at
// any point of a run, a host process killed mid-transfer. Whatever the failed run did, the next
// run converges on the service's state.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <algorithm>

#include "DB/CKeyedDB.h"
#include "TransferFixture.h"

namespace {

class EngineRecovery : public EngineTransfer {
protected:
    void TearDown() override
    {
        CKeyedDB::failStatement(0);
        EngineTransfer::TearDown();
    }

    // One run of a host's work: an upload, a download of it and a listing, each ending once.
    void work(const std::string &name, const QByteArray &content)
    {
        returns.clear();
        if (putData(name.c_str(), content, 1) == 0) {
            EXPECT_EQ(returns.waitCount(name, 1).size(), 1u);
        }
        returns.clear();
        if (getFile(name.c_str(), dest(name.c_str())) == 0) {
            EXPECT_EQ(returns.waitCount(name, 1).size(), 1u);
        }
        update("disk");
    }
};

// The N-th statement of a run fails, for N rising through every statement a run makes: the run
// ends each call once, and the next run (without failures) reaches the service's state.
TEST_F(EngineRecovery, NthDatabaseFailureThenTheNextRunConverges)
{
    const QByteArray content = pattern(kSeg + 9, 41);
    CKeyedDB::failStatement(0);
    ASSERT_TRUE(restart());
    work("probe.bin", content);
    const long statements = CKeyedDB::statementsRun();
    ASSERT_GT(statements, 5);

    for (long n = 1; n <= std::min(statements, 80L); ++n) {
        SCOPED_TRACE(n);
        const std::string name = "n" + std::to_string(n) + ".bin";
        ASSERT_EQ(vl_cs_stop(), 0);
        ASSERT_EQ(vl_cs_start(fake.baseUrl().toUtf8().constData()), 0);
        CKeyedDB::failStatement(n);
        if (login() == 0 && openApp("disk", VL_CS_NOTIFY_PATCH) == 0)
            work(name, content);

        CKeyedDB::failStatement(0);
        ASSERT_TRUE(restart());
        work(name, content);
        EXPECT_TRUE(fake.fileContent(kUser, "disk", QString::fromStdString(name)) == content);
        EXPECT_TRUE(readFile(dest(name.c_str())) == content);
        // The listing holds what the service holds.
        const std::vector<std::string> listed = ls("disk");
        EXPECT_EQ(listed.size(), size_t(fake.tree(kUser, "disk").size()));
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), name) != listed.end());
    }
}

// The C host as a process of its own, signed in as the fixture's user with its own work folder.
class HostProcess : public ChildProcess {
public:
    HostProcess(const std::string &address, const std::string &work, std::vector<std::string> commands)
        : ChildProcess(arguments(address, work, std::move(commands)))
    { }

private:
    static std::vector<std::string> arguments(
        const std::string &address, const std::string &work, std::vector<std::string> commands)
    {
        std::vector<std::string> args = { VL_ENGINE_C_HOST, address, "--user", "u1:key-1", "--work", work };
        args.insert(args.end(), commands.begin(), commands.end());
        return args;
    }
};

// A host killed with SIGKILL while it uploads, and while it downloads over an older copy of the
// file: the destination is the old file, never a partial one, and the next run resumes.
TEST_F(EngineSync, HostKilledMidTransferLeavesTheOldFileAndTheNextRunResumes)
{
    using Resource = VLFakeFileSyncService::Resource;
    const std::string hostWork = work / "host";
    const std::string address = fake.baseUrl().toStdString();
    const QByteArray content = pattern(2 * kSeg + 500, 43);
    const QByteArray first = QCryptographicHash::hash(content.left(kSeg), QCryptographicHash::Sha256).toHex();
    const std::string source = work / "source.bin";
    std::ofstream(source, std::ios::binary).write(content.constData(), content.size());

    // Upload: the first segment is cut off half-way, and the host dies during the retry wait.
    VLFakeFileSyncService::Fault cut;
    cut.times = 1;
    cut.match = first;
    cut.dropUploadAfterBytes = kSeg / 2;
    fake.injectFault(Resource::SegmentUpload, cut);
    {
        HostProcess host(address, hostWork, { "put", source, "k.bin" });
        ASSERT_TRUE(log.waitFor([&] { return fake.heldSegmentBytes(first) >= kSeg / 2; }));
        host.kill9();
    }
    EXPECT_FALSE(fake.tree(kUser, "disk").contains("k.bin")) << "no revision without every byte";
    EXPECT_EQ(HostProcess(address, hostWork, { "put", source, "k.bin" }).wait(), 0);
    EXPECT_TRUE(fake.fileContent(kUser, "disk", "k.bin") == content);
    EXPECT_EQ(fake.counters(Resource::SegmentUpload).bytesReceived, content.size())
        << "no byte went twice over both runs";

    // Download over an older copy: the first segment stalls half-way and the host dies.
    const std::string destination = work / "k.bin";
    std::ofstream(destination, std::ios::binary) << "the older copy";
    const std::string hostRoot = hostWork + "/root";
    VLFakeFileSyncService::Fault stall;
    stall.times = 1;
    stall.match = first;
    stall.stallAfterBytes = kSeg / 2;
    fake.injectFault(Resource::SegmentDownload, stall);
    fake.resetCounters();
    {
        HostProcess host(address, hostWork, { "get", "k.bin", destination });
        ASSERT_TRUE(log.waitFor([&] { return partialBytes(hostRoot) >= content.size() - kSeg / 2; }));
        host.kill9();
    }
    EXPECT_TRUE(readFile(destination) == "the older copy");
    fake.resetCounters();
    EXPECT_EQ(HostProcess(address, hostWork, { "get", "k.bin", destination }).wait(), 0);
    EXPECT_TRUE(readFile(destination) == content);
    EXPECT_EQ(fake.counters(Resource::SegmentDownload).bytesServed, kSeg / 2)
        << "only the rest of the short part";
    EXPECT_EQ(partialBytes(hostRoot), 0) << "a finished download leaves no parts";
}

} // namespace

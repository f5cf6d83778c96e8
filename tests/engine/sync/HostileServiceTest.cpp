// The engine against a service (and a host) that sends what no reader expects: answers nested past
// any sane depth, answers that decode into far more bytes than were sent, answers that never end.
// Each must end as a failed request that is retried, never as the end of the process or of its
// memory.
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "App/CAppManager.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalConfig.h"
#include "Utils/utils.h"
#include "sync/SyncFixture.h"

namespace {

using Resource = VLFakeFileSyncService::Resource;
using Strings = std::vector<std::string>;

const QString kDiskApp = QStringLiteral("disk");

bool listed(const Strings &paths, const std::string &path)
{
    return std::find(paths.begin(), paths.end(), path) != paths.end();
}

} // namespace

// The first answer of each resource the loop reads on its own is a thousand "[": the request
// fails, is retried after its back-off, and the app ends up in step with the service.
TEST_F(EngineSync, DeeplyNestedAnswersFailTheirRequestAndAreRetried)
{
    for (const Resource resource : { Resource::Token, Resource::Snapshot, Resource::RevisionLog }) {
        SCOPED_TRACE(int(resource));
        const std::string app = "app" + std::to_string(int(resource));
        const QString qapp = QString::fromStdString(app);
        fake.putFile(kUser, qapp, "a.txt", "a");
        fake.revokeTokens(kUser);
        VLFakeFileSyncService::Fault brackets;
        brackets.times = 1;
        brackets.nestedBrackets = 1000;
        fake.injectFault(resource, brackets);
        fake.resetCounters();

        ASSERT_EQ(login(), 0);
        ASSERT_EQ(openApp(app.c_str(), VL_CS_NOTIFY_PATCH), 0);
        ASSERT_TRUE(log.waitFor([&] { return fake.counters(resource).requests >= 1; }));
        ASSERT_TRUE(log.waitFor([&] { return listed(ls(app.c_str()), "a.txt"); }));
        fake.putFile(kUser, qapp, "b.txt", "b");
        ASSERT_TRUE(log.waitFor([&] {
            update(app.c_str());
            return listed(ls(app.c_str()), "b.txt");
        }));
        EXPECT_GE(fake.counters(resource).requests, 2);
        ASSERT_EQ(vl_cs_user_logout(kUser), 0);
    }
}

// The host's own credentials are outside input too: nested past the limit they give no token
// request, and the engine goes on answering.
TEST_F(EngineSync, DeeplyNestedAuthTextGivesNoTokenRequest)
{
    const std::string nested(1000, '[');
    ASSERT_EQ(vl_cs_user_login(kUser, nested.c_str(), kUser, kUser, 5, (work / "work").c_str(),
                  &CallbackLog::onAuth, &log),
        0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ls("disk"), Strings {});
    EXPECT_EQ(fake.counters(Resource::Token).requests, 0);
    ASSERT_EQ(login(), 0); // the same user with usable credentials
    ASSERT_TRUE(log.waitFor([&] { return fake.counters(Resource::Token).requests == 1; }));
    EXPECT_EQ(vl_cs_stop(), 0);
}

// A log page that never ends is cut off at its cap; the next page is read as usual.
TEST_F(EngineSync, EndlessLogPageIsCutOffAndTheLogReadLater)
{
    fake.putFile(kUser, kDiskApp, "a.txt", "a");
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return log.patches().size() == 1; }));
    VLFakeFileSyncService::Fault endless;
    endless.times = 1;
    endless.endlessBody = true;
    fake.injectFault(Resource::RevisionLog, endless);
    fake.putFile(kUser, kDiskApp, "b.txt", "b");
    const int before = log.updateEnds();
    ASSERT_EQ(vl_cs_app_update(kUser, "disk", &CallbackLog::onUpdateEnd, &log), 0);
    // The page fails at its cap, the log is asked again after the back-off and its end reached.
    ASSERT_TRUE(log.waitFor([&] { return log.updateEnds() > before; }));
    EXPECT_TRUE(listed(ls("disk"), "b.txt"));
    EXPECT_GE(logRequests().size(), 3u);
}

namespace {

// One request driven on the test's thread, so that what the client collected can be looked at.
class AnswerCap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.start());
        GlobalConfig::instance()->set("host", fake.baseUrl().toStdString());
        http->Init();
    }
    void TearDown() override
    {
        http->Clean();
        fake.stop();
    }
    bool pump(CHttpClient *client)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!client->IsDone() && std::chrono::steady_clock::now() < deadline) {
            CTimeThread::updateTime();
            http->PerformIO(10);
        }
        return client->IsDone();
    }

    CHttpClientManager *http = CHttpClientManager::GetInstance();
    VLFakeFileSyncService fake;
};

} // namespace

TEST_F(AnswerCap, DecodedBytesPastTheCapFailTheRequest)
{
    const struct {
        const char *name;
        qint64 gzipBomb;
        bool endless;
    } cases[] = {
        { "gzip of 64 MiB of zeros", 64 * 1024 * 1024, false },
        { "endless chunked body", -1, true },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VLFakeFileSyncService::Fault fault;
        fault.times = 1;
        fault.gzipBombBytes = c.gzipBomb;
        fault.endlessBody = c.endless;
        fake.injectFault(Resource::RevisionLog, fault);
        CHttpClient *client = http->GetClient();
        client->SetRecvLimit(CHttpClient::kLogPageLimit);
        client->GetA(CSyncProtocol::RevLogURL(0, "disk"), 600);
        ASSERT_TRUE(pump(client));
        EXPECT_NE(client->GetLastError(), CHttpClient::Finished);
        EXPECT_TRUE(client->OverLimit());
        EXPECT_TRUE(client->RecvBody().empty());
        http->PutClient(&client);
    }
    // A small answer under the same cap still arrives whole, gzip or not.
    VLFakeFileSyncService::Fault small;
    small.times = 1;
    small.gzipBombBytes = 1000;
    fake.injectFault(Resource::RevisionLog, small);
    CHttpClient *client = http->GetClient();
    client->GetA(CSyncProtocol::RevLogURL(0, "disk"), 600);
    ASSERT_TRUE(pump(client));
    EXPECT_EQ(client->GetLastError(), CHttpClient::Finished);
    EXPECT_EQ(client->RecvBody(), std::string(1000, '\0'));
    http->PutClient(&client);
}

namespace {

void writeOld(const std::string &path)
{
    std::ofstream(path) << "keep me";
    const time_t old = time(nullptr) - 3600;
    const utimbuf times { old, old };
    utime(path.c_str(), &times);
}

bool entryExists(const std::string &path)
{
    struct stat st { };
    return lstat(path.c_str(), &st) == 0;
}

} // namespace

// The partial-download clean-up (at app open and at cancel) stays inside the app's own ".cs"
// folder: a link put in its place, or inside it, is never followed.
TEST_F(EngineSync, PartialCleanUpNeverFollowsALinkOutOfTheRoot)
{
    const std::string outside = work / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((outside + "/sub").c_str(), 0700), 0);
    const std::string partialName = hash64_hex("x.txt") + "0";
    for (const std::string &name : { std::string("old"), std::string("sub/old"), partialName })
        writeOld(outside + "/" + name);

    // ".cs" itself is a link.
    const std::string root = rootOf("disk");
    ASSERT_EQ(system(("mkdir -p '" + root + "'").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (root + "/.cs").c_str()), 0);
    // A real ".cs" of another app holds a link to the same folder.
    const std::string otherCache = rootOf("other") + "/.cs";
    ASSERT_EQ(system(("mkdir -p '" + otherCache + "'").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (otherCache + "/link").c_str()), 0);

    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_EQ(openApp("other", VL_CS_NOTIFY_PATCH), 0);
    EXPECT_EQ(vl_cs_app_cancel_task(kUser, "disk", "x.txt", 1), 0);
    for (const std::string &name : { std::string("old"), std::string("sub/old"), partialName })
        EXPECT_TRUE(entryExists(outside + "/" + name)) << name;
    EXPECT_TRUE(entryExists(root + "/.cs"));
}

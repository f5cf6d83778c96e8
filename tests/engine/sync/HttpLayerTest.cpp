// The HTTP layer and the session token against the fake, driven on the test's thread (the engine
// is not started) so that back-offs, refusals and time-outs are seen step by step, with the engine
// clock moved forward instead of waited for; the app's timer steps of a log cycle and the
// comparison that follows it; and the token's lifecycle through the exported functions.
#include <chrono>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "App/CAppManager.h"
#include "App/CAppNode.h"
#include "HttpClient/CHttpClientManager.h"
#include "Protocol/CSyncProtocol.h"
#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/base64.h"
#include "sync/LoopbackService.h"
#include "sync/SyncFixture.h"

namespace {

using Resource = VLFakeFileSyncService::Resource;

class HttpLayer : public LoopbackService {
protected:
    std::unique_ptr<CAppManager> user(const std::string &key)
    {
        const std::string auth = "{\"app\":\"browser\",\"device\":\"tablet\",\"key\":\"" + key + "\"}";
        std::unique_ptr<CAppManager> manager(new CAppManager(work / "work", "u1", auth, "u1", "5"));
        manager->SetAuthCallback(&CallbackLog::onAuth, &log);
        return manager;
    }

    // Runs the HTTP layer's part of the engine loop on this thread until pred holds (20 s at most).
    bool pump(const std::function<bool()> &pred, CAppManager *manager = nullptr, int ms = 20000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline) {
            CTimeThread::updateTime();
            if (manager && !manager->HasToken())
                http->RequestToken(manager);
            if (http->PerformIO(10) == CHttpClientManager::kTokenRefused)
                ++refusals;
            if (pred())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Moves the engine clock to the moment the next token request may go.
    void passBackOff() { CTimeThread::advanceForTest(http->TokenRetryDueIn()); }

    TempDir work;
    CallbackLog log;
    int refusals = 0;
};

} // namespace

TEST_F(HttpLayer, RefusedRequestsBackOffAndTheFirstTokenIsStored)
{
    std::unique_ptr<CAppManager> bad = user("wrong key");
    ASSERT_TRUE(pump([&] { return log.auths().size() == 1; }, bad.get()));
    EXPECT_EQ(log.auths(), std::vector<bool> { false });
    EXPECT_EQ(http->TokenRetryInterval(), 2000u);
    // Not due yet: nothing goes out.
    EXPECT_GT(http->TokenRetryDueIn(), 0u);
    http->RequestToken(bad.get());
    EXPECT_FALSE(http->TokenRequestInFlight());
    passBackOff();
    http->RequestToken(bad.get());
    EXPECT_TRUE(http->TokenRequestInFlight());
    ASSERT_TRUE(pump([&] { return log.auths().size() == 2; }, bad.get()));
    EXPECT_EQ(http->TokenRetryInterval(), 4000u);
    EXPECT_EQ(fake.counters(Resource::Token).requests, 2);
    bad.reset();

    // A 200 without a token is a failure the host hears, and the back-off starts again from 1 s.
    std::unique_ptr<CAppManager> good = user("key-1");
    VLFakeFileSyncService::Fault noToken;
    noToken.times = 1;
    noToken.body = QByteArray("{}");
    fake.injectFault(Resource::Token, noToken);
    passBackOff();
    ASSERT_TRUE(pump([&] { return log.auths().size() == 3; }, good.get()));
    EXPECT_EQ(log.auths().back(), false);
    EXPECT_EQ(http->TokenRetryInterval(), 1000u);

    passBackOff();
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));
    EXPECT_EQ(log.auths().size(), 3u);
    // The token of the answer without "tk" was issued too; the last one is in use.
    ASSERT_EQ(fake.tokens("u1").size(), 2);
    const std::string token = fake.tokens("u1").back().toStdString();
    EXPECT_EQ(http->TokenHeader(), CHttpClientManager::kTokenHeaderPrefix + token);
    // Kept as raw bytes with the user: the next sign-in reads it back in the same form.
    std::unique_ptr<CAppManager> again = user("key-1");
    ASSERT_TRUE(again->getToken());
    EXPECT_EQ(base64_encode_b2s(
                  reinterpret_cast<const unsigned char *>(again->Token().data()), again->Token().size()),
        token);
    // Every member of the body is text, written compactly in name order.
    EXPECT_EQ(CHttpClientManager::TokenBody(*again),
        "{\"auth_app\":\"browser\",\"auth_device\":\"tablet\",\"auth_key\":\"key-1\",\"des\":\"u1\","
        "\"device\":"
        "\"tablet\",\"plat\":\"5\",\"user\":\"u1\",\"version\":\"100\"}\n");
    EXPECT_TRUE(fake.protocolNotes().isEmpty()) << fake.protocolNotes().join("\n").toStdString();
}

TEST_F(HttpLayer, RefusalOfAnOlderTokenFailsOnlyThatRequest)
{
    const std::string url = CSyncProtocol::RevLogURL(0, "disk");
    http->SetToken("b2xkZXI=", "u1");
    CHttpClient *older = http->GetClient();
    http->SetToken("bmV3ZXI=", "u1");
    CHttpClient *current = http->GetClient();

    older->GetA(url, 600);
    ASSERT_TRUE(pump([&] { return older->IsDone(); }));
    EXPECT_EQ(older->GetLastError(), CHttpClient::Failed);
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(http->TokenHeader(), std::string(CHttpClientManager::kTokenHeaderPrefix) + "bmV3ZXI=");
    EXPECT_EQ(fake.requests().back().header("X-Vorlane-FileSync-Token"), "b2xkZXI=");

    // The same refusal of the token held now: it is forgotten and a new one is due.
    current->GetA(url, 600);
    ASSERT_TRUE(pump([&] { return current->IsDone() && refusals == 1; }));
    EXPECT_TRUE(http->TokenHeader().empty());
    EXPECT_FALSE(http->HasToken());
    http->PutClient(&older);
    http->PutClient(&current);
    EXPECT_EQ(http->BusyCount(), 0u);
}

TEST_F(HttpLayer, TraceLeavesOutTheTokenAndEveryBody)
{
    const std::string trace = work / "trace.log";
    ASSERT_EQ(GlobalLogger::instance()->set_log_file(4, trace.c_str()), 0);
    http->SetToken("c2VjcmV0LXRva2Vu", "u1");
    CHttpClient *client = http->GetClient(true);
    // Large enough that libcurl would otherwise announce it with "Expect: 100-continue".
    std::string body = "hush-key";
    body.resize(2 * 1024 * 1024, 'x');
    client->PostA(CHttpClient::GetURL() + "/seg/" + std::string(64, 'a'), body.data(), body.size(), 600);
    ASSERT_TRUE(pump([&] { return client->IsDone(); }));
    http->PutClient(&client);
    GlobalLogger::instance()->set_log_file(4, "/dev/null");

    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    EXPECT_NE(text.str().find("POST /filesync/seg/" + std::string(64, 'a') + " HTTP/1.1"), std::string::npos)
        << text.str().substr(0, 2000);
    EXPECT_NE(text.str().find("X-Vorlane-FileSync-Token: (hidden)"), std::string::npos);
    EXPECT_EQ(text.str().find("c2VjcmV0LXRva2Vu"), std::string::npos);
    EXPECT_EQ(text.str().find("hush-key"), std::string::npos);
    EXPECT_EQ(text.str().find("Expect"), std::string::npos);
    // The token did go out.
    EXPECT_EQ(fake.requests().back().header("X-Vorlane-FileSync-Token"), "c2VjcmV0LXRva2Vu");
}

// A cookie the service sets goes with every later request of the session (the cookie engine is
// switched on once per handle and survives the resets between requests), and its value never
// reaches the trace.
TEST_F(HttpLayer, CookiesFlowBetweenRequestsAndStayOutOfTheTrace)
{
    VLFakeFileSyncService::Fault cookie;
    cookie.times = 1;
    cookie.setCookie = "session=c00kie-value; Path=/";
    fake.injectFault(Resource::Token, cookie);
    std::unique_ptr<CAppManager> good = user("key-1");
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));

    const std::string trace = work / "cookie-trace.log";
    ASSERT_EQ(GlobalLogger::instance()->set_log_file(4, trace.c_str()), 0);
    for (int i = 0; i < 3; ++i) {
        CHttpClient *client = http->GetClient(true);
        client->GetA(CSyncProtocol::RevLogURL(0, "disk"), 600);
        ASSERT_TRUE(pump([&] { return client->IsDone(); }));
        http->PutClient(&client);
        EXPECT_EQ(fake.requests().back().header("Cookie"), "session=c00kie-value");
    }
    GlobalLogger::instance()->set_log_file(4, "/dev/null");
    std::stringstream text;
    text << std::ifstream(trace).rdbuf();
    EXPECT_NE(text.str().find("Cookie: (hidden)"), std::string::npos);
    EXPECT_EQ(text.str().find("c00kie-value"), std::string::npos);
}

TEST_F(HttpLayer, StalledAnswerFailsAtTheNextSweep)
{
    std::unique_ptr<CAppManager> good = user("key-1");
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));
    VLFakeFileSyncService::Fault stall;
    stall.stallAfterBytes = 0;
    fake.injectFault(Resource::RevisionLog, stall);
    CHttpClient *client = http->GetClient();
    client->GetA(CSyncProtocol::RevLogURL(0, "disk"), 600);
    ASSERT_TRUE(pump([&] { return fake.counters(Resource::RevisionLog).requests == 1; }));
    pump([] { return false; }, nullptr, 50); // the head arrives, then nothing
    EXPECT_FALSE(client->IsDone());
    CTimeThread::advanceForTest(CHttpClient::kStallTimeoutMs + 5000);
    ASSERT_TRUE(pump([&] { return client->IsDone(); }));
    EXPECT_EQ(client->GetLastError(), CHttpClient::Failed);
    http->PutClient(&client);
}

// The layer waits on the sockets of the requests under way and on its wake-up, never out its whole
// limit: an answer that comes late ends the wait when it comes, and a wake-up from another thread
// (whether it comes before the wait or during it) ends a wait with nothing under way, and so does a
// request that fails as it starts.
TEST_F(HttpLayer, AWaitEndsWithTheAnswerOrAWakeUpNotAtItsLimit)
{
    std::unique_ptr<CAppManager> good = user("key-1");
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));
    VLFakeFileSyncService::Fault late;
    late.times = 1;
    late.delayMs = 300;
    fake.injectFault(Resource::RevisionLog, late);
    CHttpClient *client = http->GetClient();
    client->GetA(CSyncProtocol::RevLogURL(0, "disk"), 600);
    const auto start = std::chrono::steady_clock::now();
    for (int waits = 0; waits < 20 && !client->IsDone(); ++waits)
        http->PerformIO(60000);
    EXPECT_TRUE(client->IsDone());
    EXPECT_EQ(client->GetResponseCode(), 200);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    http->PutClient(&client);

    std::thread waker([&] { http->Wakeup(); });
    const auto idle = std::chrono::steady_clock::now();
    http->PerformIO(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - idle, std::chrono::seconds(30));
    waker.join();

    // A request that ends as it starts (libcurl knows no such scheme) ends the wait too: the
    // request starts before the wait, and its end is seen before the wait would begin.
    CHttpClient *refused = http->GetClient();
    refused->GetA("nosuch://127.0.0.1/", 600);
    const auto failing = std::chrono::steady_clock::now();
    http->PerformIO(60000);
    EXPECT_LT(std::chrono::steady_clock::now() - failing, std::chrono::seconds(30));
    EXPECT_TRUE(refused->IsDone());
    EXPECT_EQ(refused->GetLastError(), CHttpClient::Failed);
    http->PutClient(&refused);
}

TEST_F(HttpLayer, FailedLogRequestsBackOffFromTwoSecondsAndSnapshotMetaIsKept)
{
    std::unique_ptr<CAppManager> good = user("key-1");
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));
    fake.putFile("u1", "disk", "a.txt", "a");
    const std::string root = work / "root";
    SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    CAppNode app("u1", "disk", work / "data", attribute);
    CSnapshot &snapshot = *app.Snapshot();
    // The first cycle: snapshot, then the log until it is read.
    ASSERT_TRUE(pump([&] {
        app.TimerCall();
        return !snapshot.SnapshotNeeded() && !snapshot.OnTheWay();
    }));
    EXPECT_EQ(snapshot.SnapshotMeta().rfind("rn=", 0), 0u) << snapshot.SnapshotMeta();
    EXPECT_EQ(snapshot.Revision(), 2u);

    VLFakeFileSyncService::Fault failing;
    failing.status = 500;
    fake.injectFault(Resource::RevisionLog, failing);
    CTimeThread::advanceForTest(snapshot.LogInterval());
    for (uint32_t expected : { 2000u, 4000u, 8000u, 16000u, 32000u }) {
        const int before = fake.counters(Resource::RevisionLog).requests;
        ASSERT_TRUE(pump([&] {
            app.TimerCall();
            return fake.counters(Resource::RevisionLog).requests == before + 1 && !snapshot.OnTheWay();
        }));
        EXPECT_EQ(snapshot.LogInterval(), expected);
        EXPECT_EQ(snapshot.GetNextRevSecs(), int(expected / 1000));
        // Nothing goes out before the interval has passed.
        app.TimerCall();
        EXPECT_FALSE(snapshot.OnTheWay());
        CTimeThread::advanceForTest(expected);
    }
}

TEST_F(HttpLayer, SyncTasksComeFromTheFullComparisonOnceTheCycleEndsThenFromTheLog)
{
    std::unique_ptr<CAppManager> good = user("key-1");
    ASSERT_TRUE(pump([&] { return good->HasToken(); }, good.get()));
    fake.putFile("u1", "disk", "a.txt", "a");
    fake.makeDirectory("u1", "disk", "d");
    fake.putFile("u1", "disk", "d/b.txt", "b");
    const std::string root = work / "root";
    SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    CAppNode app("u1", "disk", work / "data", attribute);
    CSnapshot &snapshot = *app.Snapshot();
    // A file this device changed since it was last in step goes up.
    std::ofstream(root + "/mine.txt") << "mine";
    SnapshotNode changed;
    changed.state = SnapshotNode::Present;
    changed.revision = 1;
    changed.meta.flags = FileBasicMeta::RegularFile;
    snapshot.AddLocal("mine.txt", changed);
    app.SetLocalSync(true);
    app.SetComparePending(true);

    std::list<std::unique_ptr<TaskNode>> handed;
    // The timer's snapshot steps; the timer itself would hand the tasks to the scheduler.
    const auto timer = [&] {
        snapshot.RequestSnapshot();
        snapshot.RequestRevLog(false);
    };
    // Nothing is compared before the snapshot is read and the log cycle has ended.
    ASSERT_TRUE(pump([&] {
        timer();
        snapshot.AddTask(handed);
        EXPECT_TRUE(handed.empty() || !snapshot.CycleOpen());
        return !snapshot.SnapshotNeeded() && !snapshot.OnTheWay();
    }));
    EXPECT_TRUE(snapshot.CompareReady());
    snapshot.AddTask(handed);
    EXPECT_FALSE(app.ComparePending());
    std::map<std::string, uint32_t> ops;
    for (const auto &task : handed)
        ops[task->_path] = task->_op;
    const std::map<std::string, uint32_t> expected = { { "a.txt", TaskNode::PullAdd },
        { "d", TaskNode::PullAdd }, { "d/b.txt", TaskNode::PullAdd }, { "mine.txt", TaskNode::PushAdd } };
    EXPECT_EQ(ops, expected);

    // Later changes of another device come from the log alone, one task per path.
    handed.clear();
    fake.putFile("u1", "disk", "a.txt", "a2");
    fake.putFile("u1", "disk", "a.txt", "a3");
    fake.putFile("u1", "disk", "c.txt", "c");
    CTimeThread::advanceForTest(snapshot.LogInterval());
    ASSERT_TRUE(pump([&] {
        timer();
        snapshot.AddTask(handed);
        return !handed.empty();
    }));
    ops.clear();
    for (const auto &task : handed)
        ops[task->_path] = task->_op;
    const std::map<std::string, uint32_t> fromLog
        = { { "a.txt", TaskNode::PullAdd }, { "c.txt", TaskNode::PullAdd } };
    EXPECT_EQ(ops, fromLog);
    EXPECT_EQ(handed.front()->_info.revision, snapshot.FindSerSnapshot("a.txt")->revision);
}

TEST_F(EngineSync, RevokedTokenIsReplacedAndAStoredOneServesTheNextSignIn)
{
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(log.waitFor([&] { return !log.empties().empty(); }));
    EXPECT_EQ(fake.counters(Resource::Token).requests, 1);

    // A new start signs in with the stored token: no token request.
    ASSERT_EQ(vl_cs_stop(), 0);
    ASSERT_EQ(vl_cs_start(fake.baseUrl().toUtf8().constData()), 0);
    fake.resetCounters();
    ASSERT_EQ(login(), 0);
    ASSERT_EQ(openApp("disk", VL_CS_NOTIFY_PATCH), 0);
    ASSERT_TRUE(update("disk"));
    EXPECT_EQ(fake.counters(Resource::Token).requests, 0);

    // Revoked: the refused log request brings a new token, and the update ends on its retry.
    fake.revokeTokens(kUser);
    const int before = log.updateEnds();
    ASSERT_EQ(vl_cs_app_update(kUser, "disk", &CallbackLog::onUpdateEnd, &log), 0);
    ASSERT_TRUE(log.waitFor([&] { return fake.tokens(kUser).size() == 1; }));
    CTimeThread::advanceForTest(2000); // the log's first retry after a failure
    EXPECT_EQ(vl_cs_app_ls(kUser, "disk", false, nullptr, nullptr), 0); // wakes the engine
    ASSERT_TRUE(log.waitFor([&] { return log.updateEnds() > before; }));
    EXPECT_EQ(fake.counters(Resource::Token).requests, 1);
    for (bool ok : log.auths())
        EXPECT_TRUE(ok);
}

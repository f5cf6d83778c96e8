/*
 * Runs a push engine against a fake push service on loopback and checks three things: the frames
 * that go out, the events the delegate hears and the state the engine is left in. The fixture
 * points the "pushHost" setting at the fake before a test starts the channel; a start opens the
 * socket and sends the client binding, and a successful answer lets the heartbeats run. Tests then
 * change the fake's answers, push notices or swap the address to reach the failing paths. Since
 * the traffic is asynchronous, they wait on recorded events or frames before they compare.
 */
#include "core/CloudApp/VLPushEngine.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/LoopbackTlsOrigin.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

namespace {

// A delegate that writes down what it hears.
struct Recorder : VLPushEngineDelegate {
    void connectDidSuccess() override { events << QStringLiteral("success"); }
    void connectDidFail() override { events << QStringLiteral("fail"); }
    void connectDidClose() override { events << QStringLiteral("close"); }
    void connectDidReceiveMessage(const QVariantMap &data, const QString &protocol) override
    {
        events << protocol;
        received << data;
    }
    // Channel events and the protocol names of messages share this list, so one comparison checks
    // both what arrived and in which order.
    QStringList events;
    // Filled only by messages, so its indexes differ from those of events: after a binding,
    // events[0] is "success" while received[0] is the first notice.
    QList<QVariantMap> received;
};

// One "second" of the channel lasts 5 ms: the answer time-out is 650 ms, a new socket's heartbeat
// period 1.5 s, the shortest period 150 ms.
constexpr VLPushTiming kTiming { 5, 130, 300 };

// Members are destroyed in reverse order, so the engine goes before the recorder it reports to and
// the service it talks to.
class PushEngineTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(service.start());
        VLServiceSettings::setOverride(QStringLiteral("pushHost"), service.url());
        engine.setDelegate(&recorder);
    }
    void TearDown() override
    {
        // Detached before the service stops, so that a connection lost during the shutdown is not
        // reported to the recorder.
        engine.setDelegate(nullptr);
        service.stop();
        VLCoreTestHome::TearDown();
    }
    // User "0" stands for a client with no apps and a null token; any other user gets two apps and
    // a token made from the id, so "42" carries "key-42".
    static VLClient client(const QString &user)
    {
        VLClient c;
        c.userID = user;
        c.appList = user == QLatin1String("0") ? QStringList() : QStringList { "tbsc", "dsnd" };
        c.clientID = QString(40, QLatin1Char('b'));
        c.clientType = QStringLiteral("app");
        c.clientVersion = QStringLiteral("4.0");
        c.clientLanguage = QStringLiteral("en");
        c.authToken = user == QLatin1String("0") ? QString() : QStringLiteral("key-") + user;
        return c;
    }
    // Starts the channel for the user and waits until the binding was answered with success.
    void bind(const QString &user)
    {
        engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
            { client(user) }, client(user).clientID, QStringLiteral("  "));
        // Looks for "success" anywhere in the list, so a test that binds again must clear the
        // events first or an earlier success ends the wait at once. A failed assertion here leaves
        // only this helper; the calling test runs on.
        ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains("success"); }));
    }

    VLFakePushService service;
    Recorder recorder;
    VLPushEngine engine { kTiming };
};

TEST_F(PushEngineTest, BindingCarriesTheClientsAndSuccessStartsTheHeartbeat)
{
    bind(QStringLiteral("42"));
    const auto bindings = service.frames("ClientBinding");
    ASSERT_EQ(bindings.size(), 1);
    EXPECT_EQ(bindings[0].version.toInt(), 2);
    const QVariantMap data = bindings[0].data;
    EXPECT_EQ(data.value("device_id").toString(), QString(40, QLatin1Char('b')));
    EXPECT_EQ(data.value("_apn_device_token").toString(), "  "); // sent as it is here
    const QVariantList clients = data.value("client_list").toList();
    ASSERT_EQ(clients.size(), 1);
    const QVariantMap c = clients[0].toMap();
    EXPECT_EQ(c.value("user_id"), "42");
    EXPECT_EQ(c.value("app_list").toStringList(), (QStringList { "tbsc", "dsnd" }));
    EXPECT_EQ(c.value("auth_token"), "key-42");
    EXPECT_EQ(c.value("client_pn"), "0");
    EXPECT_EQ(c.value("client_location"), "cn");
    // Only the type is checked: a field missing from the map would give an invalid variant and
    // fail here.
    for (const char *name : { "client_id", "client_type", "client_version", "client_language" })
        EXPECT_EQ(c.value(name).typeId(), QMetaType::QString) << name;
    ASSERT_TRUE(engine.webSocket());
    EXPECT_TRUE(engine.webSocket()->timer.isActive());
    // The binding's answer has ended the wait, so only the heartbeat timer is left running.
    EXPECT_FALSE(engine.webSocket()->responseTimer.isActive());

    // The service's interval, less 50 s, never below 30 s.
    const struct {
        QVariant interval;
        // 100 gives 50 and 80 lands exactly on the floor; 60 would give 10 and is raised to 30,
        // which is also used when the notice has no interval. A number sent as text counts too:
        // "400" gives 350. The last row shows the upper limit of 86400: without it, 999999950
        // times 5 ms would not fit the timer's int.
        int period;
    } rows[]
        = { { 100, 50 }, { 60, 30 }, { 80, 30 }, { QVariant(), 30 }, { "400", 350 }, { 1000000000, 86400 } };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.interval.toString().toStdString());
        QVariantMap notice;
        if (row.interval.isValid())
            notice.insert("interval", row.interval);
        service.sendToAll("HeartBeatInterval", notice);
        ASSERT_TRUE(VLWait::waitFor([&] { return engine.webSocket()->intervalSeconds == row.period; }));
        EXPECT_EQ(engine.webSocket()->timer.interval(), row.period * kTiming.millisecondsPerSecond);
    }
    // The last row left a period of 86400 × 5 ms, or 432 s, far too long to wait for. An interval
    // of 100 brings it to 50 × 5 = 250 ms.
    service.sendToAll("HeartBeatInterval", { { "interval", 100 } });
    ASSERT_TRUE(VLWait::waitFor([&] { return service.frames("HeartBeat").size() >= 2; }));
    const QVariantMap beat = service.frames("HeartBeat").last().data;
    // The beat reports the reduced period in seconds, not the 100 the service sent nor the scaled
    // milliseconds.
    EXPECT_EQ(beat.value("interval").toInt(), 50);
    EXPECT_EQ(beat.value("echo"), true);
    // Interval notices and heartbeat answers are handled inside the engine; the delegate has heard
    // nothing but the binding.
    EXPECT_EQ(recorder.events, QStringList { "success" });
}

// A tick while an answer is awaited sends nothing; an answer that never comes closes the socket.
TEST_F(PushEngineTest, AnUnansweredHeartbeatClosesTheSocket)
{
    // The first field says whether the fake answers at all, so the code beside it plays no part
    // here.
    service.setHeartBeatAnswer({ false, 0 });
    bind(QStringLiteral("42"));
    service.sendToAll("HeartBeatInterval", { { "interval", 60 } }); // 150 ms against a 650 ms wait
    ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains("close"); }));
    // At 150 ms a tick, four more fall inside the 650 ms wait; a single frame shows that they sent
    // nothing.
    EXPECT_EQ(service.frames("HeartBeat").size(), 1);
    EXPECT_EQ(engine.webSocket(), nullptr);
    EXPECT_FALSE(engine.hasBeenOpened());
}

// The binding's answer: code 0 or no code binds; any other code closes. A heartbeat's answer stops
// the wait whatever its code.
TEST_F(PushEngineTest, TheBindingAnswerDecides)
{
    const struct {
        const char *name;
        VLFakePushService::Answer answer;
        QStringList events;
    } rows[] = {
        { "zero", { true, 0 }, { "success" } },
        { "no code", { true, std::nullopt }, { "success" } },
        { "refused", { true, 7 }, { "close" } },
        { "no answer", { false, 0 }, { "close" } },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        recorder.events.clear();
        service.setBindingAnswer(row.answer);
        engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
            { client("0") }, "dev", QString());
        // The "no answer" row gets its event only once the 650 ms answer time-out has run out.
        ASSERT_TRUE(VLWait::waitFor([&] { return !recorder.events.isEmpty(); }));
        EXPECT_EQ(recorder.events, row.events);
        engine.close();
        // The socket must be gone before the next row, or its start would re-bind over the open
        // one instead of opening a new connection.
        ASSERT_TRUE(VLWait::waitFor([&] { return engine.webSocket() == nullptr; }));
    }

    recorder.events.clear();
    service.setBindingAnswer({ true, 0 });
    service.setHeartBeatAnswer({ true, 7 });
    bind(QStringLiteral("0"));
    service.sendToAll("HeartBeatInterval", { { "interval", 60 } });
    // A third beat proves that code 7 ended the wait twice: had it been ignored, the following
    // ticks would have sent nothing, and had it counted as a refusal, the channel would have
    // closed.
    ASSERT_TRUE(VLWait::waitFor([&] { return service.frames("HeartBeat").size() >= 3; }));
    EXPECT_EQ(recorder.events, QStringList { "success" });
}

// Notices reach the delegate; frames that are not objects with a protocol and a data object, and
// unknown names, are dropped.
TEST_F(PushEngineTest, NoticesReachTheDelegateAndOddFramesAreDropped)
{
    bind(QStringLiteral("42"));
    // Each frame breaks a different condition: invalid JSON, an array at the top, no data, data
    // that is text, a numeric protocol, an unknown name, and a known-looking name whose request is
    // an array.
    for (const char *raw : { "not json", "[1,2]", "{\"protocol\":\"SyncMessage\"}",
             "{\"protocol\":\"SyncMessage\",\"data\":\"text\"}", "{\"protocol\":7,\"data\":{}}",
             "{\"protocol\":\"Unknown\",\"data\":{}}",
             "{\"protocol\":\"ResultNotify\",\"data\":{\"request\":[]}}" })
        service.sendRawToAll(QString::fromLatin1(raw));
    service.sendToAll("SyncMessage", { { "user_id", "42" }, { "app_id", "dsnd" } });
    service.sendToAll("BroadcastMessage", { { "text", "hello" } });
    // Frames on one connection arrive in order, so once both valid notices are here the odd ones
    // before them have been dealt with, and an exact count of three shows they left no event.
    ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.size() == 3; }));
    EXPECT_EQ(recorder.events, (QStringList { "success", "SyncMessage", "BroadcastMessage" }));
    EXPECT_EQ(recorder.received[0].value("app_id"), "dsnd");
    EXPECT_TRUE(engine.isOpen());
}

// Re-binding over an open socket goes out at once; unbinding goes out only while open, with a
// blank token sent as "".
TEST_F(PushEngineTest, RebindAndUnbindOverAnOpenSocket)
{
    // No socket is open yet, so this request is dropped rather than kept for later; the count of
    // three frames below would be four otherwise.
    engine.unbindAPNDeviceTokenWithUserIdAndDeviceToken("7", "tok");
    bind(QStringLiteral("42"));
    engine.unbindAPNDeviceTokenWithUserIdAndDeviceToken("42", " \t");
    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client("0") }, "dev", QString());
    // The unbinding was sent earlier on the same connection, so waiting for the second binding
    // covers it as well.
    ASSERT_TRUE(VLWait::waitFor([&] { return service.frames("ClientBinding").size() == 2; }));
    const auto frames = service.frames();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[1].protocol, "UnbindAPNDevice");
    EXPECT_EQ(frames[1].data, (QVariantMap { { "user_id", "42" }, { "device_token", "" } }));
    EXPECT_EQ(frames[2].data.value("client_list").toList()[0].toMap().value("auth_token"), "");
    // Still one connection: the second start reused the open socket.
    EXPECT_EQ(service.acceptedConnections(), 1);
}

// The key never travels unencrypted to another machine.
TEST(PushAddressTest, OnlyEncryptedOrLoopbackAddressesCarryTheKey)
{
    const struct {
        const char *url;
        bool allowed;
    } rows[] = {
        { "wss://push.example.com/ws", true },
        { "ws://127.0.0.1:4000", true },
        { "ws://localhost:4000", true },
        { "ws://[::1]:4000", true },
        { "ws://push.example.com/ws", false },
        { "ws://10.0.0.1/ws", false },
        { "http://127.0.0.1/", false },
        { "", false },
    };
    for (const auto &row : rows)
        EXPECT_EQ(VLPushEngine::isAllowedAddress(QUrl(QString::fromLatin1(row.url))), row.allowed) << row.url;
}

// A service that takes the connection but never completes the handshake: the opening gives up
// after the answer time, is reported, and the next start tries a new connection.
TEST_F(PushEngineTest, AnOpeningThatNeverCompletesFailsAndIsTriedAgain)
{
    QTcpServer silent;
    // Counts the connections taken. The sockets belong to the server, which deletes them when it
    // goes out of scope.
    QList<QTcpSocket *> held;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            held.append(socket);
    });
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    VLServiceSettings::setOverride(
        QStringLiteral("pushHost"), QStringLiteral("ws://127.0.0.1:%1").arg(silent.serverPort()));
    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client("42") }, "dev", QString());
    ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains("fail"); }));
    // The failed opening leaves no socket behind, which is what lets the next start connect
    // afresh.
    EXPECT_EQ(engine.webSocket(), nullptr);
    EXPECT_FALSE(engine.hasBeenOpened());
    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client("42") }, "dev", QString());
    EXPECT_TRUE(VLWait::waitFor([&] { return held.size() == 2; }));
}

TEST_F(PushEngineTest, AnAddressThatIsNotAllowedOpensNothing)
{
    VLServiceSettings::setOverride(QStringLiteral("pushHost"), "ws://push.example.com/ws");
    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client("42") }, "dev", QString());
    // Checked right after the call without waiting: the address is refused before a socket is
    // created.
    EXPECT_EQ(engine.webSocket(), nullptr);
    EXPECT_FALSE(engine.hasBeenOpened());
}

} // namespace

namespace {

// Over TLS the service's certificate is checked: trusted through the extra-authorities setting it
// binds; untrusted, the channel fails and nothing is sent.
TEST_F(PushEngineTest, TlsBindsOnlyWithATrustedCertificate)
{
    QSslConfiguration tls;
    QByteArray certificate;
    ASSERT_TRUE(LoopbackTlsOrigin::makeServerConfiguration(tls, certificate));
    VLFakePushService secure;
    ASSERT_TRUE(secure.start(tls));
    // Plain ws on loopback is allowed too, so without this check the test could bind without any
    // certificate being involved.
    ASSERT_TRUE(secure.url().startsWith("wss://"));
    VLServiceSettings::setOverride(QStringLiteral("pushHost"), secure.url());

    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken(
        { client("42") }, "dev", QString());
    ASSERT_TRUE(VLWait::waitFor([&] { return recorder.events.contains("fail"); }));
    // The binding carries the user's token, so no frame may reach a service whose certificate was
    // not accepted.
    EXPECT_TRUE(secure.frames().isEmpty());

    const QString ca = homePath() + QStringLiteral("/push-ca.pem");
    ASSERT_TRUE(VLTestFiles::writeFile(ca, certificate));
    // Set only after the first failure, so the same engine and the same service differ in nothing
    // but this setting when the second start succeeds.
    VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
    bind(QStringLiteral("42"));
    EXPECT_EQ(secure.frames("ClientBinding").size(), 1);
}

} // namespace

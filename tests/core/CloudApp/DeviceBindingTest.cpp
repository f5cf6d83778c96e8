/*
 * Checks how a device is bound to a user, how the list of the user's other devices is fetched,
 * cached and ordered, and how push notices refresh it. The fixture runs a fake device service over
 * TLS and shortens the retry delay; most tests first call startBound(), which binds and then
 * clears the recorded requests so that later counts start at zero. Answers are queued or delayed
 * in the fake to fix the order of events. Lists are compared as short texts such as "a+" for
 * online and "a-" for offline. The last two tests need no service and check sorting and naming
 * alone.
 */
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/VLBindEngine.h"
#include "core/CloudApp/VLDeviceBinding.h"
#include "core/CloudApp/VLPushEngine.h"
#include "core/Core/VLCloudTiming.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeDeviceService.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Endpoint = VLFakeDeviceService::Endpoint;

// Above 2147483647, the largest signed 32-bit value: cut to a signed 32-bit integer it would
// become -94967295, and the path check in the first test would fail.
constexpr qint64 kUid = 4200000001LL; // beyond 32 bits: the id must travel whole
// Holds characters that URL or form encoding would change, so a key that is encoded on its way
// into the JSON body shows up as a mismatch.
const QString kKey = QStringLiteral("key+/=&secret");
const QString kOwnId = CloudServicesUtils::formateDeviceID(QStringLiteral("this-device"));
// The tests measure gaps and quiet periods in multiples of this delay, so changing it scales their
// waits too.
constexpr int kRetryMs = 300;

// The device binding against the device service fake over verified TLS.
class DeviceBindingTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(service.startTls());
        const QString ca = homePath() + QStringLiteral("/device-ca.pem");
        ASSERT_TRUE(service.writeCertificate(ca));
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
        VLServiceSettings::setOverride(QStringLiteral("deviceHost"), service.baseUrl());
        service.setUser(kUid, kKey);
        // Only the retry delay differs from the defaults. The setting reaches beyond this fixture,
        // so TearDown has to reset it.
        VLCloudTiming timing;
        timing.bindRetryMs = kRetryMs;
        VLCloudTiming::setForTesting(timing);
    }
    void TearDown() override
    {
        // The binding goes first, while the service it talks to is still running and the test
        // timing still holds.
        binding.reset();
        service.stop();
        VLCloudTiming::resetForTesting();
        VLCoreTestHome::TearDown();
    }

    // Started and bound, with nothing asked of the service since.
    void startBound()
    {
        // Requests are cleared only after the binding has succeeded; otherwise the bind request
        // would be part of what the tests count.
        binding->start(kUid, kKey, kOwnId);
        ASSERT_TRUE(VLWait::waitFor([&] { return binding->isBinded(); }));
        service.clearRequests();
    }

    std::optional<QList<VLDevice>> listDevices()
    {
        // The outer optional tells whether the callback has run, the inner one whether it brought
        // a list. The return value folds both into nullopt, but a callback that never came also
        // fails the expectation below.
        std::optional<std::optional<QList<VLDevice>>> result;
        binding->getRegisteredDeviceWithReturnBlock(
            [&](const std::optional<QList<VLDevice>> &devices) { result = devices; });
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        return result.value_or(std::nullopt);
    }

    // "<id>+" for an online device, "<id>-" for an offline one.
    static QStringList summary(const QList<VLDevice> &devices)
    {
        QStringList list;
        for (const VLDevice &device : devices)
            list << device.deviceID + (device.isOnline ? "+" : "-");
        return list;
    }

    VLFakeDeviceService service;
    std::unique_ptr<VLDeviceBinding> binding = std::make_unique<VLDeviceBinding>();
};

TEST_F(DeviceBindingTest, AFailedBindingIsRetriedApartUntilItSucceeds)
{
    // Two refusals and then a success: three bind requests must arrive, and deviceBound must be
    // emitted once, for the last of them.
    service.failNext(Endpoint::Bind, 2);
    QSignalSpy bound(binding.get(), &VLDeviceBinding::deviceBound);
    binding->start(kUid, kKey, kOwnId);
    ASSERT_TRUE(VLWait::waitFor([&] { return binding->isBinded(); }));
    EXPECT_EQ(bound.count(), 1);

    // Arrival times are taken at the service, so the gaps show when attempts really came. With a
    // delay of 300 ms, the second and third must each follow the one before by at least that long.
    const QList<qint64> arrivals = service.arrivals(Endpoint::Bind);
    ASSERT_EQ(arrivals.size(), 3);
    EXPECT_GE(arrivals[1] - arrivals[0], kRetryMs);
    EXPECT_GE(arrivals[2] - arrivals[1], kRetryMs);
    ASSERT_EQ(service.devices(kUid).size(), 1);
    EXPECT_EQ(service.devices(kUid).first().id, kOwnId);

    // What the service was told: the user's id whole in the address, every member text, the key
    // as given, a name without blanks, the connection closed, the Host with its port.
    const VLFakeHttpRequest last = service.requests(Endpoint::Bind).last();
    EXPECT_EQ(last.path, "/device/bind/" + QByteArray::number(kUid));
    EXPECT_EQ(last.header("host"), "127.0.0.1:" + QByteArray::number(service.port()));
    EXPECT_EQ(last.header("connection").toLower(), "close");
    EXPECT_EQ(last.header("content-type"), "application/json");
    const QJsonObject body = QJsonDocument::fromJson(last.body).object();
    // The count is exact, so adding a member to the bind request means changing this number as
    // well. The loop then demands text for each value, numbers included.
    EXPECT_EQ(body.keys().size(), 10);
    for (const QString &key : body.keys())
        EXPECT_TRUE(body.value(key).isString()) << key.toStdString();
    EXPECT_EQ(body.value("key").toString(), kKey);
    EXPECT_EQ(body.value("device_type").toString(), "pad/ipad");
    EXPECT_FALSE(body.value("device_name").toString().contains(' '));
    // Width and height in digits with a star between them, as in 1024*768.
    EXPECT_TRUE(
        QRegularExpression("^\\d+\\*\\d+$").match(body.value("device_resolution").toString()).hasMatch());

    // Bound: no attempt follows.
    EXPECT_FALSE(binding->isBindRetryPending());
    // Here the wait is expected to run out: for 900 ms, three retry delays, no fourth request may
    // arrive.
    EXPECT_FALSE(VLWait::waitFor([&] { return service.requests(Endpoint::Bind).size() > 3; }, 3 * kRetryMs));
}

TEST_F(DeviceBindingTest, SignOutStopsTheAttempts)
{
    struct Case {
        const char *what;
        bool answerPending; // signed out while an attempt waits for its answer, else for its timer
    };
    const Case cases[] = { { "while the retry timer runs", false }, { "while an answer is pending", true } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        service.clearRequests();
        VLFakeHttpResponse refusal = VLFakeHttpResponse::text(500, "busy");
        // In the pending case the refusal is held back for 900 ms, so stop() runs after the
        // request has arrived but well before its answer.
        refusal.delayMs = c.answerPending ? 3 * kRetryMs : 0;
        // Unlike a queued answer, this one stays for every bind request until it is withdrawn
        // below. The timer case relies on that, as it needs two refusals in a row.
        service.setAnswer(Endpoint::Bind, refusal);
        QSignalSpy bound(binding.get(), &VLDeviceBinding::deviceBound);
        binding->start(kUid, kKey, kOwnId);
        if (c.answerPending) {
            ASSERT_TRUE(VLWait::waitFor([&] { return service.requests(Endpoint::Bind).size() == 1; }));
        } else {
            // The second request proves that the timer has fired once. Waiting then for a pending
            // retry makes sure that stop() meets a running timer and not a request under way.
            ASSERT_TRUE(VLWait::waitFor([&] { return service.requests(Endpoint::Bind).size() == 2; }));
            ASSERT_TRUE(VLWait::waitFor([&] { return binding->isBindRetryPending(); }));
        }
        const qsizetype asked = service.requests(Endpoint::Bind).size();
        binding->stop();
        EXPECT_FALSE(binding->isBindRetryPending());
        // From here the service would accept a binding again, so an attempt that outlived stop()
        // would succeed and be noticed.
        service.setAnswer(Endpoint::Bind, std::nullopt);
        // 1500 ms covers both the 900 ms of the held refusal and a further retry delay of 300 ms,
        // so a late answer that started a new timer would be seen.
        EXPECT_FALSE(VLWait::waitFor(
            [&] { return service.requests(Endpoint::Bind).size() > asked || binding->isBindRetryPending(); },
            5 * kRetryMs));
        EXPECT_FALSE(binding->isBinded());
        EXPECT_EQ(bound.count(), 0);
    }
}

// The status answer as the service may give it, and the list made of it: offline devices first,
// then online ones, in the answer's order, without this device; repeats kept in the list and
// merged in the cache.
TEST_F(DeviceBindingTest, StatusAnswersGiveTheListWithoutThisDevice)
{
    const QJsonObject a { { "device_id", "a" }, { "device_name", "Pad_A" }, { "device_type", "pad/ipad" } };
    const QJsonObject b { { "device_id", "b" }, { "device_name", "Pad_B" }, { "device_type", "pad/ipad" } };
    const QJsonObject own { { "device_id", kOwnId }, { "device_name", "me" }, { "device_type", "pad/ipad" } };
    auto body
        = [](const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); };
    struct Case {
        const char *what;
        int status;
        QByteArray body;
        std::optional<QStringList> list; // nullopt: no list
        QStringList cache; // empty: nothing cached, the next listing asks again
    };
    // In the second case b is listed offline and online. The list shows it twice, as b-, a+, b+,
    // while the cache holds one entry per id: the later b+ takes the place of the earlier b-,
    // giving b+, a+. An empty list that was answered properly differs from nullopt, yet neither
    // leaves anything in the cache.
    const Case cases[] = {
        { "this device is left out", 200,
            body({ { "device_online", QJsonArray { a, own } }, { "device_offline", QJsonArray { own } } }),
            QStringList { "a+" }, { "a+" } },
        { "offline first, repeats kept, the later one cached", 200,
            body({ { "device_online", QJsonArray { a, b } }, { "device_offline", QJsonArray { b } } }),
            QStringList { "b-", "a+", "b+" }, { "b+", "a+" } },
        { "members that are no arrays are skipped", 200,
            body({ { "device_online", "a" }, { "device_offline", a } }), QStringList {}, {} },
        { "entries without a textual id are skipped", 200,
            body({ { "device_online", QJsonArray { 5, QJsonObject { { "device_id", 7 } }, a } },
                { "device_offline", QJsonValue() } }),
            QStringList { "a+" }, { "a+" } },
        { "only this device", 200, body({ { "device_online", QJsonArray { own } } }), QStringList {}, {} },
        { "another status", 503, body({ { "device_online", QJsonArray { a } } }), std::nullopt, {} },
        { "no JSON object", 200, "<html>", std::nullopt, {} },
    };
    startBound();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        binding->bindEngine().removeCachedDevices();
        service.clearRequests();
        service.queueAnswers(
            Endpoint::Status, { VLFakeHttpResponse::text(c.status, c.body, "application/json") });
        std::optional<std::optional<QList<VLDevice>>> raw;
        // The engine is asked directly, so the order seen is the one it builds itself, with
        // offline devices first. The generated device tells it which id to leave out.
        binding->bindEngine().getRegisteredDeviceWithCurrentDeviceWithReturnBlock(
            binding->generateDevice(), [&](const std::optional<QList<VLDevice>> &devices) { raw = devices; });
        ASSERT_TRUE(VLWait::waitFor([&] { return raw.has_value(); }));
        ASSERT_EQ(raw->has_value(), c.list.has_value());
        if (c.list) {
            EXPECT_EQ(summary(**raw), *c.list);
        }
        EXPECT_EQ(binding->bindEngine().hasCachedDevices(), !c.cache.isEmpty());

        // A second listing: from the cache without a request, or asked again.
        service.queueAnswers(Endpoint::Status, { VLFakeHttpResponse::text(503, "") });
        raw.reset();
        binding->bindEngine().getRegisteredDeviceWithCurrentDeviceWithReturnBlock(
            binding->generateDevice(), [&](const std::optional<QList<VLDevice>> &devices) { raw = devices; });
        ASSERT_TRUE(VLWait::waitFor([&] { return raw.has_value(); }));
        // The count covers both listings, since the record was cleared before the first: one
        // request if the cache served the second, two if it did not.
        EXPECT_EQ(service.requests(Endpoint::Status).size(), c.cache.isEmpty() ? 2 : 1);
        if (!c.cache.isEmpty()) {
            ASSERT_TRUE(raw->has_value());
            EXPECT_EQ(summary(**raw), c.cache);
        }
        binding->bindEngine().removeCachedDevices();
        // When the cache served the second listing, the queued 503 was never used and would answer
        // the next case. The reset clears the fake, so the user has to be set again.
        service.reset();
        service.setUser(kUid, kKey);
    }
}

// The list is served from the cache until sign-out; the status request carries only what the
// service needs.
TEST_F(DeviceBindingTest, TheListIsCachedUntilSignOut)
{
    service.setDevice(kUid, { "old", "Old_Pad", "pad/ipad", false });
    service.setDevice(kUid, { "new", "New_Pad", "pad/ipad", true });
    startBound();
    QSignalSpy changed(binding.get(), &VLDeviceBinding::deviceListChanged);

    const std::optional<QList<VLDevice>> first = listDevices();
    ASSERT_TRUE(first.has_value());
    // The binding returns the list in display order, online first, although the offline device was
    // set up first.
    EXPECT_EQ(summary(*first), (QStringList { "new+", "old-" }));
    EXPECT_EQ(first->first().deviceName, "New_Pad");
    EXPECT_EQ(summary(binding->deviceList()), summary(*first));
    EXPECT_EQ(changed.count(), 1);
    const QList<VLFakeHttpRequest> asked = service.requests(Endpoint::Status);
    ASSERT_EQ(asked.size(), 1);
    // QJsonObject returns its keys sorted, so this checks the exact set of members whatever order
    // they were sent in.
    EXPECT_EQ(QJsonDocument::fromJson(asked.first().body).object().keys(),
        (QStringList { "app", "device_id", "device_resolution", "key" }));

    // The service now has old online, but no push service is attached to carry a notice. The next
    // listing must still show old- from the cache, without a second request or signal.
    service.setDevice(kUid, { "old", "Old_Pad", "pad/ipad", true });
    const std::optional<QList<VLDevice>> again = listDevices();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(summary(*again), summary(*first));
    EXPECT_EQ(service.requests(Endpoint::Status).size(), 1);
    EXPECT_EQ(changed.count(), 1);

    // Signing out empties the list, which counts as a change, hence the second signal. A listing
    // after that must still call back, with nullopt, or listDevices() would fail on its wait.
    binding->stop();
    EXPECT_TRUE(binding->deviceList().isEmpty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(listDevices().has_value()); // nobody signed in
    startBound();
    const std::optional<QList<VLDevice>> fresh = listDevices();
    ASSERT_TRUE(fresh.has_value());
    // Both devices are online now, so new no longer goes ahead of old. Seeing old+ also proves
    // that the cache from before the sign-out was not used.
    EXPECT_EQ(summary(*fresh), (QStringList { "old+", "new+" }));
    EXPECT_EQ(service.requests(Endpoint::Status).size(), 1);
}

// Routes the push channel's messages as the facade does.
class NoticeRouter : public VLPushEngineDelegate {
public:
    explicit NoticeRouter(VLDeviceBinding *binding)
        : m_binding(binding)
    { }
    void connectDidSuccess() override { }
    void connectDidFail() override { }
    void connectDidClose() override { }
    void connectDidReceiveMessage(const QVariantMap &data, const QString &protocol) override
    {
        // Messages of other protocols are dropped here. The result of the handler is not used; the
        // test checks it later by calling the binding directly.
        if (protocol == QLatin1String("SyncMessage"))
            m_binding->handleMessageFromPushEngine(data);
    }

private:
    // Not owned: the binding has to outlive the router, as the fixture's member does for a router
    // local to a test.
    VLDeviceBinding *m_binding;
};

// A change of the user's devices reaches this device over the push channel: the list is fetched
// again once per notice and the change announced once.
TEST_F(DeviceBindingTest, ADeviceNoticeFetchesTheListOnce)
{
    VLFakePushService push;
    ASSERT_TRUE(push.start());
    VLServiceSettings::setOverride(QStringLiteral("pushHost"), push.url());
    // With the push service attached, a change made through setDevice also sends a notice to the
    // connected clients.
    service.setPushService(&push);
    service.setDevice(kUid, { "other", "Other_Pad", "pad/ipad", false });
    startBound();
    // Fills the cache before the notice comes, so the notice must lead to a new request and cannot
    // be served with other- from the cache.
    ASSERT_EQ(summary(listDevices().value_or(QList<VLDevice>())), QStringList { "other-" });

    int announced = 0;
    // The callback holds a reference to a local counter, so the observer has to be removed before
    // the test returns.
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLDeviceBinding::kDeviceUpdateNotification, [&](const VLNotification &) { ++announced; });
    VLPushEngine engine(VLPushTiming { 5, 130, 300 });
    NoticeRouter router(binding.get());
    engine.setDelegate(&router);
    VLClient client;
    client.userID = QString::number(kUid);
    client.appList = QStringList { "dmgt" };
    client.clientID = kOwnId;
    client.authToken = kKey;
    engine.startToConnectPushServerWithClientsWithDeviceIDAndApnDeviceToken({ client }, kOwnId, QString());
    // The channel must be open before the device changes, because the notice is sent at that
    // moment and needs a connected client.
    ASSERT_TRUE(VLWait::waitFor([&] { return engine.isOpen(); }));

    QSignalSpy changed(binding.get(), &VLDeviceBinding::deviceListChanged);
    service.clearRequests();
    service.setDevice(kUid, { "other", "Other_Pad", "pad/ipad", true }); // comes online: one notice
    ASSERT_TRUE(VLWait::waitFor([&] { return announced == 1; }));
    EXPECT_EQ(service.requests(Endpoint::Status).size(), 1);
    EXPECT_EQ(summary(binding->deviceList()), QStringList { "other+" });
    EXPECT_EQ(changed.count(), 1);

    // Notices that are not this user's device notices, or whose fields have other types.
    const QJsonObject online { { "action", "device_online" } };
    const QString onlineText = QString::fromUtf8(QJsonDocument(online).toJson(QJsonDocument::Compact));
    const QString user = QString::number(kUid);
    // Each entry spoils one thing: another user, another app, an action that is not handled, an
    // action that is a number, a message that is not JSON, a user id sent as a number, and a
    // message sent as a map instead of text.
    const QVariantMap ignored[] = {
        { { "user_id", "7" }, { "app_id", "dmgt" }, { "message", onlineText } },
        { { "user_id", user }, { "app_id", "dsnd" }, { "message", onlineText } },
        { { "user_id", user }, { "app_id", "dmgt" }, { "message", R"({"action":"device_removed"})" } },
        { { "user_id", user }, { "app_id", "dmgt" }, { "message", R"({"action":1})" } },
        { { "user_id", user }, { "app_id", "dmgt" }, { "message", "not json" } },
        { { "user_id", kUid }, { "app_id", "dmgt" }, { "message", onlineText } },
        { { "user_id", user }, { "app_id", "dmgt" }, { "message", QVariant(online.toVariantMap()) } },
    };
    for (const QVariantMap &data : ignored)
        push.sendToAll(QStringLiteral("SyncMessage"), data);
    // A proper notice follows the ignored ones on the same channel. Once it has been announced as
    // number two, a further 300 ms without a third shows that none of the others counted.
    VLFakeDeviceService::sendDeviceNotice(&push, kUid, QStringLiteral("device_online"));
    ASSERT_TRUE(VLWait::waitFor([&] { return announced == 2; }));
    EXPECT_FALSE(VLWait::waitFor([&] { return announced > 2; }, 300));
    // One request for each of the two proper notices. The second list equals the first, so it is
    // announced to observers while deviceListChanged stays silent.
    EXPECT_EQ(service.requests(Endpoint::Status).size(), 2);
    EXPECT_EQ(changed.count(), 1); // the same list again
    for (const QVariantMap &data : ignored)
        EXPECT_FALSE(binding->handleMessageFromPushEngine(data));

    // The observer and the delegate point at locals of this test, so both are detached before the
    // engine closes, and the device service lets go of the push service before that stops.
    VLNotificationCenter::defaultCenter().removeObserver(this);
    engine.setDelegate(nullptr);
    engine.close();
    service.setPushService(nullptr);
    push.stop();
}

// A list asked before a device notice that answers after the notice came: what it says is older
// than the notice (here: the other device still offline, and a device since gone). Whether it
// arrives before or after the notice's own list, the list kept and the one announced last are the
// notice's (a chooser on the screen kept the rows of the older one).
TEST_F(DeviceBindingTest, AListAskedBeforeANoticeNeverHidesTheNoticesList)
{
    service.setDevice(kUid, { "other", "Other_Pad", "pad/ipad", false });
    startBound();
    ASSERT_EQ(summary(listDevices().value_or(QList<VLDevice>())), QStringList { "other-" });
    // The service's answer leaving after delayMs: the notice's (the other device online) or the
    // older one.
    const auto statusAnswer = [](bool notices, int delayMs) {
        // The two answers differ in both ways that matter: the older one has other offline and
        // still lists gone, the notice's has only other, online. A mix of the two would therefore
        // show in the summary.
        const QJsonObject other { { "device_id", "other" }, { "device_name", "Other_Pad" },
            { "device_type", "pad/ipad" } };
        const QJsonObject gone { { "device_id", "gone" }, { "device_name", "Gone_Pad" },
            { "device_type", "pad/ipad" } };
        const QJsonObject body { { "device_online", notices ? QJsonArray { other } : QJsonArray() },
            { "device_offline", notices ? QJsonArray() : QJsonArray { other, gone } } };
        VLFakeHttpResponse answer = VLFakeHttpResponse::text(
            200, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json");
        answer.delayMs = delayMs;
        return answer;
    };
    const QVariantMap notice { { "user_id", QString::number(kUid) }, { "app_id", "dmgt" },
        { "message", R"({"action":"device_status_changed"})" } };
    int announced = 0;
    // Keeps the list as it stood at the latest announcement, which is what an observer that reads
    // the list when told would be left with.
    QStringList atAnnouncement;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLDeviceBinding::kDeviceUpdateNotification, [&](const VLNotification &) {
            ++announced;
            atAnnouncement = summary(binding->deviceList());
        });
    // The answers leave a full second apart, 200 ms against 1200 ms, so their order of arrival is
    // fixed in each case.
    const struct {
        const char *name;
        int olderMs; // when the list asked before the notice leaves the service
        int noticeMs; // when the notice's list does
    } cases[] = { { "the older list first", 200, 1200 }, { "the notice's list first", 1200, 200 } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        announced = 0;
        atAnnouncement.clear();
        service.clearRequests();
        // Queued answers go out by order of request, not by delay: the first belongs to the
        // listing asked below, the second to the one the notice causes.
        service.queueAnswers(
            Endpoint::Status, { statusAnswer(false, c.olderMs), statusAnswer(true, c.noticeMs) });
        binding->bindEngine().removeCachedDevices(); // the next list is asked of the service
        bool olderAnswered = false;
        binding->getRegisteredDeviceWithReturnBlock(
            [&](const std::optional<QList<VLDevice>> &) { olderAnswered = true; });
        // The first request must have reached the service before the notice is handled; otherwise
        // the notice's request could take the older answer.
        ASSERT_TRUE(VLWait::waitFor([&] { return service.requests(Endpoint::Status).size() == 1; }));
        ASSERT_TRUE(binding->handleMessageFromPushEngine(notice));
        ASSERT_TRUE(VLWait::waitFor([&] { return olderAnswered && announced > 0; }));
        // An announcement may come before the notice's list has arrived, so this waits for the
        // content announced last and not for a count.
        ASSERT_TRUE(VLWait::waitFor([&] { return atAnnouncement == QStringList { "other+" }; }))
            << atAnnouncement.join(" ").toStdString();
        EXPECT_EQ(summary(binding->deviceList()), QStringList { "other+" });
        // What a chooser shown now gets.
        EXPECT_EQ(summary(listDevices().value_or(QList<VLDevice>())), QStringList { "other+" });
        // One request from before the notice and one caused by it. The listing just above adds
        // none, so it came from the cache, which must hold the notice's list.
        EXPECT_EQ(service.requests(Endpoint::Status).size(), 2);
    }
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

TEST(DeviceOrder, OnlineFirstThenLaterBoundWithTiesInTheirOrder)
{
    auto device = [](const char *id, bool online, int bindTime) {
        VLDevice d;
        d.deviceID = QString::fromLatin1(id);
        d.isOnline = online;
        d.bindTime = bindTime;
        return d;
    };
    struct Case {
        const char *what;
        QList<VLDevice> devices;
        QStringList expected;
    };
    // Being online outranks the bind time: c was bound last, at 9, but is offline and goes behind
    // b at 5 and a at 1. The ties case needs a stable sort, as a and c, like b and d, differ in
    // nothing but their position.
    const Case cases[] = {
        { "online before offline", { device("a", false, 0), device("b", true, 0) }, { "b", "a" } },
        { "later bound first", { device("a", true, 1), device("b", true, 5), device("c", false, 9) },
            { "b", "a", "c" } },
        { "ties keep their order",
            { device("a", true, 0), device("b", false, 0), device("c", true, 0), device("d", false, 0) },
            { "a", "c", "b", "d" } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The cases are const and the sort works in place, so it gets a copy.
        QList<VLDevice> devices = c.devices;
        VLDevice::sortForDisplay(devices);
        QStringList ids;
        for (const VLDevice &d : devices)
            ids << d.deviceID;
        EXPECT_EQ(ids, c.expected);
    }
}

TEST(DeviceName, GivenNameAndModelWithoutBlanks)
{
    // Blanks are removed inside both parts, and one underscore joins them.
    EXPECT_EQ(
        VLDeviceBinding::deviceNameFor(QStringLiteral("My Pad"), QStringLiteral("Tab 2")), "MyPad_Tab2");
    VLDevice device;
    device.userKey = kKey;
    device.deviceID = QStringLiteral("d");
    // The description must not show the user's key, while the unbind request below has to carry
    // the same key unchanged.
    EXPECT_FALSE(device.description().contains(kKey));
    EXPECT_EQ(
        QJsonDocument::fromJson(VLBindEngine::getDeviceUnBindJson(device)).object().value("key").toString(),
        kKey);
}

} // namespace

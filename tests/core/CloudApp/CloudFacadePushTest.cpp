/*
 * Drives the shared facade's push channel over a real socket to a local fake and judges it by the
 * frames and connection counts the fake recorded. Setup points the facade at the fake before a
 * test opens the channel. The first two tests then start the engine, change the account or break
 * the connection, and poll until the expected count is reached. The last one opens no channel and
 * hands messages straight to the facade's receiving method.
 */
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Core/VLCloudTiming.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLServiceSettings.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakePushService.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

// The facade's push channel against the fake push service, with a real sign-in at the fake
// account service.
class CloudFacadePushTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(push.start());
        // The fake is already started here, and the override has to be in place before a test
        // calls startPushEngine().
        VLServiceSettings::setOverride(QStringLiteral("pushHost"), push.url());
        facade()->setPushTimingForTesting({ 5, 130, 300 });
        VLCloudTiming timing;
        timing.pushReconnectMs = 100;
        VLCloudTiming::setForTesting(timing);
    }
    void TearDown() override
    {
        push.stop();
        VLCloudTiming::resetForTesting();
        AccountFakeFixture::TearDown();
    }
    static CloudAppDelegate *facade() { return CloudAppDelegate::sharedInstance(); }
    QVariantMap lastBoundClient() const
    {
        // Reads the first client of the newest binding; a missing or empty client_list gives an
        // empty map, so a caller's comparison fails instead of crashing.
        const auto bindings = push.frames("ClientBinding");
        return bindings.isEmpty() ? QVariantMap()
                                  : bindings.last().data.value("client_list").toList().value(0).toMap();
    }

    VLFakePushService push;
};

TEST_F(CloudFacadePushTest, BindsTheGuestThenTheUserAndUnbindsOnSignOut)
{
    facade()->startPushEngine();
    // Counts frames of every protocol, so the guest's binding must be the only thing sent so far.
    ASSERT_TRUE(VLWait::waitFor([&] { return facade()->isPushEngineOpen() && push.frames().size() == 1; }));
    QVariantMap client = lastBoundClient();
    EXPECT_EQ(client.value("user_id"), "0");
    EXPECT_EQ(client.value("app_list").toStringList(), QStringList());
    EXPECT_EQ(client.value("auth_token"), "");
    EXPECT_EQ(client.value("client_id"), CloudServicesUtils::formateDeviceID(AppUtils::deviceId()));
    EXPECT_EQ(push.frames().last().data.value("device_id"), client.value("client_id"));

    // The same user again over the open channel sends nothing.
    facade()->startPushEngine();
    // Silence can't be polled for, so this runs the event loop for a fixed 100 ms to give an
    // unwanted frame time to arrive.
    QTest::qWait(100);
    EXPECT_EQ(push.frames().size(), 1);

    const qint64 uid = service.addAccount(QStringLiteral("push@example.com"), QStringLiteral("pw-1"));
    ASSERT_TRUE(signIn(QStringLiteral("push@example.com"), QStringLiteral("pw-1")).value("result").toBool());
    facade()->accountChange();
    ASSERT_TRUE(VLWait::waitFor([&] { return push.frames("ClientBinding").size() == 2; }));
    client = lastBoundClient();
    EXPECT_EQ(client.value("user_id"), QString::number(uid));
    EXPECT_EQ(
        client.value("app_list").toStringList(), (QStringList { "tbsc", "dsnd", "usnd", "disk", "dmgt" }));
    EXPECT_EQ(client.value("auth_token"), service.account(QStringLiteral("push@example.com"))->key);

    manager()->logoutAndClearUserData(false);
    facade()->accountChange();
    ASSERT_TRUE(VLWait::waitFor([&] { return push.frames("ClientBinding").size() == 3; }));
    // The unbinding must come directly before the newest binding: with four frames, index 2 is
    // checked. The size assertion keeps that index from going negative.
    const auto frames = push.frames();
    ASSERT_GE(frames.size(), 2);
    EXPECT_EQ(frames[frames.size() - 2].protocol, "UnbindAPNDevice");
    EXPECT_EQ(frames[frames.size() - 2].data.value("user_id"), QString::number(uid));
    EXPECT_EQ(lastBoundClient().value("user_id"), "0");
    // Both account changes went over the socket opened for the guest, without a reconnect.
    EXPECT_EQ(push.acceptedConnections(), 1);
}

// A closed or failed channel comes back by itself, as one socket that alone sends heartbeats.
TEST_F(CloudFacadePushTest, AClosedChannelReopensAsOneSocket)
{
    facade()->startPushEngine();
    ASSERT_TRUE(VLWait::waitFor([&] { return facade()->isPushEngineOpen(); }));
    push.abortAll(); // a dropped connection
    // Both conditions are needed: the facade may still report the old channel as open just after
    // the abort, and the count may rise before the new one is open.
    ASSERT_TRUE(
        VLWait::waitFor([&] { return push.acceptedConnections() == 2 && facade()->isPushEngineOpen(); }));
    push.refuseConnections(2);
    push.closeAll(); // a closed one, then two refused attempts
    // Refused attempts count as accepted too: 2 so far, plus 2 refused, plus 1 that stays, makes
    // 5.
    ASSERT_TRUE(
        VLWait::waitFor([&] { return push.acceptedConnections() == 5 && facade()->isPushEngineOpen(); }));
    EXPECT_EQ(push.liveConnections(), 1);

    push.sendToAll("HeartBeatInterval", { { "interval", 60 } });
    // Drops earlier frames so that only heartbeats recorded from here on are judged.
    push.clearFrames();
    ASSERT_TRUE(VLWait::waitFor([&] { return push.frames("HeartBeat").size() >= 2; }));
    const auto beats = push.frames("HeartBeat");
    // The surviving socket is the fifth accepted, so a heartbeat from a leftover one would carry a
    // lower number.
    for (const auto &beat : beats)
        EXPECT_EQ(beat.connection, 5);
}

// Shares from other people are for a signed-in user: one that reaches the guest's binding asks
// nobody, and neither does a notice without a message.
TEST_F(CloudFacadePushTest, AShareToTheGuestReachesNobody)
{
    QStringList heard;
    facade()->setUserSendNotifyBlock([&](const QString &avatar, const QString &nick, const QString &type,
                                         const QString &message, const QString &link) {
        // Stores five entries even if the strings are empty, so a single call is enough to make
        // the list non-empty.
        heard = QStringList { avatar, nick, type, message, link };
    });
    const QJsonObject share { { "action", "other_transfile" }, { "avatar_url", "http://a.test/p.png" },
        { "nickname", "Ann" }, { "type", "link" }, { "message", "look" }, { "link", "https://b.test/" } };
    // As the push channel hands them on.
    facade()->connectDidReceiveMessage(
        { { "user_id", "0" }, { "app_id", "usnd" }, { "message", "  " } }, QStringLiteral("SyncMessage"));
    // This share is complete and its message is JSON text inside the notice, so only the guest's
    // user id "0" is left as a reason for silence.
    facade()->connectDidReceiveMessage(
        { { "user_id", "0" }, { "app_id", "usnd" },
            { "message", QString::fromUtf8(QJsonDocument(share).toJson(QJsonDocument::Compact)) } },
        QStringLiteral("SyncMessage"));
    // Runs events already queued on this thread, so a call posted for later would also be caught
    // below.
    QCoreApplication::processEvents();
    EXPECT_TRUE(heard.isEmpty()) << heard.join(' ').toStdString();
}

} // namespace

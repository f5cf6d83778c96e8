// The account engine's older direct requests, against the fake account service.
#include "core/Account/VLAccountEngine.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include <QCoreApplication>
#include <QTest>

namespace {

// Records what the older requests tell their listener.
class RecordingListener : public VLAccountHttpsDelegate {
public:
    // Does not set done, since data or an error may still follow. A test that expects neither has
    // to wait on statuses instead.
    void didReceiveResponseStatusCode(int status) override { statuses.append(status); }
    void didReceiveData(const QVariant &answer) override
    {
        answers.append(answer);
        done = true;
    }
    void didFailWithError(const QString &error) override
    {
        errors.append(error);
        done = true;
    }
    QList<int> statuses;
    QVariantList answers;
    QStringList errors;
    bool done = false;
};

class AccountOlderRequestsTest : public AccountFakeFixture {
protected:
    static VLAccountEngine *engine() { return VLAccountEngine::sharedInstance(); }
};

TEST_F(AccountOlderRequestsTest, FormsCarryTheCloudDeviceIdOverHttpsOnly)
{
    service.setVerificationCode("123456");
    // The synchronous form returns the answer itself. The optional is empty when the request is
    // not made, as with the http base further down.
    const std::optional<QVariant> sent = engine()->getVerifyCodeWithMobileCountryCode("13800000000", "86");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->toMap().value("code"), 0);
    const VLFakeHttpRequest request = service.requests().last();
    EXPECT_EQ(request.path, "/cn/profile/getMobileVcode");
    QStringList names;
    for (const auto &item : request.form().queryItems())
        names.append(item.first);
    // Compares the field names in the order they were sent, not just as a set.
    EXPECT_EQ(names, QStringList({ "app", "device", "ln", "country", "mobile" }));
    // The forty letters are the device id that the fixture handed to the manager, so the engine
    // takes its id from there.
    EXPECT_EQ(request.form().queryItemValue("device"), QString(40, QLatin1Char('a')));
    EXPECT_EQ(request.header("host"), "127.0.0.1");

    // An e-mail sign-up (synchronous), then the older sign-in (to a listener).
    const std::optional<QVariant> registered
        = engine()->registerAccountWithEmailPassword("a+b@example.com", "secret1");
    ASSERT_TRUE(registered);
    EXPECT_EQ(registered->toMap().value("id"), service.account("a+b@example.com")->uid);
    RecordingListener listener;
    engine()->loginWithAccountPasswordDelegate("a+b@example.com", "secret1", &listener);
    ASSERT_TRUE(VLWait::waitFor([&] { return listener.done; }));
    EXPECT_EQ(listener.statuses, QList<int>({ 200 }));
    EXPECT_EQ(listener.answers.value(0).toMap().value("result"), 1);
    const QByteArray login = service.requests().last().body;
    // The body is compared as bytes, so the order of the keys counts too. The prefix stops at the
    // password's opening quote and leaves its value unchecked.
    EXPECT_TRUE(login.startsWith(R"({"account":"a+b@example.com","password":")"));
    EXPECT_TRUE(login.contains(R"("device":")" + QByteArray(40, 'a') + R"(","product_type":)"));
    EXPECT_TRUE(login.endsWith(R"(,"package_id":"vl4"})"));
    // Nothing of this signs anybody in.
    EXPECT_TRUE(manager()->isDefaultUser());

    // Bases that are not https are never used, the synchronous form's included.
    service.clearRequests();
    // Only the scheme changes. The synchronous form then returns an empty optional, while the
    // listener form reports one error, and neither may reach the service.
    VLServiceSettings::setOverride(
        "accountEngineProfileHttpsHost", QString(service.profileBase("cn")).replace("https:", "http:"));
    EXPECT_FALSE(engine()->getCountryName());
    RecordingListener refused;
    engine()->getCountryNameWithDelegate(&refused);
    ASSERT_TRUE(VLWait::waitFor([&] { return refused.done; }));
    EXPECT_EQ(refused.errors.size(), 1);
    EXPECT_EQ(service.requestCount(), 0);
}

TEST_F(AccountOlderRequestsTest, OnlyStatus200ReachesTheListenerAndUnregisteredOnesHearNothing)
{
    service.injectStatus("/cn/profile/getCountryName", 500, 1);
    RecordingListener listener;
    engine()->getCountryNameWithDelegate(&listener);
    // With status 500 neither didReceiveData nor didFailWithError is expected, so waiting for done
    // would run into the timeout.
    ASSERT_TRUE(VLWait::waitFor([&] { return !listener.statuses.isEmpty(); }));
    // Gives a wrongly queued answer the chance to arrive before the lists are compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(listener.statuses, QList<int>({ 500 }));
    EXPECT_TRUE(listener.answers.isEmpty());

    RecordingListener gone;
    service.injectDelay("/cn/profile/getCountryName", 200);
    engine()->getCountryNameWithDelegate(&gone);
    // Unregistered before the event loop turns again, so the delayed answer cannot have arrived
    // yet. A null listener must be accepted without effect.
    engine()->unregisterHttpsDelegate(&gone);
    engine()->unregisterHttpsDelegate(nullptr);
    // The count of two includes the request answered with 500 above. The wait after it outlasts
    // the injected delay, so the answer has had time to come in.
    ASSERT_TRUE(VLWait::waitFor([&] { return service.requestCount("/cn/profile/getCountryName") == 2; }));
    QTest::qWait(400);
    EXPECT_TRUE(gone.statuses.isEmpty());
    EXPECT_TRUE(gone.answers.isEmpty());
}

TEST_F(AccountOlderRequestsTest, ItsAutomaticSignInChangesTheUserOnlyOnSuccess)
{
    const qint64 uid = service.addAccount("ann", "secret1");
    ASSERT_EQ(signIn("ann", "secret1"), (QVariantMap { { "result", true } }));
    // Drops the shared instances, much like a restart: the new manager knows no user and must be
    // initialised again, while the cache on disk still holds the earlier sign-in.
    VLSingleton::cleanup();
    manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType("4.0", "dozodi", "d", QString(), VLPkgType);
    posted.clear();

    service.setLoginAnswer(QByteArray(R"({"result":103,"message":"no such account"})"));
    engine()->autoLogin();
    EXPECT_TRUE(manager()->isDefaultUser()); // not before the answer
    ASSERT_TRUE(VLWait::waitFor([&] { return service.requestCount("/cn/v2/login") > 0; }));
    // The service has seen the request, but its answer may still be on the way; this pause lets a
    // wrong change of user show itself.
    QTest::qWait(300);
    EXPECT_TRUE(manager()->isDefaultUser());
    EXPECT_FALSE(posted.contains(VLAccountChangedNotification));

    // Lifts the fixed refusal, so the service answers from its own accounts again and the same
    // call now succeeds.
    service.setLoginAnswer(std::nullopt);
    engine()->autoLogin();
    ASSERT_TRUE(waitForPosted(VLAccountChangedNotification));
    EXPECT_EQ(manager()->currentUserID(), uid);
}

} // namespace

/*
 * Checks signing in and out of the account manager against a fake service reached over TLS: the
 * result the caller gets, the cached user, the cookies, the user's database and the automatic
 * sign-in at the next start. The fixture starts the fake, points the settings of both regions at
 * it and only then initializes the manager. Tests go through one helper that waits for the result,
 * then look at what the manager, the cache and the recorded cookies hold. A counter of user-change
 * notifications shows whether a sign-in was announced.
 */
#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountManager.h"
#include "core/Databases/UserDatabaseCreator.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

namespace {

// The browser's cookie store as the manager sees it: what is set, by name and domain.
class RecordingCookies : public VLAccountCookies {
public:
    void setCookie(const QString &name, const QString &value, const QString &domain) override
    {
        // A second value for the same name and domain replaces the first, as in a browser.
        cookies.insert({ name, domain }, value);
    }
    void deleteCookiesNamed(const QString &name) override
    {
        // erase returns the element after the removed one, so the loop steps forward itself only
        // when it keeps an entry.
        for (auto it = cookies.begin(); it != cookies.end();)
            it = it.key().first == name ? cookies.erase(it) : std::next(it);
    }
    // The domain is part of the key, so one name can be held for both regions at once.
    QMap<QPair<QString, QString>, QString> cookies;
};

class AccountSignInTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The fake has to be running before its certificate and base addresses are asked for
        // below. A failed ASSERT in SetUp keeps the test body from running.
        ASSERT_TRUE(m_service.startTls());
        const QString ca = homePath() + QStringLiteral("/service-ca.pem");
        ASSERT_TRUE(m_service.writeCertificate(ca));
        // The fake signs with its own certificate, which the system does not know, so it is named
        // as an extra authority.
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
        VLServiceSettings::setOverride("accountHostCn", m_service.signInBase("cn"));
        VLServiceSettings::setOverride("accountHostCom", m_service.signInBase("com"));
        VLServiceSettings::setOverride("accountCookieDomainCn", "cn.localhost");
        VLServiceSettings::setOverride("accountCookieDomainCom", "com.localhost");
        VLServiceSettings::setOverride("accountCacheKey", "0123456789abcdef");
        manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType(
            "4.0", "dozodi", QString(40, QLatin1Char('a')), QString(), VLPkgType);
        // The fixture keeps its own reference to the store, to read what the manager wrote.
        manager()->setCookies(m_cookies);
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLAccountChangedNotification, [this](const VLNotification &) { ++m_changes; });
        // The observer captures this, so it must be gone before the fixture is.
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }
    void TearDown() override
    {
        m_service.stop();
        VLCoreTestHome::TearDown();
    }

    static VLAccountManager *manager() { return VLAccountManager::sharedInstance(); }

    // Asks for region "com" in every test, whatever the account's own region. Option 2 remembers
    // the password and the automatic sign-in; option 0 remembers neither.
    QVariantMap signIn(const QString &account, const QString &password, int option)
    {
        std::optional<QVariantMap> result;
        manager()->loginAsAccountPasswordRegionDomainOptionResult(
            account, password, "com", option, [&](const QVariantMap &r) { result = r; });
        // The flag must be set as soon as the call returns and cleared by the time the result has
        // arrived.
        EXPECT_TRUE(manager()->isLogining());
        EXPECT_TRUE(VLWait::waitFor([&] { return result.has_value(); }));
        EXPECT_FALSE(manager()->isLogining());
        // After a timeout an empty map is returned, so the caller's comparison fails too.
        return result.value_or(QVariantMap());
    }

    VLFakeAccountService m_service;
    std::shared_ptr<RecordingCookies> m_cookies = std::make_shared<RecordingCookies>();
    int m_changes = 0;
};

// The signed-in user's own database is made and opened off the main thread before anyone hears
// of the sign-in: on a busy disk making it waits for the disk, and the screens that follow the
// user ask for it as they hear of the change.
TEST_F(AccountSignInTest, TheUsersDatabaseIsOpenedOffTheMainThreadBeforeTheSignInIsAnnounced)
{
    m_service.addAccount(QStringLiteral("db@example.com"), QStringLiteral("pw-db"));
    // Atomic because the set-up notification is expected on another thread than the one that reads
    // the counts.
    std::atomic<int> setUps { 0 };
    std::atomic<int> setUpsOnTheMainThread { 0 };
    std::optional<int> setUpsWhenAnnounced;
    // Only its address is used, as the key under which both observers are registered and removed.
    int owner = 0;
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(&owner, VLSetUpBMTableNotification, [&](const VLNotification &) {
        ++setUps;
        if (VLDispatch::isMainThread())
            ++setUpsOnTheMainThread;
    });
    center.addObserver(&owner, VLAccountChangedNotification, [&](const VLNotification &) {
        // Keeps the count at the first announcement only; a later one must not hide that the
        // database came too late.
        if (!setUpsWhenAnnounced)
            setUpsWhenAnnounced = setUps.load();
        VLDatabaseUtils::currentUserDatabaseQueue(); // as a screen that lists the user's tiles
    });
    addCleanup([&owner] { VLNotificationCenter::defaultCenter().removeObserver(&owner); });

    EXPECT_EQ(signIn(QStringLiteral("db@example.com"), QStringLiteral("pw-db"), 0),
        (QVariantMap { { "result", true } }));
    // One set-up before the announcement and still one at the end: the observer's own request for
    // the queue found the database already open.
    EXPECT_EQ(setUpsWhenAnnounced, std::optional<int>(1));
    EXPECT_EQ(setUpsOnTheMainThread.load(), 0);
    EXPECT_EQ(setUps.load(), 1);
    EXPECT_TRUE(VLDatabaseUtils::currentUserDatabaseQueue()->isOpen());
}

TEST_F(AccountSignInTest, SignsInCachesSetsCookiesAndSignsOutKeepingTheUser)
{
    // The account lives in "cn" while the helper asks "com", so the region in the answer can be
    // told from the one asked. The quote in the password checks the escaping.
    const qint64 uid = m_service.addAccount("a+b@example.com", "pa\"ss1!", "cn");
    EXPECT_EQ(signIn("a+b@example.com", "pa\"ss1!", 2), (QVariantMap { { "result", true } }));
    EXPECT_EQ(manager()->currentUserID(), uid);
    EXPECT_TRUE(manager()->isCurrentUserValid());
    EXPECT_EQ(manager()->currentUser()->regionDomain, "cn"); // the answer's region
    EXPECT_EQ(m_changes, 1);
    EXPECT_EQ(VLAccountCache::autoLoginUid(), uid);
    EXPECT_EQ(VLAccountCache::userFromCacheWithUserName("a+b@example.com")->password, "pa\"ss1!");
    const QString vorAuth = m_service.account("a+b@example.com")->vorAuth;
    // Both domains get the token, not just the one of the user's region.
    EXPECT_EQ(m_cookies->cookies.value({ "VORAUTH", "cn.localhost" }), vorAuth);
    EXPECT_EQ(m_cookies->cookies.value({ "VORAUTH", "com.localhost" }), vorAuth);

    // The wire: members in the service's order, the password only as its hash, over the region asked.
    const VLFakeHttpRequest request = m_service.requests().last();
    EXPECT_EQ(request.path, "/com/v2/login");
    EXPECT_EQ(request.header("charset"), "UTF-8");
    EXPECT_TRUE(request.body.startsWith(R"({"app":"dozodi","ver":"4.0","device":"aaaa)"));
    // The order of the members matters here, so the body is compared as text from both ends.
    EXPECT_TRUE(request.body.endsWith(R"("product_type":"intl","password":")"
        + m_service.account("a+b@example.com")->passwordHash.toUtf8() + R"(","account":"a+b@example.com"})"));
    // This is the part after the quote, which would appear in the body however the quote itself
    // was escaped.
    EXPECT_FALSE(request.body.contains("ss1!"));

    // With false the user stays in the cache, but the automatic sign-in and the cookies go.
    manager()->logoutAndClearUserData(false);
    EXPECT_TRUE(manager()->isDefaultUser());
    EXPECT_EQ(manager()->logoutUserID(), uid);
    EXPECT_EQ(m_changes, 2);
    EXPECT_TRUE(m_cookies->cookies.isEmpty());
    EXPECT_FALSE(VLAccountCache::autoLoginUid());
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUserName("a+b@example.com"));
}

TEST_F(AccountSignInTest, AnswersThatDoNotSignInLeaveTheUserAsItIs)
{
    m_service.addAccount("ann", "secret1");
    ASSERT_EQ(signIn("ann", "secret1", 2), (QVariantMap { { "result", true } }));
    const std::optional<qint64> ann = manager()->currentUserID();
    // A copy taken before the failures, to compare the whole store after each of them.
    const auto cookiesBefore = m_cookies->cookies;
    m_changes = 0;
    // Without an answer the fake judges the password itself; otherwise the given body is sent. A
    // user_id that is not a number, like "../x", is refused just like a missing one, with source 0
    // as the client found the error.
    const struct {
        const char *name;
        std::optional<QByteArray> answer;
        QVariantMap expected;
    } cases[] = {
        { "wrong password", std::nullopt,
            { { "result", false }, { "errorCode", 102 }, { "errorMessage", "wrong password" },
                { "errorSource", 1 } } },
        { "no user_id", QByteArray(R"({"result":1,"key":"k","vorauth":"v"})"),
            { { "result", false }, { "errorCode", 1 }, { "errorMessage", "invalid user id" },
                { "errorSource", 0 } } },
        { "a uid naming a path", QByteArray(R"({"result":1,"user_id":"../x","vorauth":"v"})"),
            { { "result", false }, { "errorCode", 1 }, { "errorMessage", "invalid user id" },
                { "errorSource", 0 } } },
        { "not JSON", QByteArray("<html>busy</html>"), { { "result", false }, { "errorSource", 1 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        m_service.setLoginAnswer(c.answer);
        EXPECT_EQ(signIn("ann", "wrong-password", 2), c.expected);
        EXPECT_EQ(manager()->currentUserID(), ann);
        EXPECT_EQ(m_cookies->cookies, cookiesBefore);
        EXPECT_EQ(m_changes, 0);
        // A failed attempt must not cost the signed-in user the automatic sign-in either.
        EXPECT_EQ(VLAccountCache::autoLoginUid(), ann);
    }
}

TEST_F(AccountSignInTest, ANewUserWithoutATokenLeavesNoOtherUsersCookie)
{
    m_service.addAccount("ann", "secret1");
    ASSERT_EQ(signIn("ann", "secret1", 0), (QVariantMap { { "result", true } }));
    // Makes sure there is a cookie to lose; otherwise the check for an empty store would prove
    // nothing.
    ASSERT_FALSE(m_cookies->cookies.isEmpty());
    // The id comes as a string and is read as the number 77; the answer has no vorauth, so there
    // is nothing to replace ann's token with.
    m_service.setLoginAnswer(QByteArray(R"({"result":1,"user_id":"77","key":"k"})"));
    ASSERT_EQ(signIn("bob", "secret2", 0), (QVariantMap { { "result", true } }));
    EXPECT_EQ(manager()->currentUserID(), 77);
    EXPECT_TRUE(m_cookies->cookies.isEmpty());
    // Option 0 keeps no password and names no automatic sign-in.
    EXPECT_TRUE(VLAccountCache::userFromCacheWithUid(77)->password.isNull());
    EXPECT_FALSE(VLAccountCache::autoLoginUid());
}

TEST_F(AccountSignInTest, AFailedRequestIsANetworkErrorWithoutCode)
{
    // Speaks plain HTTP to the TLS port, so the connection fails before the fake can read a
    // request; the count stays 0.
    VLServiceSettings::setOverride(
        "accountHostCom", QString(m_service.signInBase("com")).replace("https:", "http:"));
    const QVariantMap result = signIn("ann", "secret1", 2);
    EXPECT_EQ(result.value("errorSource"), 2);
    EXPECT_FALSE(result.contains("errorCode"));
    EXPECT_FALSE(result.value("errorMessage").toString().isEmpty());
    EXPECT_EQ(m_service.requestCount(), 0);
    EXPECT_TRUE(manager()->isDefaultUser());
}

TEST_F(AccountSignInTest, TheNextStartSignsTheRememberedUserIn)
{
    const qint64 uid = m_service.addAccount("ann", "secret1");
    ASSERT_EQ(signIn("ann", "secret1", 2), (QVariantMap { { "result", true } }));
    // Stands for a restart: what is known about the user after this comes from what was stored.
    VLSingleton::cleanup();
    manager()->initlizedWithVersionAppIdDeviceDeviceTokenPkgType("4.0", "dozodi", "d", QString(), VLPkgType);
    // The first sign-in was counted as well, so the counter starts again for the automatic one.
    m_changes = 0;
    manager()->autoLogin();
    EXPECT_TRUE(VLWait::waitFor([&] { return m_changes == 1; }));
    EXPECT_EQ(manager()->currentUserID(), uid);
}

TEST_F(AccountSignInTest, RegionRule)
{
    EXPECT_EQ(VLAccountManager::regionForSignIn("cn"), "cn");
    // Text that is not blank comes back as it is, spaces included; only a blank region is replaced
    // by the language's.
    EXPECT_EQ(VLAccountManager::regionForSignIn(" xx "), " xx ");
    const QString byLanguage = VLAccountManager::regionForSignIn(" \n");
    EXPECT_TRUE(byLanguage == "cn" || byLanguage == "com");
    // An unknown region has no host of its own: the language's is used.
    EXPECT_EQ(VLAccountManager::signInBase("xx"), VLAccountManager::signInBase(byLanguage));
    EXPECT_EQ(VLAccountManager::signInBase("cn"), m_service.signInBase("cn"));
}

} // namespace

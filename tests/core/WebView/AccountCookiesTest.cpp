// The account session's cookie in the browser's own web profile, seen by the account service's
// pages in the real web engine.
#include "core/Account/VLAccountCache.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Web/VLWebAccountCookies.h"
#include "core/Web/VLWebProfile.h"
#include "tests/core/Account/AccountFakeFixture.h"

#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace {

class AccountCookiesTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        manager()->setCookies(std::make_shared<VLWebAccountCookies>(VLWebProfile::sharedProfile()));
        // The profile outlives the test: leave it without this test's cookies.
        addCleanup([] { VLWebProfile::sharedProfile()->cookieStore()->deleteAllCookies(); });
    }

    // The VORAUTH values the profile's store holds, by domain without the leading dot.
    static QMap<QString, QString> storedSessions()
    {
        QMap<QString, QString> sessions;
        for (const QNetworkCookie &cookie : VLNetworkCookieJar::sharedCookieJar()->cookies()) {
            if (cookie.name() == "VORAUTH")
                sessions.insert(
                    VLWebAccountCookies::bareDomain(cookie.domain()), QString::fromUtf8(cookie.value()));
        }
        return sessions;
    }

    // What the fake's "/whoami" page shows on a host, loaded in a page of the browser's profile.
    QString whoami(const QString &host)
    {
        QWebEnginePage page(VLWebProfile::sharedProfile());
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        page.load(QUrl(service.pageBase(host) + QStringLiteral("/whoami")));
        EXPECT_TRUE(VLWait::waitFor([&] { return loaded; }, 20000));
        std::optional<QString> text;
        page.toPlainText([&](const QString &t) { text = t; });
        EXPECT_TRUE(VLWait::waitFor([&] { return text.has_value(); }, 20000));
        return text.value_or(QString()).trimmed();
    }
};

TEST(AccountCookieDomains, CompareWithoutTheLeadingDot)
{
    const struct {
        const char *a;
        const char *b;
        bool same;
    } cases[] = {
        { ".cn.localhost", "cn.localhost", true },
        { "CN.localhost", ".cn.LOCALHOST", true },
        { "cn.localhost", "com.localhost", false },
        { "..cn.localhost", "cn.localhost", false },
        { "", ".", true },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLWebAccountCookies::sameDomain(c.a, c.b), c.same) << c.a << " " << c.b;
}

TEST_F(AccountCookiesTest, TheSessionReachesThePagesOfBothDomainsAndLeavesAtSignOut)
{
    service.addAccount("ann", "secret1", "cn");
    ASSERT_EQ(signIn("ann", "secret1"), (QVariantMap { { "result", true } }));
    const QString vorAuth = service.account("ann")->vorAuth;
    EXPECT_EQ(whoami("cn.localhost"), "user ann");
    EXPECT_EQ(whoami("com.localhost"), "user ann");
    EXPECT_TRUE(service.pageRequests().last().header("cookie").contains("VORAUTH=" + vorAuth.toUtf8()));
    // The store reports its cookies once the engine's network side runs (the first page).
    ASSERT_TRUE(VLWait::waitFor([] { return storedSessions().size() == 2; }));
    EXPECT_EQ(storedSessions(),
        (QMap<QString, QString> { { "cn.localhost", vorAuth }, { "com.localhost", vorAuth } }));
    // Another host of the same machine is not the service's: it gets nothing.
    EXPECT_EQ(whoami("127.0.0.1"), "nobody");

    // Another user replaces the session on both domains.
    service.addAccount("bob", "secret2", "com");
    ASSERT_EQ(signIn("bob", "secret2", 0), (QVariantMap { { "result", true } }));
    const QString bobAuth = service.account("bob")->vorAuth;
    EXPECT_EQ(whoami("cn.localhost"), "user bob");
    EXPECT_EQ(whoami("com.localhost"), "user bob");
    ASSERT_TRUE(VLWait::waitFor([&] { return storedSessions().value("cn.localhost") == bobAuth; }));

    manager()->logoutAndClearUserData(false);
    EXPECT_EQ(whoami("cn.localhost"), "nobody");
    EXPECT_EQ(whoami("com.localhost"), "nobody");
    ASSERT_TRUE(VLWait::waitFor([] { return storedSessions().isEmpty(); }));
}

TEST_F(AccountCookiesTest, ASignOutRightAfterTheSignInLeavesNoSession)
{
    // The store reports new cookies later: the ones just set are deleted all the same.
    service.addAccount("ann", "secret1", "cn");
    ASSERT_EQ(signIn("ann", "secret1"), (QVariantMap { { "result", true } }));
    manager()->logoutAndClearUserData(false);
    EXPECT_EQ(whoami("cn.localhost"), "nobody");
    EXPECT_EQ(whoami("com.localhost"), "nobody");
    EXPECT_TRUE(storedSessions().isEmpty());
}

} // namespace

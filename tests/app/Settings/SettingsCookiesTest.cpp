// Clearing cookies from the settings screen, in the browser's real web profile, seen by pages of a
// loopback site under several host names.
#include "app/Settings/VLBrowsingDataCleaner.h"
#include "app/Settings/VLSettingsViewController.h"
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Web/VLWebAccountCookies.h"
#include "core/Web/VLWebProfile.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Settings/SettingsPanelFixture.h"
#include "tests/fakes/VLFakeHttpOrigin.h"
#include "tests/support/VLWaitFor.h"

#include <QNetworkCookie>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace {

TEST(AccountCookieDomains, OnlyTheServicesOwnDomainsAreKept)
{
    const QStringList service { "cn.localhost", "com.localhost" };
    const struct {
        const char *domain;
        bool kept;
    } cases[] = {
        { "cn.localhost", true },
        { ".cn.localhost", true },
        { "COM.localhost", true },
        { "x.cn.localhost", false }, // ends with a service domain: another site
        { ".x.cn.localhost", false },
        { "evilcn.localhost", false },
        { "localhost", false },
        { "", false },
    };
    for (const auto &c : cases) {
        QNetworkCookie cookie("n", "v");
        cookie.setDomain(QString::fromLatin1(c.domain));
        EXPECT_EQ(VLBrowsingDataCleaner::isAccountCookie(cookie, service), c.kept) << c.domain;
    }
    QNetworkCookie any("n", "v");
    any.setDomain("cn.localhost");
    EXPECT_FALSE(VLBrowsingDataCleaner::isAccountCookie(any, {}));
}

class SettingsCookiesTest : public SettingsPanelFixture {
protected:
    void SetUp() override
    {
        SettingsPanelFixture::SetUp();
        ASSERT_TRUE(site.start());
        site.put("/page", "page");
        VLServiceSettings::setOverride(
            QStringLiteral("accountCookieDomainCn"), QStringLiteral("cn.localhost"));
        VLServiceSettings::setOverride(
            QStringLiteral("accountCookieDomainCom"), QStringLiteral(".com.localhost"));
        // The profile and the browser's own cookie jar outlive the test: start without an earlier
        // case's cookies (a signed-in account leaves its session cookies in both), and leave them
        // without this test's.
        forgetAllCookies();
        addCleanup([] { forgetAllCookies(); });
    }

    QUrl pageOn(const QString &host) const
    {
        return QUrl(QStringLiteral("http://%1:%2/page").arg(host).arg(site.port()));
    }

    // The Cookie header a page of the browser's profile sends to the host.
    QByteArray cookiesSentTo(const QString &host)
    {
        QWebEnginePage page(VLWebProfile::sharedProfile());
        bool loaded = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        site.clearRequests();
        page.load(pageOn(host));
        EXPECT_TRUE(VLWait::waitFor([&] { return loaded; }, 20000)) << host.toStdString();
        // Only this page's own request: an earlier page's icon request may still be on its way.
        const QByteArray hostHeader = QStringLiteral("%1:%2").arg(host).arg(site.port()).toLatin1();
        QList<VLFakeHttpRequest> requests;
        for (const VLFakeHttpRequest &request : site.requests()) {
            if (request.path == "/page" && request.header("host") == hostHeader)
                requests << request;
        }
        EXPECT_FALSE(requests.isEmpty()) << host.toStdString();
        return requests.isEmpty() ? QByteArray() : requests.last().header("cookie");
    }

    void setCookie(
        const QByteArray &name, const QByteArray &value, const QString &domain, const QString &host)
    {
        QNetworkCookie cookie(name, value);
        cookie.setDomain(domain);
        cookie.setPath(QStringLiteral("/"));
        VLWebProfile::sharedProfile()->cookieStore()->setCookie(cookie, pageOn(host));
    }

    static void forgetAllCookies()
    {
        VLWebProfile::sharedProfile()->cookieStore()->deleteAllCookies();
        VLNetworkCookieJar *jar = VLNetworkCookieJar::sharedCookieJar();
        for (const QNetworkCookie &cookie : jar->cookies())
            jar->removeCookie(cookie);
    }

    static QStringList jarCookies()
    {
        QStringList listed;
        for (const QNetworkCookie &cookie : VLNetworkCookieJar::sharedCookieJar()->cookies())
            listed << QString::fromUtf8(cookie.name() + "=" + cookie.value()) + "@"
                    + VLWebAccountCookies::bareDomain(cookie.domain());
        listed.sort();
        return listed;
    }

    VLFakeHttpOrigin site;
};

TEST_F(SettingsCookiesTest, ClearingAsksFirstThenLeavesOnlyTheAccountServicesCookies)
{
    setLanguage("en");
    // The store reports cookies once the engine's network side runs: a first page starts it.
    cookiesSentTo(QStringLiteral("other.localhost"));
    setCookie("VORAUTH", "ann", QStringLiteral("cn.localhost"), QStringLiteral("cn.localhost"));
    setCookie("pref", "wide", QStringLiteral("com.localhost"), QStringLiteral("com.localhost"));
    setCookie("VORAUTH", "intruder", QString(), QStringLiteral("x.cn.localhost"));
    setCookie("site", "visit", QString(), QStringLiteral("other.localhost"));
    const QStringList all { "VORAUTH=ann@cn.localhost", "VORAUTH=intruder@x.cn.localhost",
        "pref=wide@com.localhost", "site=visit@other.localhost" };
    ASSERT_TRUE(VLWait::waitFor([&] { return jarCookies() == all; })) << jarCookies().join(' ').toStdString();
    EXPECT_EQ(cookiesSentTo(QStringLiteral("other.localhost")), "site=visit");

    VLSettingsViewController *settings = open(new VLSettingsViewController);
    click(settings->cellForRow(2, 4));
    EXPECT_EQ(answerAlerts(tr("cancel")),
        QStringList { tr("settings_clear_cookies") + "|" + tr("settings_clear_cookies_alert_message") });
    EXPECT_EQ(jarCookies(), all);

    int putBack = 0;
    QObject::connect(VLWebProfile::sharedProfile()->cookieStore(), &QWebEngineCookieStore::cookieAdded,
        settings, [&] { ++putBack; });
    click(settings->cellForRow(2, 4));
    answerAlerts(tr("ok"));
    const QStringList kept { "VORAUTH=ann@cn.localhost", "pref=wide@com.localhost" };
    EXPECT_EQ(jarCookies(), kept); // at once, for the browser's own loads
    // The store deletes and puts back asynchronously; the mirror follows it.
    ASSERT_TRUE(VLWait::waitFor([&] { return putBack >= kept.size(); }, 20000));
    ASSERT_TRUE(VLWait::waitFor([&] { return jarCookies() == kept; }))
        << jarCookies().join(' ').toStdString();

    EXPECT_EQ(cookiesSentTo(QStringLiteral("other.localhost")), QByteArray());
    EXPECT_EQ(cookiesSentTo(QStringLiteral("cn.localhost")), "VORAUTH=ann");
    EXPECT_EQ(cookiesSentTo(QStringLiteral("com.localhost")), "pref=wide");
    // The service's domain cookie still reaches its sub-site; the sub-site's own is gone.
    EXPECT_EQ(cookiesSentTo(QStringLiteral("x.cn.localhost")), "VORAUTH=ann");
}

} // namespace

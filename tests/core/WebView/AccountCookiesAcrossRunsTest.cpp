// The account session's cookie when no page opens in a run: it reaches the disk at sign-in and
// leaves it at sign-out all the same, as the next run's pages of the service show.
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Web/VLWebAccountCookies.h"
#include "core/Web/VLWebCookieBridge.h"
#include "core/Web/VLWebProfile.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/support/core/VLCookieFile.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

namespace {

class AccountCookiesAcrossRunsTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        // The profile of this home, with nothing started yet, as at the start of a run.
        restart();
        addCleanup([] {
            VLWebProfile::sharedProfile()->cookieStore()->deleteAllCookies();
            VLWebProfile::releaseSharedProfile();
        });
    }

    // The profile goes, as at exit. The engine commits what it still holds and closes the cookie
    // file on a thread of its own after the profile went, seconds later on a busy disk. Another
    // profile on the same folder in the same process must wait for that: while the first commits,
    // the engine's SQLite answers the second one's reading "busy", and the second profile then
    // runs without the stored cookies (a run of the program starts with no other profile).
    void quit() const
    {
        VLWebProfile::releaseSharedProfile();
        EXPECT_TRUE(VLWait::waitFor([&] { return !cookieFileOpen(); }, 30000))
            << "the engine kept the cookie file open";
    }
    // Starts again on the same folder.
    void restart() const
    {
        quit();
        manager()->setCookies(std::make_shared<VLWebAccountCookies>(VLWebProfile::sharedProfile()));
    }

    QString cookieFile() const { return VLCookieFile::path(homePath()); }
    // Whether the process has the engine's cookie file open.
    bool cookieFileOpen() const
    {
        const QString file = QFileInfo(cookieFile()).canonicalFilePath();
        const QDir descriptors(QStringLiteral("/proc/self/fd"));
        for (const QFileInfo &descriptor :
            descriptors.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
            if (!file.isEmpty() && descriptor.symLinkTarget() == file)
                return true;
        }
        return false;
    }
    // The domains of the VORAUTH cookies in the engine's cookie file, sorted. The engine writes
    // the file behind the profile's back, also after the profile went.
    QStringList sessionDomainsOnDisk() const { return VLCookieFile::sessionDomains(cookieFile()); }
    // The first column of a query of the engine's cookie file, sorted.
    QStringList onDisk(const char *query) const { return VLCookieFile::values(cookieFile(), query); }

    // What the fake's "/whoami" page shows on a host, loaded in a page of the browser's profile.
    QString whoamiAt(const QString &host)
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

TEST_F(AccountCookiesAcrossRunsTest, SignInAndSignOutReachTheDiskWithoutAPage)
{
    service.addAccount("ann", "secret1", "cn");
    ASSERT_EQ(signIn("ann", "secret1"), (QVariantMap { { "result", true } }));
    quit();
    EXPECT_TRUE(VLWait::waitFor(
        [&] {
            return sessionDomainsOnDisk() == QStringList { ".cn.localhost", ".com.localhost" };
        },
        20000))
        << sessionDomainsOnDisk().join(" ").toStdString();
    restart();
    EXPECT_EQ(whoamiAt("cn.localhost"), "user ann");
    EXPECT_EQ(whoamiAt("com.localhost"), "user ann");

    // A run that signs out before any page opens.
    quit();
    restart();
    manager()->logoutAndClearUserData(false);
    quit();
    EXPECT_TRUE(VLWait::waitFor([&] { return sessionDomainsOnDisk().isEmpty(); }, 20000))
        << sessionDomainsOnDisk().join(" ").toStdString();
    restart();
    EXPECT_EQ(whoamiAt("cn.localhost"), "nobody");
    EXPECT_EQ(whoamiAt("com.localhost"), "nobody");
}

// A release waits until the store has taken every change asked of it (the engine drops what it
// still queues when the profile goes: on a busy disk, whose cookie file reads slowly, a sign-in
// followed by a quit lost the session). The mark it waits with reaches neither the browser's own
// jar nor the disk.
TEST_F(AccountCookiesAcrossRunsTest, TheReleaseWaitsForTheStoresChangesAndLeavesNoMark)
{
    QWebEngineProfile *profile = VLWebProfile::sharedProfile();
    QNetworkCookie kept("kept", "1");
    kept.setDomain(QStringLiteral(".cn.localhost"));
    kept.setPath(QStringLiteral("/"));
    kept.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(1));
    profile->cookieStore()->setCookie(kept, QUrl(QStringLiteral("http://cn.localhost/")));
    VLWebProfile::startNetworkSide(profile);
    ASSERT_TRUE(VLWebCookieBridge::waitUntilChangesApplied(profile, 20000));
    QStringList jar;
    for (const QNetworkCookie &cookie : VLNetworkCookieJar::sharedCookieJar()->cookies())
        jar << QString::fromUtf8(cookie.name());
    EXPECT_TRUE(jar.contains("kept")) << jar.join(" ").toStdString();
    EXPECT_FALSE(jar.contains("vl_applied_mark")) << jar.join(" ").toStdString();

    quit();
    EXPECT_TRUE(
        VLWait::waitFor([&] { return onDisk("SELECT name FROM cookies") == QStringList { "kept" }; }, 20000))
        << onDisk("SELECT name FROM cookies").join(" ").toStdString();
}

// A wait that gives up has waited its bound, also inside a quit: once the main loop has been told
// to end (the quit asked twice, as closing the last window inside it asks), every nested loop's
// exec() returns at once, and the wait once gave up in 0 ms. A profile whose network side never
// started applies nothing.
TEST_F(AccountCookiesAcrossRunsTest, AWaitThatGivesUpHasWaitedItsBoundAlsoInsideAQuit)
{
    QWebEngineProfile idle;
    constexpr int kBoundMs = 500;
    bool applied = true;
    qint64 waited = -1;
    QTimer::singleShot(0, &idle, [&] {
        QThread::currentThread()->exit(0);
        QElapsedTimer clock;
        clock.start();
        applied = VLWebCookieBridge::waitUntilChangesApplied(&idle, kBoundMs);
        waited = clock.elapsed();
    });
    QCoreApplication::exec();
    EXPECT_FALSE(applied);
    EXPECT_GE(waited, kBoundMs);
}

TEST_F(AccountCookiesAcrossRunsTest, TheSessionIsHttpOnlyAndSecureWhenTheSitesAre)
{
    service.addAccount("ann", "secret1", "cn");
    ASSERT_EQ(signIn("ann", "secret1"), (QVariantMap { { "result", true } }));
    EXPECT_EQ(whoamiAt("cn.localhost"), "user ann");
    std::optional<QNetworkCookie> session;
    ASSERT_TRUE(VLWait::waitFor([&] {
        for (const QNetworkCookie &cookie : VLNetworkCookieJar::sharedCookieJar()->cookies()) {
            if (cookie.name() == "VORAUTH"
                && VLWebAccountCookies::sameDomain(cookie.domain(), "cn.localhost"))
                session = cookie;
        }
        return session.has_value();
    }));
    EXPECT_TRUE(session->isHttpOnly());
    // The fake's sites are plain http: a Secure cookie would never reach them.
    EXPECT_FALSE(session->isSecure());

    // Which sites make the session Secure.
    const struct {
        const char *passport;
        const char *password;
        bool secure;
    } cases[] = {
        { "https://passport.cn.localhost", "https://password.cn.localhost", true },
        { "HTTPS://passport.cn.localhost", "", true },
        { "https://passport.cn.localhost", "http://password.cn.localhost", false },
        { "", "", false },
    };
    for (const auto &c : cases) {
        VLServiceSettings::setOverride("passportSiteHostCn", QString::fromLatin1(c.passport));
        VLServiceSettings::setOverride("passwordSiteHostCn", QString::fromLatin1(c.password));
        EXPECT_EQ(VLWebAccountCookies::sitesAreSecure(".cn.localhost"), c.secure)
            << c.passport << " " << c.password;
    }
    EXPECT_FALSE(VLWebAccountCookies::sitesAreSecure("elsewhere.localhost"));
}

} // namespace

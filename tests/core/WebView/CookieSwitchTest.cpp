// The user's "accept cookies" switch in the web engine and in the jar of the browser's own loads:
// off, a site neither keeps a cookie (by header or by script) nor gets one back; on, it does both.
#include "core/Security/VLNetworkCookieJar.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLSingleton.h"
#include "core/Web/VLWebProfile.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeHttpServer.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"

#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <optional>

namespace {

class CookieSwitchTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        VLPreferences::sharedInstance()->loadPreferences();
        // "/set" gives one cookie by header and one by script; "/next" shows what comes back.
        origin.route("GET", "/set", [](const VLFakeHttpRequest &) {
            VLFakeHttpResponse response = VLFakeHttpResponse::text(200,
                "<html><body><script>document.cookie = 'byscript=2; path=/';</script>set</body></html>",
                "text/html");
            response.headers.append(qMakePair(QByteArray("Set-Cookie"), QByteArray("byheader=1; Path=/")));
            return response;
        });
        origin.route("GET", "/next", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200, "<html><body>next</body></html>", "text/html");
        });
        ASSERT_TRUE(origin.start());
        // The profile outlives the test: leave it without this test's cookies.
        addCleanup([] { VLWebProfile::sharedProfile()->cookieStore()->deleteAllCookies(); });
    }
    void TearDown() override
    {
        origin.stop();
        VLCoreTestHome::TearDown();
    }

    static void setAccept(bool accept)
    {
        VLPreferences::sharedInstance()->setPreferenceForKey(accept, VLPrefKeyAcceptCookies);
    }

    void load(QWebEnginePage &page, const QString &path)
    {
        bool loaded = false;
        const auto connection
            = QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
        page.load(QUrl(origin.baseUrl() + path));
        EXPECT_TRUE(waitFor([&] { return loaded; }));
        QObject::disconnect(connection);
    }

    // The Cookie header of the last "/next" the origin saw.
    QByteArray cookiesSentToNext() const
    {
        const QList<VLFakeHttpRequest> seen = origin.requests();
        for (auto it = seen.crbegin(); it != seen.crend(); ++it) {
            if (it->path == "/next")
                return it->header("cookie");
        }
        ADD_FAILURE() << "no request for /next";
        return QByteArray();
    }

    VLFakeHttpServer origin;
};

// At the quit the settings go before the web profile, which may still load meanwhile and asks for
// the switch at each cookie: it hears the switch as it was, and nothing asks for the settings
// after they went.
TEST_F(CookieSwitchTest, TheSwitchHoldsAfterTheSettingsGoAtTheQuit)
{
    setAccept(false);
    VLNetworkCookieJar::keepAnswerAfterTheSettings();
    VLLogCapture log;
    VLSingleton::cleanupAtTermination();
    addCleanup([] { VLSingleton::reopenAfterTermination(); });
    QWebEnginePage page(VLWebProfile::sharedProfile());
    load(page, "/set");
    load(page, "/next");
    EXPECT_EQ(cookiesSentToNext(), QByteArray());
    EXPECT_FALSE(VLNetworkCookieJar::acceptsCookies());
    EXPECT_FALSE(log.contains(QStringLiteral("after termination")))
        << log.messages().join('\n').toStdString();
}

TEST_F(CookieSwitchTest, OffNoSiteKeepsOrGetsACookieOnAgainItDoes)
{
    QWebEnginePage page(VLWebProfile::sharedProfile());

    setAccept(false);
    load(page, "/set");
    load(page, "/next");
    EXPECT_EQ(cookiesSentToNext(), QByteArray());

    setAccept(true);
    load(page, "/set");
    load(page, "/next");
    const QByteArray sent = cookiesSentToNext();
    EXPECT_TRUE(sent.contains("byheader=1")) << sent.constData();
    EXPECT_TRUE(sent.contains("byscript=2")) << sent.constData();

    // The cookies the store holds are not sent while the switch is off, and come back after.
    setAccept(false);
    load(page, "/next");
    EXPECT_EQ(cookiesSentToNext(), QByteArray());
    setAccept(true);
    load(page, "/next");
    EXPECT_TRUE(cookiesSentToNext().contains("byheader=1"));
}

TEST_F(CookieSwitchTest, TheJarOfTheBrowsersOwnLoadsFollowsTheSwitch)
{
    VLNetworkCookieJar *jar = VLNetworkCookieJar::sharedCookieJar();
    // A host of its own: the jar also mirrors what the web profile holds for the origin.
    const QUrl url("http://jar.localhost/download/a.pdf");
    QNetworkCookie kept("kept", "1");
    kept.setDomain("jar.localhost");
    kept.setPath("/");
    jar->addCookie(kept);
    addCleanup([jar] {
        for (const QNetworkCookie &cookie : jar->cookies()) {
            if (cookie.domain().endsWith("jar.localhost"))
                jar->removeCookie(cookie);
        }
    });

    setAccept(false);
    EXPECT_FALSE(jar->setCookiesFromUrl({ QNetworkCookie("fresh", "2") }, url));
    EXPECT_TRUE(jar->cookiesForUrl(url).isEmpty());

    setAccept(true);
    EXPECT_TRUE(jar->setCookiesFromUrl({ QNetworkCookie("fresh", "2") }, url));
    QStringList names;
    for (const QNetworkCookie &cookie : jar->cookiesForUrl(url))
        names << QString::fromUtf8(cookie.name());
    names.sort();
    EXPECT_EQ(names, (QStringList { "fresh", "kept" }));
}

} // namespace

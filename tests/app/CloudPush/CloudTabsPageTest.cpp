// The cloud tabs page in the running browser with real web views: a user signed in at the account
// fake, the cloud facade on the real engine against the file-sync fake, and the tabs page served
// by the loopback origin from what the user's other devices published in "tbsc". Links leave the
// page for background tabs, the page's own script moves it in place, frames load in place, and the
// guest's page asks for nothing.
#include "app/CloudPush/VLCloudTabsViewController.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/Core/VLWebRequest.h"
#include "core/Utils/AppUtils.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLWaitFor.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kTabsPageEmail = QStringLiteral("cloudtabs@example.com");
const QString kTabsPagePassword = QStringLiteral("pw-cloudtabs");
constexpr int kTabsPageDeadlineMs = 15000;

class CloudTabsPageTest : public CloudServicesTest<BrowserOriginTest<VLFakeWebOrigin>> {
protected:
    CloudTabsPageTest()
        : CloudServicesTest(kTabsPageEmail, kTabsPagePassword)
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        origin.serveTabsPage(&fileSync);
        ASSERT_TRUE(startCloudServices());
        VLServiceSettings::setOverride(QStringLiteral("tabsPageHost"), origin.baseUrl());
    }

    void signIn() { ASSERT_TRUE(signInWithCloud(kTabsPageDeadlineMs)); }

    // Another device of the user published a tab showing url.
    void publishOnOtherDevice(const QString &device, const QString &title, const QString &url)
    {
        const QJsonArray record { QJsonObject { { "current", true }, { "title", title }, { "url", url } } };
        fileSync.putFile(uid, QStringLiteral("tbsc"), device + QStringLiteral("/ipad_device/tab-1"),
            QJsonDocument(record).toJson(QJsonDocument::Compact));
    }

    // Opens "vl://cloudtabs" in a new selected tab, as the tools menu does.
    VLCloudTabsViewController *openCloudTabs()
    {
        browser->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("vl://cloudtabs"), true);
        return qobject_cast<VLCloudTabsViewController *>(browser->selectedController());
    }
    // Opens the page and waits until it has loaded its address.
    VLCloudTabsViewController *openLoadedCloudTabs()
    {
        VLCloudTabsViewController *page = openCloudTabs();
        if (!page || page->webViewUrl().isEmpty() || !waitLoaded(page, page->webViewUrl()))
            return nullptr;
        return page;
    }
    bool waitLoaded(VLCloudTabsViewController *page, const QString &url)
    {
        return waitFor(
            [&] {
                return !page->isLoading() && page->loadingProgress() == 1.0f
                    && page->webView()->url().toString() == url;
            },
            kTabsPageDeadlineMs);
    }
    int tabsPageRequests() const
    {
        int count = 0;
        for (const VLFakeHttpRequest &request : origin.requests())
            count += request.path == "/" ? 1 : 0;
        return count;
    }

    static QString script(VLWebView *view, const QString &source)
    {
        return view->stringByEvaluatingJavaScriptFromString(source);
    }
};

// The page lists the other devices' tabs (not this device's own); each followed link, within the
// site or not, and a link for a new window open in a new background tab while the page stays.
TEST_F(CloudTabsPageTest, FollowedLinksOpenBackgroundTabsAndThePageStays)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    publishOnOtherDevice(QStringLiteral("0123456789abcdef0123456789abcdef4e840000"),
        QStringLiteral("Far tab"), origin.url("/page.html?far"));
    publishOnOtherDevice(CloudServicesUtils::formateDeviceID(AppUtils::deviceId()), QStringLiteral("Own tab"),
        origin.url("/page.html?own"));
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QString tabsPage = page->webViewUrl();
    EXPECT_EQ(page->url(), "vl://cloudtabs");
    EXPECT_EQ(tabTitles().last(), VLLocalizedString(QStringLiteral("cloud_tab_title")));
    EXPECT_EQ(
        script(page->webView(),
            "Array.prototype.map.call(document.querySelectorAll('a.tab'), a => a.textContent).join('|')"),
        "Far tab");

    const struct {
        const char *selector;
        QString opened;
    } links[] = {
        { "a.tab", origin.url("/page.html?far") },
        { "#same", origin.url("/echo") },
        { "#other", origin.otherSiteUrl("/page.html") },
        { "#blank", origin.url("/page.html") },
    };
    for (const auto &link : links) {
        SCOPED_TRACE(link.selector);
        const int tabs = int(tabUrls().size());
        ASSERT_TRUE(WebPageInput::clickUntil(page->webView(), link.selector, [&] {
            return tabUrls().contains(link.opened);
        })) << tabUrls().join(" ").toStdString();
        EXPECT_EQ(tabUrls().size(), tabs + 1);
        EXPECT_EQ(browser->selectedController(), page) << "the new tab is not selected";
        EXPECT_EQ(page->webView()->url().toString(), tabsPage);
        EXPECT_FALSE(page->isLoading());
    }
}

// The page's own script moves it within the site in place, the progress starting again from 0; a
// frame of another site loads in place.
TEST_F(CloudTabsPageTest, ScriptNavigationAndFramesStayInThePage)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QStringList tabs = tabUrls();

    // The frame of the other site was fetched for the page, not for a tab.
    ASSERT_TRUE(waitFor([&] {
        for (const VLFakeHttpRequest &request : origin.requests()) {
            if (request.path == "/inner.html" && request.header("host").startsWith("localhost:"))
                return true;
        }
        return false;
    }));
    EXPECT_EQ(tabUrls(), tabs);

    QList<float> reported;
    QObject::connect(page, &VLCloudTabsViewController::loadingProgressChanged, page,
        [&](float progress) { reported.append(progress); });
    page->webView()->runJavaScript(QStringLiteral("location.href = '/echo';"));
    ASSERT_TRUE(waitLoaded(page, origin.url("/echo"))) << tabUrls().join(" ").toStdString();
    EXPECT_EQ(tabUrls(), tabs);
    ASSERT_GE(reported.size(), 2);
    EXPECT_LT(reported.first(), 0.05f) << "the progress starts again from 0";
    EXPECT_EQ(reported.last(), 1.0f);
}

// The page's script alone opens no tab and loads nothing of another site, however often it
// clicks links or sets its address; a click of the person's lets one navigation through, whatever
// the script does after it.
TEST_F(CloudTabsPageTest, OnlyThePersonsClickOpensATabOnePerClick)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QStringList tabs = tabUrls();
    // Thirty links clicked, the address set thirty times and a window opened, each a moment
    // apart, then a move within the site that marks the end.
    const QString other = origin.otherSiteUrl(QStringLiteral("/page.html?spam="));
    const QString flood = QStringLiteral(
        "window.flood = function(done) {"
        "  var steps = [];"
        "  for (let i = 0; i < 30; ++i) steps.push(function() {"
        "    var a = document.createElement('a'); a.href = '%1link' + i;"
        "    document.body.appendChild(a); a.click(); });"
        "  for (let i = 0; i < 30; ++i) steps.push(function() { location.href = '%1address' + i; });"
        "  steps.push(function() { window.open('%1window'); });"
        "  var run = function() {"
        "    if (steps.length) { steps.shift()(); setTimeout(run, 15); } else { location.href = done; } };"
        "  run(); };")
                              .arg(other);
    script(page->webView(), flood + QStringLiteral("flood('/echo?scripted'); 'started'"));
    ASSERT_TRUE(waitLoaded(page, origin.url("/echo?scripted"))) << tabUrls().join(" ").toStdString();
    EXPECT_EQ(tabUrls(), tabs);
    for (const VLFakeHttpRequest &request : origin.requests())
        EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("spam")))
            << request.query.toString().toStdString();

    // The person clicks a button whose script then does all of the above.
    script(page->webView(),
        flood
            + QStringLiteral("var b = document.createElement('button'); b.id = 'flood';"
                             "b.textContent = 'flood'; b.style = 'position:fixed;left:0;top:0;width:200px;"
                             "height:100px'; b.onclick = function() { flood('/echo?clicked'); };"
                             "document.body.appendChild(b); 'ready'"));
    ASSERT_TRUE(WebPageInput::clickUntil(
        page->webView(), "#flood", [&] { return tabUrls().size() == tabs.size() + 1; }));
    ASSERT_TRUE(waitLoaded(page, origin.url("/echo?clicked"))) << tabUrls().join(" ").toStdString();
    EXPECT_EQ(tabUrls(), tabs + QStringList { other + QStringLiteral("link0") });
    EXPECT_EQ(browser->selectedController(), page);
}

// Typing on the page opens nothing, though its script follows a link on every key: only a click
// or Return on a link is the person's asking, one tab each.
TEST_F(CloudTabsPageTest, OnlyReturnOfTheKeysOpensATab)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QStringList tabs = tabUrls();
    const QString other = origin.otherSiteUrl(QStringLiteral("/page.html?key="));
    script(page->webView(),
        QStringLiteral("window.keys = 0; document.addEventListener('keydown', function(e) {"
                       "  ++window.keys; var a = document.createElement('a'); a.href = '%1' + e.key;"
                       "  document.body.appendChild(a); a.click(); }); 'ready'")
            .arg(other));
    QWidget *input = page->webView()->focusProxy();
    input->setFocus();
    // Each key once the page has had the one before: the view sees a key before the page does.
    const auto press = [&](Qt::Key key, int count) {
        QTest::keyClick(input, key);
        return VLWait::waitFor([&] {
            return script(page->webView(), QStringLiteral("String(window.keys)")) == QString::number(count);
        });
    };
    for (int i = 0; i < 11; ++i)
        ASSERT_TRUE(press(Qt::Key(Qt::Key_A + i), i + 1)) << "key " << i << " never reached the page";
    ASSERT_TRUE(press(Qt::Key_Return, 12));
    ASSERT_TRUE(VLWait::waitFor([&] { return tabUrls().contains(other + QStringLiteral("Enter")); }))
        << tabUrls().join(" ").toStdString();
    EXPECT_EQ(tabUrls(), tabs + QStringList { other + QStringLiteral("Enter") });
    EXPECT_EQ(browser->selectedController(), page);
}

// A "javascript:" link runs in the page and opens nothing.
TEST_F(CloudTabsPageTest, AScriptLinkOpensNothing)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QStringList tabs = tabUrls();
    ASSERT_TRUE(WebPageInput::clickUntil(page->webView(), "#script",
        [&] { return script(page->webView(), "document.body.dataset.ran") == "1"; }));
    EXPECT_EQ(tabUrls(), tabs);
    EXPECT_EQ(page->webView()->url().toString(), page->webViewUrl());
}

// What the page decides for each kind of navigation of its main frame or of a frame: in place, a
// new background tab (only for the person's click, one per click), or nothing at all for addresses
// that are not web addresses and for the page's own navigations to another site.
TEST_F(CloudTabsPageTest, TheNavigationRuleTakesOnlyWebAddressesToTabs)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const QUrl tabsPage(page->webViewUrl());
    using Type = VLWebViewNavigationType;
    const struct {
        const char *name;
        QString url;
        Type type;
        bool clicked; // the person clicked on the page just before
        bool mainFrame;
        bool inPlace;
        QString newTab; // empty: none
    } cases[] = {
        { "script within the site", origin.url("/echo?a"), Type::Other, false, true, true, {} },
        { "script within the site, seen as a link", origin.url("/echo?b"), Type::LinkClicked, false, true,
            true, {} },
        { "reload", tabsPage.toString(), Type::Reload, false, true, true, {} },
        { "followed link within the site", origin.url("/echo?c"), Type::LinkClicked, true, true, false,
            origin.url("/echo?c") },
        { "script to another site", origin.otherSiteUrl("/echo?d"), Type::Other, false, true, false, {} },
        { "script link to another site", origin.otherSiteUrl("/echo?d"), Type::LinkClicked, false, true,
            false, {} },
        { "script to another site just after a click", origin.otherSiteUrl("/echo?g"), Type::Other, true,
            true, false, origin.otherSiteUrl("/echo?g") },
        { "a second link on the same click", origin.otherSiteUrl("/echo?h"), Type::LinkClicked, false, true,
            false, {} },
        { "followed link to https", QStringLiteral("https://127.0.0.1:1/e"), Type::LinkClicked, true, true,
            false, QStringLiteral("https://127.0.0.1:1/e") },
        { "followed javascript: link", QStringLiteral("javascript:alert(1)"), Type::LinkClicked, true, true,
            false, {} },
        { "data: address", QStringLiteral("data:text/html,<b>x</b>"), Type::Other, false, true, false, {} },
        { "followed file: link", QStringLiteral("file:///etc/passwd"), Type::LinkClicked, true, true, false,
            {} },
        { "followed link in another site's frame", origin.otherSiteUrl("/echo?f"), Type::LinkClicked, true,
            false, true, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList before = tabUrls();
        if (c.clicked)
            page->webViewDidReceiveTap(page->webView(), QPoint(10, 10));
        VLWebRequest request;
        request.url = QUrl(c.url);
        request.mainDocumentUrl = c.mainFrame ? request.url : tabsPage;
        EXPECT_EQ(page->webViewShouldStartLoadWithRequestNavigationType(page->webView(), request, c.type),
            c.inPlace);
        // A new tab, if any, is the only change to the tabs.
        QStringList now = tabUrls();
        EXPECT_EQ(now.removeAll(c.newTab), c.newTab.isEmpty() ? 0 : 1) << now.join(" ").toStdString();
        EXPECT_EQ(now, before);
        EXPECT_EQ(browser->selectedController(), page);
    }
}

// Coming back to the page's tab loads the page again.
TEST_F(CloudTabsPageTest, ThePageReloadsWhenShownAgain)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    signIn();
    VLCloudTabsViewController *page = openLoadedCloudTabs();
    ASSERT_NE(page, nullptr);
    const int requests = tabsPageRequests();
    EXPECT_EQ(requests, 1);
    browser->setTabSelectedAtIndex(0);
    EXPECT_EQ(tabsPageRequests(), requests);
    browser->setTabSelectedAtIndex(1);
    ASSERT_TRUE(waitFor([&] { return tabsPageRequests() == requests + 1; }, kTabsPageDeadlineMs));
    ASSERT_TRUE(waitLoaded(page, page->webViewUrl()));
}

// Nobody signed in: no address, no request; the page asks the person to sign in.
TEST_F(CloudTabsPageTest, TheGuestsPageLoadsNothing)
{
    ASSERT_NE(openPage(origin.url("/blank.html")), nullptr);
    VLCloudTabsViewController *page = openCloudTabs();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->webViewUrl().isEmpty());
    ASSERT_TRUE(waitFor([&] { return page->noticeLabel()->isVisible(); }));
    EXPECT_EQ(page->noticeLabel()->text(), VLLocalizedString(QStringLiteral("cloud_tabs_sign_in_hint")));
    EXPECT_FALSE(page->webView()->isVisible());
    EXPECT_FALSE(page->isLoading());
    // Showing it again asks for nothing either.
    browser->setTabSelectedAtIndex(0);
    browser->setTabSelectedAtIndex(1);
    ASSERT_TRUE(waitFor([&] { return page->noticeLabel()->isVisible(); }));
    EXPECT_TRUE(page->webView()->url().isEmpty());
    EXPECT_EQ(tabsPageRequests(), 0);
}

} // namespace

// The browser on real web views: loopback pages load in tabs, visits are recorded with their
// titles, the open tabs are saved, back and forward go through the page's own history first.
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTcpServer>

#include <chrono>

namespace {

// Loads pages from a local origin into web views and follows them into the tab titles, the history
// table, the saved tabs and the back and forward state. Loading and recording finish some time
// after the call that starts them, so the tests poll with waitFor for one late result before
// checking those that come with it. historyTitle asks the database each time, which makes it fit
// for such polling. The later tests close tabs and reopen them from the closed list.
class BrowserControllerPagesTest : public BrowserOriginTest<VLFakeWebOrigin> {
protected:
    QString historyTitle(const QString &url)
    {
        // The tests read an empty result as "not recorded". That works because a page without a
        // title is stored under its address, not under an empty title.
        return VLDatabaseUtils::currentUserDatabaseQueue()->stringForQuery(
            "SELECT title FROM history WHERE url = ?", { url });
    }
};

TEST_F(BrowserControllerPagesTest, TheHomePageLoadsIsRecordedAndSaved)
{
    const QString page = origin.url("/page.html");
    startBrowserOn("/page.html");
    ASSERT_EQ(browser->controllerNavigators().size(), 1);
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);

    // This wait comes first because the title is known only once the page has loaded; the tab and
    // address checks after it do not wait.
    ASSERT_TRUE(waitFor([&] { return historyTitle(page) == "Page"; }));
    EXPECT_EQ(tabTitles(), QStringList({ "Page" }));
    EXPECT_EQ(browser->addressTextField()->text(), page);
    EXPECT_TRUE(waitFor([&] { return browser->chrome()->loadingStateButtonStyle() == 2; }));
    // value(0) gives an empty entry while nothing is saved, so polling early is harmless.
    ASSERT_TRUE(waitFor([&] { return VLOpeningTabs::read().entries.value(0).url == page; }));
    EXPECT_TRUE(VLOpeningTabs::read().entries.value(0).selected);
    EXPECT_TRUE(QFileInfo::exists(AppUtils::VLFilesPath() + "/user_default/vlbrowser.db"));

    // A second page in the same tab: the page's own history comes first for back and forward.
    const QString blank = origin.url("/blank.html");
    browser->loadUrlOrSearchKeywordInSelectedTab(blank);
    EXPECT_EQ(browser->selectedController(), web); // the web page loads the address itself
    ASSERT_TRUE(waitFor([&] { return !historyTitle(blank).isEmpty(); }));
    // A page without a title goes by its address.
    EXPECT_EQ(historyTitle(blank), blank);
    EXPECT_EQ(tabTitles(), QStringList({ blank }));
    // The navigator still has one entry, so being able to go back can come only from the web
    // page's own history.
    EXPECT_EQ(navigatorAt(0)->count(), 1u);
    ASSERT_TRUE(browser->canGoBack());
    browser->goBack();
    // Going back is asynchronous: the address and the forward state are awaited together.
    ASSERT_TRUE(waitFor([&] { return web->url() == page && browser->canGoForward(); }));
    EXPECT_EQ(browser->addressTextField()->text(), page);
    // Returning to the page counts as a visit, so its row goes from 1 to 2.
    EXPECT_TRUE(waitFor([&] {
        return VLDatabaseUtils::currentUserDatabaseQueue()->intForQuery(
                   "SELECT visits FROM history WHERE url = ?", { page })
            == 2;
    }));
}

TEST_F(BrowserControllerPagesTest, AFailedLoadOtherThanTheNetworkFailuresShowsNoAlert)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Listening without a port number lets the system pick a free one. It is read before close(),
    // after which the server no longer reports it; with nobody listening, the connection is
    // refused.
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    startBrowserOn("/page.html");
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(refused, true);
    ASSERT_EQ(browser->tabBar()->tabsCount(), 2);
    VLViewController *failing = browser->selectedController();
    ASSERT_TRUE(waitFor([&] { return !failing->isLoading(); }));
    // Delivers events still queued when loading ended, so an alert raised late would be seen by
    // the next check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(alertTexts().isEmpty());
    // Draining first makes the missing row mean that no visit was recorded, not that it is still
    // waiting.
    EXPECT_TRUE(VLBrowsingHistory::backgroundWrites().drainUnlessStalled(std::chrono::seconds(60)));
    EXPECT_TRUE(historyTitle(refused).isEmpty());
    EXPECT_EQ(browser->chrome()->loadingStateButtonStyle(), 2);
    EXPECT_EQ(browser->tabBar()->selectedItem()->waitingView(), nullptr);
}

TEST_F(BrowserControllerPagesTest, ClosingATabStopsItsPageAndTheHomePageShowsItsTitle)
{
    setPreference(VLPrefKeyHomePage, QStringLiteral(""));
    startBrowser();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_EQ(tabTitles(), QStringList({ "Home" }));
    // The home page has style 1, where a web page that finished loading has 2.
    EXPECT_EQ(browser->chrome()->loadingStateButtonStyle(), 1);

    browser->loadUrlOrSearchKeywordInNewTabSetSelected(origin.url("/page.html"), true);
    ASSERT_TRUE(waitFor([&] { return tabTitles().value(1) == "Page"; }));
    // A QPointer turns null when its object is deleted, so the wait below can watch the closed
    // tab's controller go without touching freed memory.
    QPointer<VLViewController> page = browser->selectedController();
    browser->closeSelectedTab();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_EQ(browser->closedTabsUrls(), QStringList({ origin.url("/page.html") }));
    ASSERT_TRUE(waitFor([&] { return page.isNull(); }));

    browser->undoCloseTab();
    // The title returns only after the reopened tab has loaded its address again, hence another
    // wait.
    ASSERT_TRUE(waitFor([&] { return tabTitles().value(1) == "Page"; }));
}

// A reopened tab comes back with the page it was opened on (the home page) behind its page.
TEST_F(BrowserControllerPagesTest, AReopenedTabKeepsThePageItWasOpenedOn)
{
    setPreference(VLPrefKeyHomePage, QStringLiteral(""));
    startBrowser();
    browser->createNewTab();
    ASSERT_EQ(browser->selectedController()->url(), QStringLiteral("vl://home"));
    browser->loadUrlOrSearchKeywordInSelectedTab(origin.url("/page.html"));
    ASSERT_TRUE(waitFor([&] { return tabTitles().value(1) == "Page"; }));
    // The home page and the web page are separate entries of this tab, so there is something to go
    // back to before it is closed.
    ASSERT_TRUE(browser->canGoBack());
    browser->closeSelectedTab();
    ASSERT_EQ(tabUrls().size(), 1);

    browser->undoCloseTab();
    ASSERT_TRUE(waitFor([&] { return tabTitles().value(1) == "Page"; }));
    EXPECT_TRUE(browser->canGoBack());
    browser->goBack();
    EXPECT_TRUE(waitFor([&] { return browser->selectedController()->url() == QStringLiteral("vl://home"); }));
    // Going back stays inside the reopened tab: it shows the home page and both tabs remain.
    EXPECT_EQ(tabUrls().size(), 2);
}

} // namespace

// Selecting, closing and reopening tabs, and the alerts of failed loads.
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/Base/VLScrollView.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Utils/VLTipViewManager.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Core/VLWebError.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "platform/VLNotificationCenter.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/VLFakeHttpServer.h"

#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

class BrowserControllerTabsTest : public BrowserControllerTest {
protected:
    // A browser showing the given addresses, the first selected.
    void startWithTabs(const QStringList &urls)
    {
        QList<VLOpeningTabs::Entry> entries;
        for (const QString &url : urls)
            entries.append({ url, entries.isEmpty() });
        writeOpeningTabs(entries);
        startBrowser();
        ASSERT_EQ(tabUrls(), urls);
    }
    static QString page(int n) { return QStringLiteral("http://t%1.test/").arg(n); }
};

TEST_F(BrowserControllerTabsTest, ClosedListKeepsTheTenNewestAndReopensTheNewestFirst)
{
    QStringList urls;
    for (int i = 0; i < 12; ++i)
        urls.append(page(i));
    startWithTabs(urls);
    EXPECT_FALSE(browser->chrome()->undoCloseTabButton()->isEnabled());

    // Eleven closes, always the last tab: t11 first, t1 last.
    for (int i = 0; i < 11; ++i)
        browser->removeTabAtIndex(browser->tabBar()->tabsCount() - 1);
    EXPECT_EQ(tabUrls(), QStringList({ page(0) }));
    QStringList expected;
    for (int i = 10; i >= 1; --i)
        expected.append(page(i));
    EXPECT_EQ(browser->closedTabsUrls(), expected); // t11, the oldest, is gone
    EXPECT_TRUE(browser->chrome()->undoCloseTabButton()->isEnabled());

    // Reopening takes the most recently closed first, into a new selected tab at the end.
    browser->undoCloseTab();
    EXPECT_EQ(tabUrls(), QStringList({ page(0), page(1) }));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vlcmd:tab_undocolse"));
    EXPECT_EQ(tabUrls(), QStringList({ page(0), page(1), page(2) }));
    EXPECT_EQ(browser->closedTabsUrls().size(), 8);

    while (!browser->closedTabsUrls().isEmpty())
        browser->undoCloseTab();
    EXPECT_FALSE(browser->chrome()->undoCloseTabButton()->isEnabled());
    const int tabs = browser->tabBar()->tabsCount();
    browser->undoCloseTab(); // nothing left to reopen
    EXPECT_EQ(browser->tabBar()->tabsCount(), tabs);
}

// What a session leaves is what the next start shows, however it ended (the browser goes here
// without a word to the file, as a killed one would): the tabs in their order, the selected one
// selected and in sight in the strip.
TEST_F(BrowserControllerTabsTest, TheNextStartShowsTheTabsAsTheyWereLeft)
{
    QStringList nine;
    for (int i = 0; i < 9; ++i)
        nine.append(page(i));
    const QStringList five = nine.mid(0, 5);
    const struct {
        const char *name;
        QStringList saved;
        int savedSelected;
        std::function<void()> session;
        QStringList tabs;
        int selected;
    } cases[] = {
        { "nine tabs, the second selected", nine, 1, [] {}, nine, 1 },
        { "the second selected by the person", nine, 8, [this] { browser->setTabSelectedAtIndex(1); }, nine,
            1 },
        { "a closed tab reopened", five, 0,
            [this] {
                browser->removeTabAtIndex(2);
                browser->undoCloseTab();
            },
            five, 2 },
        { "a home tab opened", five, 0, [this] { browser->createNewTab(); },
            five + QStringList { "vl://home" }, 5 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<VLOpeningTabs::Entry> entries;
        for (const QString &url : c.saved)
            entries.append({ url, entries.size() == c.savedSelected });
        writeOpeningTabs(entries);
        startBrowser();
        c.session();
        closeBrowser();

        startBrowser();
        EXPECT_EQ(tabUrls(), c.tabs);
        EXPECT_EQ(browser->indexOfSelectedTab(), c.selected);
        VLTabBar *strip = browser->tabBar();
        // Once the window has its size: the whole tab between the strip's ends.
        EXPECT_TRUE(waitFor([&] {
            QWidget *tab = strip->selectedItem() ? strip->selectedItem()->view() : nullptr;
            const int x = tab ? tab->mapTo(strip, QPoint(0, 0)).x() : -1;
            return tab && strip->width() > 0 && x >= 0 && x + tab->width() <= strip->tabsContainer()->width();
        }));
        closeBrowser();
    }
}

// The tabs of the last session behind the selected one load hidden, and, made before the window
// gives the page area its size, at the size of a new window: not at a new widget's 100 by 30, which
// the engine kept for as long as the tab stayed behind.
TEST_F(BrowserControllerTabsTest, TabsRestoredBehindLoadHiddenAtAWindowsSize)
{
    VLFakeHttpServer origin;
    origin.route("GET", "/page/", [](const VLFakeHttpRequest &) {
        return VLFakeHttpResponse::text(200, "<html><body>A page</body></html>", "text/html");
    });
    ASSERT_TRUE(origin.start());
    withWebPages();
    startWithTabs({ origin.baseUrl() + "/page/0", origin.baseUrl() + "/page/1" });
    const QSize newWindow = QWidget().size();
    const struct {
        int tab;
        QSize size;
        const char *state;
    } cases[] = { { 0, browser->contentSize(), "visible" }, { 1, newWindow, "hidden" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.tab);
        auto *web = qobject_cast<VLWebViewController *>(navigatorAt(c.tab)->currentController());
        ASSERT_TRUE(web);
        ASSERT_TRUE(waitFor(
            [&] { return !web->isLoading() && web->url().endsWith("/page/" + QString::number(c.tab)); }));
        const std::optional<QVariant> seen = web->webView()->evaluateJavaScript(
            QStringLiteral("innerWidth + 'x' + innerHeight + ' ' + document.visibilityState"), 20000);
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->toString(),
            QStringLiteral("%1x%2 %3").arg(c.size.width()).arg(c.size.height()).arg(c.state));
    }
}

TEST_F(BrowserControllerTabsTest, TracelessBrowsingKeepsNoClosedTabs)
{
    startWithTabs({ page(0), page(1), page(2) });
    browser->removeTabAtIndex(2);
    ASSERT_EQ(browser->closedTabsUrls(), QStringList({ page(2) }));

    setPreference(VLPrefKeyTracelessBrowsing, true);
    browser->removeTabAtIndex(1);
    browser->closeAllTabs();
    EXPECT_EQ(browser->closedTabsUrls(), QStringList({ page(2) }));
    EXPECT_TRUE(browser->chrome()->undoCloseTabButton()->isEnabled()); // as it was
}

TEST_F(BrowserControllerTabsTest, ClosingTheOnlyTabEmptiesItToTheHomePage)
{
    startWithTabs({ page(0) });
    browser->loadUrlOrSearchKeywordInSelectedTab("vl://home");
    browser->goBack();
    ASSERT_EQ(tabUrls(), QStringList({ page(0) }));
    VLTabBarItem *item = browser->tabBar()->itemAtIndex(0);
    ASSERT_TRUE(item->removeable());

    browser->removeTabAtIndex(0);
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_EQ(navigatorAt(0)->count(), 1u);
    EXPECT_FALSE(browser->canGoBack());
    EXPECT_FALSE(browser->canGoForward());
    EXPECT_FALSE(browser->chrome()->backButton()->isEnabled());
    EXPECT_FALSE(browser->chrome()->forwardButton()->isEnabled());
    EXPECT_EQ(browser->closedTabsUrls(), QStringList({ page(0) }));
    EXPECT_FALSE(item->removeable());
    EXPECT_EQ(browser->selectedController(), navigatorAt(0)->currentController());

    // Closing it again is not possible.
    browser->removeTabAtIndex(0);
    browser->closeSelectedTab();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_EQ(browser->closedTabsUrls(), QStringList({ page(0) }));

    // A second tab makes it closeable again; closing the second leaves the lone home tab fixed.
    browser->createNewTab();
    ASSERT_EQ(browser->tabBar()->tabsCount(), 2);
    browser->setTabSelectedAtIndex(0);
    EXPECT_TRUE(browser->tabBar()->itemAtIndex(0)->removeable());
    browser->removeTabAtIndex(1);
    EXPECT_FALSE(browser->tabBar()->itemAtIndex(0)->removeable());
}

TEST_F(BrowserControllerTabsTest, ClosingASelectedTabSelectsItsNeighbourAndSavesTheTabs)
{
    startWithTabs({ page(0), page(1), page(2) });
    browser->setTabSelectedAtIndex(2);
    browser->closeSelectedTab();
    EXPECT_EQ(tabUrls(), QStringList({ page(0), page(1) }));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    EXPECT_EQ(browser->selectedController()->url(), page(1));
    EXPECT_EQ(browser->addressTextField()->text(), page(1));
    const QList<VLOpeningTabs::Entry> saved = VLOpeningTabs::read().entries;
    EXPECT_EQ(saved, (QList<VLOpeningTabs::Entry> { { page(0), false }, { page(1), true } }));

    // Next and previous stop at the ends.
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vlcmd:tab_next"));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vlcmd:tab_prev"));
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vlcmd:tab_prev"));
    EXPECT_EQ(browser->indexOfSelectedTab(), 0);

    // The new-tab button puts the home page right after the selected tab.
    browser->notifyToAddNewTabItemIntoTabBar(browser->tabBar());
    EXPECT_EQ(tabUrls(), QStringList({ page(0), "vl://home", page(1) }));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);

    browser->closeOtherTabs();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_FALSE(browser->tabBar()->itemAtIndex(0)->removeable());
}

TEST_F(BrowserControllerTabsTest, ThreeSingleClosesShowTheLongPressTipButNotAfterClosingAll)
{
    startWithTabs({ page(0), page(1), page(2), page(3), page(4), page(5) });
    browser->removeTabAtIndex(5);
    browser->removeTabAtIndex(4);
    EXPECT_EQ(VLTipViewManager::sharedInstance()->tipTimerView(), nullptr);
    browser->removeTabAtIndex(3);
    EXPECT_NE(VLTipViewManager::sharedInstance()->tipTimerView(), nullptr);
    EXPECT_EQ(browser->removeCount(), 0);
    closeBrowser();
    VLTipViewManager::cleanup();

    // Two single closes and then a bulk close: the bulk close does not count towards the tip.
    startWithTabs({ page(0), page(1), page(2), page(3), page(4) });
    browser->removeTabAtIndex(4);
    browser->removeTabAtIndex(3);
    browser->closeOtherTabs();
    EXPECT_EQ(browser->tabBar()->tabsCount(), 1);
    EXPECT_EQ(VLTipViewManager::sharedInstance()->tipTimerView(), nullptr);
}

TEST_F(BrowserControllerTabsTest, ALongPressOnATabOffersToCloseTheOthersOrAll)
{
    startWithTabs({ page(0), page(1), page(2) });
    // Mouse gestures are off after every start, whatever the setting was.
    EXPECT_FALSE(browser->enableVLGesture());
    EXPECT_FALSE(VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyEnableVLGesture).toBool());

    browser->setTabSelectedAtIndex(1);
    // A right click on a tab in the background (the desktop's long press) brings it to the front
    // with its menu.
    QWidget *first = browser->tabBar()->itemAtIndex(0)->view();
    QTest::mouseClick(first, Qt::RightButton, {}, QPoint(first->width() / 3, first->height() / 2));
    ASSERT_TRUE(waitFor([&] { return browser->contextMenu() != nullptr; }, 3000));
    EXPECT_EQ(browser->indexOfSelectedTab(), 0);
    browser->contextMenu()->dismissMenuAnimated(false);
    EXPECT_EQ(browser->contextMenu(), nullptr);

    browser->tabbarShowContextMenuForItem(browser->tabBar(), browser->tabBar()->itemAtIndex(1));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    ASSERT_NE(browser->contextMenu(), nullptr);
    EXPECT_TRUE(browser->contextMenu()->isVisible());
    QStringList titles;
    for (const auto &item : browser->contextMenu()->menuItems())
        titles.append(item->title());
    EXPECT_EQ(titles, QStringList({ "Close other tabs", "Close all tabs" }));

    browser->contextMenu()->menuItems().first()->performSelector();
    EXPECT_EQ(tabUrls(), QStringList({ page(1) }));
    browser->contextMenu()->dismissMenuAnimated(false);
    EXPECT_EQ(browser->contextMenu(), nullptr);

    browser->createNewTab();
    browser->tabbarShowContextMenuForItem(browser->tabBar(), browser->tabBar()->selectedItem());
    ASSERT_NE(browser->contextMenu(), nullptr);
    browser->contextMenu()->menuItems().last()->performSelector();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    // The kept tab's address first, then each tab that went.
    EXPECT_EQ(browser->closedTabsUrls(), QStringList({ page(2), page(0), page(1), "vl://home" }));
}

// A failed load is told by the page itself (its error page, with a retry): no alert says it again
// on top, whatever the failure and whichever tab it was in.
TEST_F(BrowserControllerTabsTest, LoadErrorsRaiseNoAlertOverTheirErrorPage)
{
    const int codes[] = { VLWebError::NotConnectedToInternet, VLWebError::TimedOut,
        VLWebError::CannotFindHost, VLWebError::Cancelled, VLWebError::ServerCertificateUntrusted,
        VLWebError::UserCancelledAuthentication, VLWebError::Unknown, -1004 };
    startWithTabs({ page(0), page(1) });
    for (const int code : codes) {
        for (const int tab : { 0, 1 }) {
            SCOPED_TRACE(QStringLiteral("%1 in tab %2").arg(code).arg(tab).toStdString());
            VLWebError error;
            error.code = code;
            error.localizedDescription = QStringLiteral("the reason");
            browser->controllerDidFailLoadWithError(navigatorAt(tab)->currentController(), error);
            EXPECT_EQ(alertTexts(), QStringList());
            dismissAlerts();
        }
    }
}

} // namespace

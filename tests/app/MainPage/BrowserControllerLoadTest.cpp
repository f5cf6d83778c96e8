// Turning typed text into loads: address or search words, which tab, and what never loads here.
#include "app/MainPage/VLTabBar.h"
#include "app/QuickAccess/QDContentView.h"
#include "app/QuickAccess/QDItemView.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/AppUtils.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QUrl>

namespace {

// Receives the addresses the browser hands to other applications.
class ExternalHandler : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

class BrowserControllerLoadTest : public BrowserControllerTest { };

enum class Via { SelectedTab, NewTab };

struct LoadCase {
    const char *text;
    Via via;
    // Tab addresses afterwards (the two starting tabs are "http://a.test/" and "http://b.test/",
    // the first selected); "search:<encoded words>" stands for the search address.
    QStringList tabs;
    int selected;
    int externalOpens = 0;
    int alerts = 0;
};

TEST_F(BrowserControllerLoadTest, TypedTextGoesToTheRightTabAsAddressOrSearch)
{
    const QString documentFile = AppUtils::documentPath() + QStringLiteral("/saved page.html");
    const QString documentUrl = QString::fromLatin1(QUrl::toPercentEncoding(documentFile, "/"));

    const QList<LoadCase> cases {
        // A host with a dot and no scheme loads with http in the selected tab.
        { "example.com", Via::SelectedTab, { "http://example.com", "http://b.test/" }, 0 },
        { "  example.com/a?b=1  ", Via::NewTab,
            { "http://a.test/", "http://b.test/", "http://example.com/a?b=1" }, 2 },
        // A host with a port is not a scheme.
        { "127.0.0.1:8080/x", Via::SelectedTab, { "http://127.0.0.1:8080/x", "http://b.test/" }, 0 },
        { "https://example.org/p", Via::SelectedTab, { "https://example.org/p", "http://b.test/" }, 0 },
        // Words are searched in a new tab right after the selected one, whatever was asked.
        { "two words", Via::SelectedTab, { "http://a.test/", "search:two%20words", "http://b.test/" }, 1 },
        { "two words", Via::NewTab, { "http://a.test/", "search:two%20words", "http://b.test/" }, 1 },
        // Search words are a query component: nothing in them ends or changes the query.
        { "AT&T", Via::SelectedTab, { "http://a.test/", "search:AT%26T", "http://b.test/" }, 1 },
        { "c++", Via::SelectedTab, { "http://a.test/", "search:c%2B%2B", "http://b.test/" }, 1 },
        { "c# a&b", Via::SelectedTab, { "http://a.test/", "search:c%23%20a%26b", "http://b.test/" }, 1 },
        { "about:blank", Via::SelectedTab, { "about:blank", "http://b.test/" }, 0 },
        { "vl://home", Via::NewTab, { "http://a.test/", "http://b.test/", "vl://home" }, 2 },
        // A scheme in capitals is not one of ours, and no other application takes it.
        { "HTTP://x.com", Via::SelectedTab,
            { "http://a.test/", "search:HTTP%3A%2F%2Fx.com", "http://b.test/" }, 1 },
        // Another application's scheme goes to it and opens no tab.
        { "mailto:someone@example.com", Via::NewTab, { "http://a.test/", "http://b.test/" }, 0, 1 },
        // An address of ours without a page: an alert, and the tabs stay as they were.
        { "vl://nowhere", Via::SelectedTab, { "http://a.test/", "http://b.test/" }, 0, 0, 1 },
        // Blank text is nothing to load.
        { "   ", Via::SelectedTab, { "http://a.test/", "http://b.test/" }, 0 },
    };

    QDir().mkpath(AppUtils::documentPath());
    QFile file(documentFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<html><title>Saved</title></html>");
    file.close();

    ExternalHandler handler;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &handler, "open");
    addCleanup([] { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); });

    auto run = [&](const LoadCase &row, const QString &text) {
        writeOpeningTabs({ { "http://a.test/", true }, { "http://b.test/", false } });
        startBrowser();
        ASSERT_EQ(tabUrls(), QStringList({ "http://a.test/", "http://b.test/" }));
        const QString searchBase = browser->preferredSearchUrl();
        ASSERT_TRUE(searchBase.contains("{query}"));
        handler.opened.clear();

        if (row.via == Via::SelectedTab)
            browser->loadUrlOrSearchKeywordInSelectedTab(text);
        else
            browser->loadUrlOrSearchKeywordInNewTabSetSelected(text, true);

        QStringList expected;
        for (const QString &tab : row.tabs) {
            expected.append(
                tab.startsWith("search:") ? QString(searchBase).replace("{query}", tab.mid(7)) : tab);
        }
        EXPECT_EQ(tabUrls(), expected);
        EXPECT_EQ(browser->indexOfSelectedTab(), row.selected);
        EXPECT_EQ(browser->selectedController(), navigatorAt(row.selected)->currentController());
        EXPECT_EQ(handler.opened.size(), row.externalOpens);
        EXPECT_EQ(alertTexts().size(), row.alerts);
        closeBrowser();
    };
    for (const LoadCase &row : cases) {
        SCOPED_TRACE(row.text);
        run(row, QString::fromUtf8(row.text));
    }

    // Text naming a file in the documents folder opens that file in a tab after the selected one,
    // also from the address field.
    {
        SCOPED_TRACE("documents file");
        run({ "", Via::SelectedTab, { "http://a.test/", documentUrl, "http://b.test/" }, 1 }, documentFile);
    }
    // A missing file says so and opens nothing.
    {
        SCOPED_TRACE("missing documents file");
        writeOpeningTabs({ { "http://a.test/", true } });
        startBrowser();
        browser->loadUrlOrSearchKeywordInSelectedTab(AppUtils::documentPath() + "/gone.html");
        EXPECT_EQ(tabUrls(), QStringList({ "http://a.test/" }));
        ASSERT_EQ(alertTexts().size(), 1);
        EXPECT_TRUE(alertTexts().first().contains("gone.html\nNot Exist!"));
    }
}

TEST_F(BrowserControllerLoadTest, LoadingIntoTheSelectedTabKeepsItsBackListAndTheAddressEntryFollows)
{
    writeOpeningTabs({ { "http://a.test/", true } });
    startBrowser();
    browser->loadUrlOrSearchKeywordInSelectedTab("http://b.test/");
    // The plain page controller can load any web address in place: one controller, nothing to go back to.
    EXPECT_EQ(navigatorAt(0)->count(), 1u);
    EXPECT_EQ(browser->addressTextField()->text(), "http://b.test/");

    // Another kind of page is a new entry of the tab's list; back returns to the web page.
    browser->loadUrlOrSearchKeywordInSelectedTab("vl://home");
    EXPECT_EQ(navigatorAt(0)->count(), 2u);
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_TRUE(browser->addressTextField()->text().isEmpty()); // "vl://" addresses are not shown
    EXPECT_TRUE(browser->canGoBack());
    EXPECT_FALSE(browser->canGoForward());
    browser->goBack();
    EXPECT_EQ(tabUrls(), QStringList({ "http://b.test/" }));
    EXPECT_EQ(browser->addressTextField()->text(), "http://b.test/");
    EXPECT_TRUE(browser->canGoForward());
    browser->goForward();
    EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
    EXPECT_EQ(tabTitles(), QStringList({ "Home" }));

    // Typing into the entry and pressing Return loads in the selected tab.
    browser->addressTextField()->setText("example.net");
    browser->addressTextField()->returnPressed();
    EXPECT_EQ(tabUrls(), QStringList({ "http://example.net" }));
}

// The home page's grid lives as long as the process and reads the home it was made in: each test
// makes its own.
class BrowserHomeGridTest : public BrowserControllerLoadTest {
protected:
    void SetUp() override
    {
        dropHomeGrid();
        BrowserControllerLoadTest::SetUp();
    }
    void TearDown() override
    {
        BrowserControllerLoadTest::TearDown();
        dropHomeGrid();
    }
    static void dropHomeGrid()
    {
        if (QDContentView *grid = QDContentView::existing())
            delete static_cast<QWidget *>(grid);
    }
};

// "vl://home#0" typed shows the history page in front of the tiles, and "vl://home" the tiles again,
// in the tab where they are typed, whether it showed a web page or the home page already.
TEST_F(BrowserHomeGridTest, TypedHomeAddressesShowTheirPageOfTheHomeGrid)
{
    const struct {
        const char *startAt;
        QStringList typed;
        int page; // of the grid shown at the end: 0 the history page, 1 the first tiles
    } cases[] = {
        { "http://a.test/", { "vl://home#0" }, 0 },
        { "vl://home", { "vl://home#0" }, 0 },
        { "vl://home", { "vl://home#0", "vl://home" }, 1 },
        { "http://a.test/", { "vl://home#0", "http://b.test/", "vl://home" }, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 then %2").arg(c.startAt, c.typed.join(", ")).toStdString());
        writeOpeningTabs({ { c.startAt, true } });
        startBrowser();
        for (const QString &typed : c.typed) {
            browser->addressTextField()->setText(typed);
            browser->addressTextField()->returnPressed();
        }
        EXPECT_EQ(tabUrls(), QStringList({ "vl://home" }));
        QDContentView *grid = QDContentView::existing();
        ASSERT_TRUE(grid);
        EXPECT_TRUE(waitFor([&] { return grid->isVisible() && grid->curPageTag() == c.page; }))
            << grid->curPageTag();
        // The page asked for is the one in sight.
        EXPECT_TRUE(waitFor([&] { return grid->contentOffset() == c.page * grid->width(); }))
            << grid->contentOffset() << " of " << grid->width();
        closeBrowser();
    }
}

// A tile opened with the keyboard opens its site in the tab and leaves the keyboard with the page,
// not with the control that follows the grid in the window's Tab chain. (The fixture's pages are
// plain views.)
TEST_F(BrowserHomeGridTest, ATileOpenedWithTheKeyboardLeavesTheKeyboardWithItsPage)
{
    QDItemInfo tile;
    tile.setTitle(QStringLiteral("Site"));
    tile.setUrl(QStringLiteral("http://site.test/"));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(tile));
    writeOpeningTabs({ { "vl://home", true } });
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QDContentView *grid = QDContentView::existing();
    ASSERT_TRUE(grid && !grid->tiles().isEmpty());
    QDItemView *site = grid->tiles().first();
    site->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(site->hasFocus());
    QTest::keyClick(site, Qt::Key_Return);
    EXPECT_EQ(tabUrls(), QStringList({ "http://site.test/" }));
    QWidget *page = browser->selectedController()->view();
    QWidget *focus = QApplication::focusWidget();
    EXPECT_TRUE(focus && (focus == page || page->isAncestorOf(focus)))
        << (focus ? focus->objectName().toStdString() : "nothing");
}

TEST_F(BrowserControllerLoadTest, KeyboardReachesTheAddressEntryAndTheTabCommands)
{
    writeOpeningTabs({ { "http://a.test/", true } });
    startBrowser();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    ASSERT_TRUE(browser->addressTextField()->hasFocus());
    EXPECT_EQ(browser->addressTextField()->selectedText(), "http://a.test/");
    // Tab goes along the bar as it is drawn, to the search box beside the field, and back.
    QTest::keyClick(browser->addressTextField(), Qt::Key_Tab);
    EXPECT_TRUE(browser->searchTextField()->hasFocus());
    QTest::keyClick(browser->searchTextField(), Qt::Key_Backtab);
    ASSERT_TRUE(browser->addressTextField()->hasFocus());
    QTest::keyClicks(browser->addressTextField(), "example.com");
    QTest::keyClick(browser->addressTextField(), Qt::Key_Return);
    EXPECT_EQ(tabUrls(), QStringList({ "http://example.com" }));

    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(tabUrls(), QStringList({ "http://example.com", "vl://home" }));
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
    EXPECT_EQ(tabUrls(), QStringList({ "http://example.com" }));
    QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabUrls(), QStringList({ "http://example.com", "vl://home" }));
    QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(browser->indexOfSelectedTab(), 0);
}

} // namespace

#include "BrowserControllerLoadTest.moc"

// The navigation bar's fields in the browser: the search box widens while edited, Return and a
// picked suggestion load, the engine chosen decides the search address, and on a web page the
// find row and the bottom find bar step through the page's matches.
#include "app/MainPage/VLWebViewController.h"
#include "core/Address/VLSearchEngineSettingView.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLSearchTextFieldBottomView.h"
#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <functional>

namespace {

using BrowserControllerFieldsTest = BrowserControllerTest;

// Each orientation is taken through one cycle: settle narrow, focus the search box, compare the
// address field with its settled width, then move focus away. Widths arrive some time after the
// event that causes them, so they are polled with waitFor instead of being read once.
TEST_F(BrowserControllerFieldsTest, SearchBoxWidensWhileEditedByOrientation)
{
    startBrowser();
    VLSearchTextField *search = browser->searchTextField();
    VLUrlAddressTextField *address = browser->addressTextField();
    // In orientation 1 the box gains 300 - 168 = 132 points, in orientation 3 it gains 350 - 184 =
    // 166. The address field has to give up the same amount.
    const struct {
        int orientation;
        int narrow;
        int wide;
    } cases[] = { { 1, 168, 300 }, { 3, 184, 350 } };
    for (const auto &c : cases) {
        browser->changeInterfaceOrientationTo(c.orientation);
        // Laid out: the address field ends 14 points before the search box, which ends where the
        // next button begins.
        auto laidOut = [&] {
            return search->x() - (address->x() + address->width()) == 14
                && search->x() + search->width() + 2 == browser->chrome()->undoCloseTabButton()->x();
        };
        // Both the width and the positions must have settled here, because the address width read
        // next is the baseline for the comparison below.
        ASSERT_TRUE(waitFor([&] { return search->width() == c.narrow && laidOut(); }))
            << c.orientation << ": " << search->width() << " at " << search->x() << ", address ends at "
            << address->x() + address->width();
        const int addressWidth = address->width();
        search->setFocus();
        ASSERT_TRUE(waitFor([&] { return search->width() == c.wide; })) << c.orientation;
        // The gap and the right edge must still hold once the box is wide, so the box can only
        // have grown leftwards into the address field.
        EXPECT_TRUE(waitFor(
            [&] { return laidOut() && address->width() == addressWidth - (c.wide - c.narrow); }, 3000))
            << c.orientation << ": " << address->width() << " from " << addressWidth << ", search "
            << search->width();
        // Taking the focus away narrows the box again, which also gives the next orientation an
        // unfocused start.
        address->setFocus();
        ASSERT_TRUE(waitFor([&] { return search->width() == c.narrow; })) << c.orientation;
    }
    // Turning while the box is edited keeps the widened width of the new orientation.
    search->setFocus();
    // The loop ended in orientation 3, hence 350. After the turn to orientation 1 the expected
    // width is 300, not the unfocused 168.
    ASSERT_TRUE(waitFor([&] { return search->width() == 350; }));
    browser->changeInterfaceOrientationTo(1);
    EXPECT_TRUE(waitFor([&] { return search->width() == 300; }));
}

TEST_F(BrowserControllerFieldsTest, ReturnInTheSearchBoxSearchesWithTheChosenEngine)
{
    startBrowser();
    // The engine is changed after the browser has started, so the search must use the current
    // preference and not one read at startup.
    setPreference(VLPrefKeySearchEngine, QStringLiteral("bing"));
    VLSearchTextField *search = browser->searchTextField();
    search->setFocus();
    // The keyword holds characters that mean something in an address: a bare # would begin the
    // fragment and a bare & the next parameter. They must arrive as %23 and %26, and the space as
    // %20.
    QTest::keyClicks(search, QStringLiteral("c# a&b"));
    QTest::keyClick(search, Qt::Key_Return);
    // This has to be fatal, since at(1) below needs a second entry. The search opens in a new tab
    // beside the first one.
    ASSERT_EQ(tabUrls().size(), 2);
    EXPECT_EQ(tabUrls().at(1), "https://www.bing.com/search?q=c%23%20a%26b");
    EXPECT_EQ(browser->indexOfSelectedTab(), 1);
    EXPECT_FALSE(search->hasFocus());
    // The address field shows its quick keys only while it has the focus; no find row on "vl://".
    EXPECT_EQ(browser->searchTextField()->engineChooser()->preferredSEKey(), "bing");
    browser->addressTextField()->setFocus();
    EXPECT_TRUE(waitFor([&] { return browser->addressTextField()->quickKeys()->isVisible(); }));
}

// The engine chooser's list closes as every other list of the window does.
TEST_F(BrowserControllerFieldsTest, TheEngineListClosesLikeEveryOtherList)
{
    // The actions read window and browser only when called, so the table can be built before the
    // browser starts.
    const struct {
        const char *name;
        std::function<void()> act;
    } cases[] = {
        { "Escape", [this] { QTest::keyClick(window.get(), Qt::Key_Escape); } },
        { "a click on the page",
            [this] {
                QTest::mouseClick(
                    browser->selectedController()->view(), Qt::LeftButton, {}, QPoint(200, 200));
            } },
        { "Ctrl+T", [this] { QTest::keyClick(window.get(), Qt::Key_T, Qt::ControlModifier); } },
        { "a change of tab", [this] { QTest::keyClick(window.get(), Qt::Key_Tab, Qt::ControlModifier); } },
        { "another window",
            [] {
                // The widget deletes itself on close, so nothing here owns or frees it.
                auto *other = new QWidget;
                other->setAttribute(Qt::WA_DeleteOnClose);
                other->resize(200, 200);
                other->show();
                other->activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(other));
                other->close();
            } },
    };
    startBrowser();
    // A second tab gives Ctrl+Tab somewhere to go.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("about:blank"), false);
    VLSearchEngineSettingView *chooser = browser->searchTextField()->engineChooser();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The list is opened afresh for each case, and the window must be active to receive the
        // keys. The case with another window takes that activation away.
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        // The icon toggles the list, so this click opens it only if the previous case really left
        // it closed.
        QTest::mouseClick(chooser->searchEngineSettingButton(), Qt::LeftButton);
        ASSERT_TRUE(chooser->popover() && chooser->popover()->isPopoverVisible());
        c.act();
        EXPECT_TRUE(waitFor([&] { return !chooser->popover()->isPopoverVisible(); }));
    }
    // The icon still opens and closes it.
    QTest::mouseClick(chooser->searchEngineSettingButton(), Qt::LeftButton);
    EXPECT_TRUE(chooser->popover()->isPopoverVisible());
    QTest::mouseClick(chooser->searchEngineSettingButton(), Qt::LeftButton);
    EXPECT_FALSE(chooser->popover()->isPopoverVisible());
}

// Serves one small page from a local origin, with "apple" in it three times. The third is the
// start of "applesauce", so a total of 3 also shows that parts of words count.
class BrowserControllerFindTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        origin.route("GET", "/find.html", [](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<html><head><title>Find</title></head><body><p>apple pie</p><p>green apple</p>"
                "<p>applesauce</p></body></html>",
                "text/html");
        });
        // The route is registered before the origin starts. A fatal failure here keeps the test
        // body from running without a server.
        ASSERT_TRUE(origin.start());
        withWebPages();
    }
    void TearDown() override
    {
        // The base fixture is torn down first, while the origin is still answering.
        BrowserControllerTest::TearDown();
        origin.stop();
    }
    VLFakeWebOrigin origin;
};

TEST_F(BrowserControllerFindTest, FindRowAndBottomBarStepThroughALoopbackPage)
{
    // The home page must be set before the start, as the first tab is expected to load it.
    setPreference(VLPrefKeyHomePage, origin.url("/find.html"));
    startBrowser();
    ASSERT_TRUE(waitFor([&] { return tabTitles() == QStringList { "Find" }; }));
    ASSERT_TRUE(waitFor([&] { return browser->chrome()->loadingStateButtonStyle() == 2; }));
    // The engine's find counts nothing until the page's first frame is out: wait for two of the
    // page's animation frames (asking the find itself would move where the next search starts).
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);
    // Callbacks run before their frame is painted, so one request would be too early. The nested
    // one runs in the following frame.
    ASSERT_TRUE(web->webView()->evaluateJavaScript(QStringLiteral(
        "requestAnimationFrame(() => requestAnimationFrame(() => { window.framesOut = true; }))")));
    ASSERT_TRUE(waitFor([&] {
        // Comparing with true yields false, not undefined, while the flag is unset.
        const auto out = web->webView()->evaluateJavaScript(QStringLiteral("window.framesOut === true"));
        return out && out->toBool();
    }));
    VLSearchTextFieldView *row = browser->findRow();
    browser->searchTextField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    EXPECT_TRUE(row->findField()->isClearButtonEnabled());
    row->findField()->setFocus();
    // Focus moves from the search box into the row's own field, and the row must not hide on the
    // way.
    EXPECT_TRUE(waitFor([&] { return row->isVisible() && row->findField()->hasFocus(); }));
    // No paragraph contains "apple" with a blank on both sides, so three matches are possible only
    // if the search drops the outer blanks. The typed text itself keeps them, as the checks on
    // sText and the field show.
    QTest::keyClicks(row->findField(), QStringLiteral(" apple "));
    QTest::keyClick(row->findField(), Qt::Key_Return);
    VLSearchTextFieldBottomView *bar = row->bottomView();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->sText(), " apple ");
    ASSERT_TRUE(waitFor([&] { return bar->textLabel()->text() == "1/3 matches"; }, 5000))
        << bar->textLabel()->text().toStdString() << " / " << row->textLabel()->text().toStdString();
    // Down moves from match 1 to 2 and up returns to 1, so the row should read 1/3 at the end.
    bar->downButton()->click();
    ASSERT_TRUE(waitFor([&] { return bar->textLabel()->text() == "2/3 matches"; }));
    bar->upButton()->click();
    ASSERT_TRUE(waitFor([&] { return bar->textLabel()->text() == "1/3 matches"; }));

    // The guard turns null when the bar is destroyed. From the click on, the raw bar pointer must
    // not be used.
    QPointer<VLSearchTextFieldBottomView> guard(bar);
    bar->termButton()->click();
    EXPECT_TRUE(waitFor([&] { return guard.isNull(); }));
    EXPECT_TRUE(waitFor([&] { return row->isVisible(); }));
    // Ending the bar brings back the row with the term and the position kept, so stepping can go
    // on from there.
    EXPECT_EQ(row->findField()->text(), " apple ");
    EXPECT_EQ(row->textLabel()->text(), "1/3 matches");
    EXPECT_TRUE(row->downButton()->isEnabled());
}

} // namespace

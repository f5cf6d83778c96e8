// The keyboard's back and forward keys on the browser window.
#include "app/MainPage/VLWebViewController.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QApplication>
#include <QTest>

namespace {

class BrowserKeysTest : public BrowserOriginTest<VLFakeWebOrigin> { };

TEST_F(BrowserKeysTest, AltLeftAndAltRightGoBackAndForward)
{
    const QString page = origin.url("/page.html");
    const QString blank = origin.url("/blank.html");
    startBrowserOn("/page.html");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
    ASSERT_NE(web, nullptr);
    // What the page stands at when a wait runs out.
    const auto state = [&] {
        return web->url().toStdString() + (web->isLoading() ? " loading" : " loaded")
            + (browser->canGoBack() ? ", back" : "") + (browser->canGoForward() ? ", forward" : "")
            + ", focus "
            + (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    };
    ASSERT_TRUE(waitFor([&] { return web->url() == page && !web->isLoading(); })) << state();
    browser->loadUrlOrSearchKeywordInSelectedTab(blank);
    // Each key comes once its page has loaded, as a person presses it.
    ASSERT_TRUE(waitFor([&] { return web->url() == blank && !web->isLoading() && browser->canGoBack(); }))
        << state();

    // As a person types them: through the window, to whatever has the focus.
    QTest::keyClick(window->windowHandle(), Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(waitFor([&] { return web->url() == page && !web->isLoading() && browser->canGoForward(); }))
        << state();

    QTest::keyClick(window->windowHandle(), Qt::Key_Right, Qt::AltModifier);
    EXPECT_TRUE(waitFor([&] { return web->url() == blank && browser->canGoBack(); })) << state();
}

// A tab reopened with Ctrl+Shift+T has its back list as it had it when it was closed.
TEST_F(BrowserKeysTest, AReopenedTabGoesBackAsTheClosedTabDid)
{
    const QString page = origin.url("/page.html");
    const QString blank = origin.url("/blank.html");
    startBrowserOn("/page.html");
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto loaded = [&](const QString &url) {
        return waitFor([&] {
            auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
            return web && web->url() == url && !web->isLoading();
        });
    };
    ASSERT_TRUE(loaded(page));
    // A second tab that went from the page to the blank one.
    browser->loadUrlOrSearchKeywordInNewTabSetSelected(page, true);
    ASSERT_TRUE(loaded(page));
    browser->loadUrlOrSearchKeywordInSelectedTab(blank);
    ASSERT_TRUE(loaded(blank) && waitFor([&] { return browser->canGoBack(); }));
    const int tabs = int(browser->controllerNavigators().size());

    QTest::keyClick(window->windowHandle(), Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return int(browser->controllerNavigators().size()) == tabs - 1; }));
    QTest::keyClick(window->windowHandle(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return int(browser->controllerNavigators().size()) == tabs; }));
    ASSERT_TRUE(loaded(blank));
    EXPECT_TRUE(waitFor([&] { return browser->canGoBack(); }));
    QTest::keyClick(window->windowHandle(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_TRUE(loaded(page));
}

} // namespace

// The first-run prompt in windows of any size: both answers stay within reach, and the keys
// answer it.
#include "app/MainPage/UIUEViewController.h"
#include "app/MainPage/VL4PromptViewController.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLWebViewController.h"
#include "core/Address/VLSearchTextFieldView.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Settings/VLPreferences.h"
#include "core/Web/VLWebView.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/BrowserOriginFixture.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>

namespace {

// Starts the browser with its first-run prompt due and checks where the prompt's buttons lie, what
// its keys answer and who gets the keyboard afterwards. Both fixtures force a language through
// AppleLanguages in the shared defaults and clear it again in TearDown. Clearing promptShow before
// a start brings the prompt up again, so one test can loop over several first starts, closing the
// browser after each. The first fixture sizes the window through startAt; the second puts a page
// with links behind the prompt, to see that neither keys nor focus disturb it.
class FirstRunPromptFitTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        // English keeps the statistics consent page, which belongs to Simplified Chinese, from
        // following the prompt in these tests.
        defaults().setObjectForKey(QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
    }
    void TearDown() override
    {
        defaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
        BrowserControllerTest::TearDown();
    }
    static VLUserDefaults &defaults() { return VLUserDefaults::standardUserDefaults(); }
    VL4PromptViewController *prompt() const
    {
        // Searched anew on each call: null without a browser, and null again once an answered
        // prompt has been deleted. Don't keep the pointer across settle().
        return browser ? browser->browserView()->findChild<VL4PromptViewController *>() : nullptr;
    }
    // A first start in a window of the given size, the window active.
    void startAt(const QSize &size)
    {
        // Answering sets promptShow to true, so without this a second start in the same test would
        // come up with no prompt.
        defaults().setObjectForKey(QVariant(), QStringLiteral("promptShow"));
        startBrowser();
        window->resize(size);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(prompt(), nullptr);
    }
    QRect inWindow(QWidget *widget) const
    {
        // Maps the top left corner into window coordinates, so widgets at any depth can be
        // compared with window->rect() and with each other.
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    static void settle()
    {
        // processEvents alone may leave an object given to deleteLater alive, and prompt() would
        // still find it; the deferred deletions are therefore sent by hand first.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
};

TEST_F(FirstRunPromptFitTest, BothButtonsLieInsideTheWindow)
{
    const QSize sizes[] = { { 1366, 700 }, { 800, 600 }, { 600, 800 }, { 1024, 768 } };
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        startAt(size);
        // The resize arrives as an event, so both sizes are awaited before any geometry is read.
        // Comparing with size also proves the window got what was asked: a minimum width above 600
        // would fail the 600 x 800 case here.
        ASSERT_TRUE(waitFor([&] { return window->size() == size && prompt()->size() == window->size(); }));
        EXPECT_TRUE(window->rect().contains(inWindow(prompt()->b1())));
        EXPECT_TRUE(window->rect().contains(inWindow(prompt()->b2())));
        EXPECT_FALSE(inWindow(prompt()->b1()).intersects(inWindow(prompt()->b2())));
        closeBrowser();
    }
    // The screen the artwork was made for keeps its places.
    startAt({ 1024, 768 });
    // The first button covers x 368 to 517 and the second starts at 540, which leaves 22 pixels
    // between them; both end at y 732, within the height of 768.
    EXPECT_EQ(prompt()->b1()->geometry(), QRect(368, 694, 150, 39));
    EXPECT_EQ(prompt()->b2()->geometry(), QRect(540, 694, 150, 39));
}

TEST_F(FirstRunPromptFitTest, EscapeSaysNotNowAndReturnTries)
{
    const struct {
        Qt::Key key;
        bool tries;
    } cases[] = { { Qt::Key_Escape, false }, { Qt::Key_Return, true } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        startAt({ 800, 600 });
        // Sent to the window and not to the prompt, so the key goes to whatever has the focus: the
        // case fails if the prompt did not take the keyboard by itself.
        QTest::keyClick(window->windowHandle(), c.key);
        settle();
        EXPECT_EQ(prompt(), nullptr);
        // Either answer marks the prompt as shown; only isTry tells them apart.
        EXPECT_EQ(browser->isTry(), c.tries);
        EXPECT_TRUE(defaults().objectForKey(QStringLiteral("promptShow")).toBool());
        closeBrowser();
    }
}

// Over a first page with links: leaving the prompt gives the keyboard to the page as it stands,
// neither moved to a link nor scrolled.
class FirstRunPromptPageTest : public BrowserOriginTest<VLFakeWebOrigin> {
protected:
    void SetUp() override
    {
        BrowserOriginTest::SetUp();
        // Links at both ends with 80 lines between them: focus moved to a link would show in
        // activeElement, and a jump to the last one in scrollY.
        QByteArray body = "<p><a href=\"/echo\">first</a></p>";
        for (int i = 0; i < 80; ++i)
            body += "<p>Line " + QByteArray::number(i) + "</p>";
        body += "<p><a href=\"/echo\">last</a></p>";
        // body is captured by value because the handler runs after SetUp has returned.
        origin.route("GET", "/links", [body](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<!DOCTYPE html><html><head><title>Links</title></head><body>" + body + "</body></html>",
                "text/html; charset=utf-8");
        });
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
    }
    void TearDown() override
    {
        VLUserDefaults::standardUserDefaults().setObjectForKey(QVariant(), QStringLiteral("AppleLanguages"));
        BrowserOriginTest::TearDown();
    }
};

TEST_F(FirstRunPromptPageTest, LeavingThePromptGivesTheKeyboardToThePageWhereItStands)
{
    // In Simplified Chinese the statistics consent page lies below the prompt: it owns the
    // keyboard next (Tab goes round its check box and button, Return confirms, nothing reaches the
    // page), and the page gets the keyboard once it is answered.
    // With shortcuts: the window's shortcuts (find, new tab, address field) and typing reach
    // nothing behind the prompt or the consent page: no tab opens, no find runs, the focus stays,
    // nothing is loaded; the keys still answer.
    const struct {
        const char *name;
        const char *language;
        // True answers the prompt by a mouse click on b2, false by keys.
        bool click;
        // True tries the shortcuts before each answer. In English the prompt is then left by Tab
        // and Return instead of Escape.
        bool shortcuts;
    } cases[] = {
        { "Escape", "en", false, false },
        { "Not now", "en", true, false },
        { "zh-Hans: Escape, then the consent page by keys", "zh-Hans", false, false },
        { "zh-Hans: Not now, then the consent page by keys", "zh-Hans", true, false },
        { "the window's shortcuts, then Tab to Not now and Return", "en", false, true },
        { "zh-Hans: the window's shortcuts on the prompt and on the consent page", "zh-Hans", false, true },
    };
    // Notes the tab and request counts, presses the keys, then compares. The caller passes
    // holdsKeyboard because the rule differs: at the prompt the focus may be on it or any child,
    // on the consent page only on its button.
    auto shortcutsPassBy = [&](const std::function<bool()> &holdsKeyboard) {
        const int tabs = browser->tabBar()->tabsCount();
        // Only what was typed could be loaded; the page behind may still fetch its own icon.
        const int requests = origin.requestCount("/echo");
        const QString typedAddress = origin.url(QStringLiteral("/echo"));
        QTest::keyClick(window->windowHandle(), Qt::Key_F, Qt::ControlModifier);
        // Plain letters right after Ctrl+F: had the find row opened, they would land in its field,
        // which must still be empty below.
        QTest::keyClick(window->windowHandle(), Qt::Key_L);
        QTest::keyClick(window->windowHandle(), Qt::Key_I);
        QTest::keyClick(window->windowHandle(), Qt::Key_T, Qt::ControlModifier);
        QTest::keyClick(window->windowHandle(), Qt::Key_L, Qt::ControlModifier);
        // After Ctrl+L a focused address field would now hold this text. No Return follows, since
        // that would answer the prompt.
        for (const QChar ch : typedAddress)
            QTest::keyClick(window->windowHandle(), ch.toLatin1());
        QCoreApplication::processEvents();
        EXPECT_EQ(browser->tabBar()->tabsCount(), tabs);
        EXPECT_FALSE(browser->findRow()->isVisible());
        EXPECT_TRUE(browser->findRow()->findField()->text().isEmpty());
        EXPECT_FALSE(browser->addressTextField()->hasFocus());
        EXPECT_NE(browser->addressTextField()->text(), typedAddress);
        EXPECT_TRUE(holdsKeyboard()) << (QApplication::focusWidget()
                ? QApplication::focusWidget()->metaObject()->className()
                : "none");
        EXPECT_EQ(origin.requestCount("/echo"), requests);
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(
            QStringList { QString::fromLatin1(c.language) }, QStringLiteral("AppleLanguages"));
        defaults.setObjectForKey(QVariant(), QStringLiteral("promptShow"));
        // Cleared like promptShow, so the consent page answered in one Chinese case comes up again
        // in the next.
        defaults.setObjectForKey(QVariant(), QStringLiteral("ifShowUIUE"));
        // The origin outlives each browser of the loop; emptying its record makes the counts below
        // belong to this case alone.
        origin.clearRequests();
        startBrowserOn(QStringLiteral("/links"));
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        auto *web = qobject_cast<VLWebViewController *>(browser->selectedController());
        ASSERT_NE(web, nullptr);
        // isLoading can be false before the load has begun, so the title is awaited too.
        ASSERT_TRUE(waitFor([&] { return web->title() == QStringLiteral("Links") && !web->isLoading(); }));
        auto *prompt = browser->browserView()->findChild<VL4PromptViewController *>();
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(waitFor([&] { return prompt->hasFocus(); }));
        const bool chinese = QLatin1String(c.language) == QLatin1String("zh-Hans");

        if (c.shortcuts) {
            shortcutsPassBy([&] {
                QWidget *focus = QApplication::focusWidget();
                return focus && (focus == prompt || prompt->isAncestorOf(focus));
            });
        }
        if (c.click) {
            QTest::mouseClick(prompt->b2(), Qt::LeftButton);
        } else if (c.shortcuts && !chinese) {
            // Tab goes from the prompt to b1, then to b2. Return on the focused b2 must say not
            // now, although Return on the prompt itself means try.
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            EXPECT_TRUE(prompt->b1()->hasFocus());
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            EXPECT_TRUE(prompt->b2()->hasFocus());
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
            EXPECT_FALSE(browser->isTry());
        } else {
            QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        }
        // From here on prompt points to a deleted object, so the check below searches for it
        // instead of using the pointer.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(browser->browserView()->findChild<VL4PromptViewController *>(), nullptr);

        if (chinese) {
            // The consent page is deleted once answered; the QPointer turns null by itself, which
            // is how its end is checked below.
            QPointer<UIUEViewController> consent = browser->browserView()->findChild<UIUEViewController *>();
            ASSERT_TRUE(consent);
            EXPECT_TRUE(waitFor([&] { return consent->goButton()->hasFocus(); }));
            if (c.shortcuts)
                shortcutsPassBy([&] { return consent->goButton()->hasFocus(); });
            // The focus starts on goButton. Tab moves it to the check box, Space clears the tick
            // it came with, the second Tab wraps round to goButton, and Return confirms.
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            EXPECT_TRUE(consent->rightButton()->hasFocus());
            QTest::keyClick(window->windowHandle(), Qt::Key_Space);
            EXPECT_FALSE(consent->rightButton()->isChecked());
            QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            EXPECT_TRUE(consent->goButton()->hasFocus());
            QTest::keyClick(window->windowHandle(), Qt::Key_Return);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_TRUE(consent.isNull());
            // The preference takes the state of the check box at confirming: cleared above, so
            // false.
            EXPECT_FALSE(VLPreferences::sharedInstance()->preferenceForkey(VLprefKeyStatistics).toBool());
        }

        VLWebView *view = web->webView();
        // The engine draws the page in a widget inside the view, which may hold the focus in its
        // place, so a descendant counts as well.
        EXPECT_TRUE(waitFor([&] {
            QWidget *focus = QApplication::focusWidget();
            return focus && (focus == view || view->isAncestorOf(focus));
        })) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                            : "none");
        // What the page holds once it has handled the focus (the script runs after that): its
        // focus, where it stands.
        EXPECT_EQ(
            view->evaluateJavaScript(QStringLiteral("document.activeElement.tagName")).value_or(QVariant()),
            QVariant(QStringLiteral("BODY")));
        // The fallback is -1 because an invalid QVariant would turn into 0 and pass for a page
        // that did not scroll.
        EXPECT_EQ(
            view->evaluateJavaScript(QStringLiteral("window.scrollY")).value_or(QVariant(-1)).toInt(), 0);
        EXPECT_EQ(origin.requestCount("/echo"), 0); // no link of the page was followed
        EXPECT_EQ(web->url(), origin.url(QStringLiteral("/links")));
        closeBrowser();
    }
}

} // namespace

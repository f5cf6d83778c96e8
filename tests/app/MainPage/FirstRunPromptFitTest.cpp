// The first-run prompt in windows of any size: both answers stay within reach, and the keys
// answer it.
#include "app/MainPage/VL4PromptViewController.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QPushButton>
#include <QTest>

namespace {

class FirstRunPromptFitTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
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
        return browser ? browser->browserView()->findChild<VL4PromptViewController *>() : nullptr;
    }
    // A first start in a window of the given size, the window active.
    void startAt(const QSize &size)
    {
        defaults().setObjectForKey(QVariant(), QStringLiteral("promptShow"));
        startBrowser();
        window->resize(size);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_NE(prompt(), nullptr);
    }
    QRect inWindow(QWidget *widget) const
    {
        return QRect(widget->mapTo(window.get(), QPoint(0, 0)), widget->size());
    }
    static void settle()
    {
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
        ASSERT_TRUE(waitFor([&] { return window->size() == size && prompt()->size() == window->size(); }));
        EXPECT_TRUE(window->rect().contains(inWindow(prompt()->b1())));
        EXPECT_TRUE(window->rect().contains(inWindow(prompt()->b2())));
        EXPECT_FALSE(inWindow(prompt()->b1()).intersects(inWindow(prompt()->b2())));
        closeBrowser();
    }
    // The screen the artwork was made for keeps its places.
    startAt({ 1024, 768 });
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
        QTest::keyClick(window->windowHandle(), c.key);
        settle();
        EXPECT_EQ(prompt(), nullptr);
        EXPECT_EQ(browser->isTry(), c.tries);
        EXPECT_TRUE(defaults().objectForKey(QStringLiteral("promptShow")).toBool());
        closeBrowser();
    }
}

} // namespace

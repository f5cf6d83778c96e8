/*
 * Drives the popover, progress HUD, navigation controller, form sheet and animation helpers with
 * real widgets over one exposed 1024 x 768 window. The fixture makes that window anew for a test,
 * and the bodies act with simulated clicks and keys, then read the outcome from public state. What
 * must happen at once is checked directly, timed effects are awaited with VLWait::waitFor, and
 * deferred deletions are forced by sending the posted DeferredDelete events. Widgets on the stack
 * that have the window as parent die when the body ends, before the fixture's window, so the
 * parent does not delete them again.
 */
#include "platform/VLAnimation.h"
#include "platform/VLNavigationController.h"
#include "platform/VLPopover.h"
#include "platform/VLProgressHUD.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

class UiPanelsTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        window = std::make_unique<QWidget>();
        window->resize(1024, 768);
        window->show();
        // A fatal failure here makes GoogleTest skip the test body, so positions and visibility
        // are not measured in a window that was never exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    std::unique_ptr<QWidget> window;
};

TEST_F(UiPanelsTest, PopoverHangsBelowItsFieldWithoutTakingTheTyping)
{
    auto *field = new QLineEdit(window.get());
    field->setGeometry(300, 20, 400, 30);
    field->show();
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("vorl"));

    auto *choice = new QPushButton(QStringLiteral("vorlane.example"));
    bool chosen = false;
    QObject::connect(choice, &QPushButton::clicked, [&chosen] { chosen = true; });
    VLPopover popover(choice, window.get());
    popover.setPopoverContentSize(QSize(300, 200));
    int dismissals = 0;
    QObject::connect(&popover, &VLPopover::dismissed, [&dismissals] { ++dismissals; });
    popover.presentFromWidget(field);

    ASSERT_TRUE(popover.isPopoverVisible());
    // The content gets the size asked for, inside the margin and the frame; the panel is centred
    // under the field.
    EXPECT_EQ(
        popover.contentsRect().marginsRemoved(popover.layout()->contentsMargins()).size(), QSize(300, 200));
    // The layout's margin of 1 plus the frame, counted on both sides. With a frame of 1 the edge
    // is 2 and the panel 304 x 204; its left side then lies 200 - 152 = 48 to the right of the 400
    // wide field's, its top at the field's height, 30.
    const int edge = 1 + popover.frameWidth();
    EXPECT_EQ(popover.size(), QSize(300 + 2 * edge, 200 + 2 * edge));
    EXPECT_EQ(popover.pos(), field->mapToGlobal(QPoint(200 - popover.width() / 2, 30)));
    // These letters join the four typed before the panel opened, "vorl" and "ane", so opening it
    // has to leave the field's text and cursor as they were.
    QTest::keyClicks(field, QStringLiteral("ane"));
    EXPECT_EQ(field->text(), QStringLiteral("vorlane"));

    QTest::mouseClick(choice, Qt::LeftButton);
    EXPECT_TRUE(chosen);
    field->hide(); // the anchor goes away: so does the panel
    EXPECT_FALSE(popover.isPopoverVisible());
    EXPECT_EQ(dismissals, 1);
}

TEST_F(UiPanelsTest, ProgressHudShowsItsLabelAndHidesAfterTheDelay)
{
    VLProgressHUD hud(window.get());
    int hidden = 0;
    hud.hudWasHidden = [&hidden](VLProgressHUD *) { ++hidden; };
    hud.setLabelText(QStringLiteral("Sent"));
    hud.show(true);
    ASSERT_TRUE(hud.isVisible());
    EXPECT_TRUE(hud.label()->isVisible());
    EXPECT_EQ(hud.label()->text(), QStringLiteral("Sent"));
    // Both centres are in the window's own coordinates: (511, 383) here, as QRect::center() takes
    // the middle of the edges 0 and 1023, and 0 and 767, rounded down.
    EXPECT_EQ(hud.geometry().center(), window->rect().center());

    hud.hideAfterDelay(true, 0.05);
    ASSERT_TRUE(VLWait::waitFor([&hud] { return !hud.isVisible(); }));
    EXPECT_EQ(hidden, 1);

    // Shown again before a pending hide comes due: the hide no longer applies.
    hud.show(false);
    hud.hideAfterDelay(false, 0.05);
    hud.show(false);
    // The condition cannot come true, so the wait runs to its limit and gives the earlier hide
    // time to come due.
    VLWait::waitFor([] { return false; }, 150);
    EXPECT_TRUE(hud.isVisible());
}

TEST_F(UiPanelsTest, NavigationStackGoesBackWithTheBarsButton)
{
    auto *settings = new QWidget;
    settings->setWindowTitle(QStringLiteral("Settings"));
    VLNavigationController nav(settings, window.get());
    nav.setGeometry(window->rect());
    nav.show();
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("Settings"));
    EXPECT_FALSE(nav.backButton()->isVisible());

    auto *homePage = new QWidget;
    homePage->setWindowTitle(QStringLiteral("Home Page"));
    auto *done = new QPushButton(QStringLiteral("Done"), homePage);
    // The button is tied to the page while no controller holds that page yet; the push is what
    // brings it into the bar, out of the page it was created in.
    VLNavigationController::setRightBarWidget(homePage, done);
    nav.pushViewController(homePage);
    EXPECT_EQ(nav.count(), 2);
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("Home Page"));
    ASSERT_TRUE(nav.backButton()->isVisible());
    EXPECT_EQ(nav.backButton()->text(), QStringLiteral("Settings"));
    EXPECT_TRUE(done->isVisible());
    EXPECT_TRUE(nav.navigationBar()->isAncestorOf(done));
    homePage->setWindowTitle(QStringLiteral("Start Page"));
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("Start Page"));

    QPointer<QWidget> popped(homePage);
    QTest::mouseClick(nav.backButton(), Qt::LeftButton);
    EXPECT_EQ(nav.topViewController(), settings);
    EXPECT_EQ(nav.titleLabel()->text(), QStringLiteral("Settings"));
    EXPECT_FALSE(nav.backButton()->isVisible());
    // The popped page is deleted through a posted event. Sending it here, to all receivers, clears
    // the QPointer before the check instead of leaving the page to a later event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(popped);
    EXPECT_EQ(nav.popViewController(), nullptr); // the root stays
}

TEST_F(UiPanelsTest, BarWidgetSetAfterThePushShowsAtOnce)
{
    // Pages that build their buttons when first shown set them while already on top.
    auto *page = new QWidget;
    VLNavigationController nav(page, window.get());
    nav.setGeometry(window->rect());
    nav.show();
    auto *sync = new QPushButton(QStringLiteral("Sync"), page);
    // The static call is given no controller: it has to reach the one showing the page and update
    // its bar without another push.
    VLNavigationController::setRightBarWidget(page, sync);
    EXPECT_TRUE(sync->isVisible());
    EXPECT_TRUE(nav.navigationBar()->isAncestorOf(sync));

    // A page below the top keeps its widget hidden until it is on top again.
    auto *below = new QWidget;
    nav.pushViewController(below);
    auto *late = new QPushButton(QStringLiteral("Late"), page);
    VLNavigationController::setRightBarWidget(page, late);
    EXPECT_FALSE(late->isVisible());
    nav.popViewController();
    EXPECT_TRUE(late->isVisible());
}

TEST_F(UiPanelsTest, FormSheetIsModalOverItsWindow)
{
    auto *page = new QWidget;
    page->setWindowTitle(QStringLiteral("Feedback"));
    auto *nav = new VLNavigationController(page);
    nav->presentFormSheet(window.get());
    QDialog *sheet = nav->formSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(sheet->isModal() || sheet->windowModality() == Qt::WindowModal);
    EXPECT_EQ(sheet->size(), QSize(540, 620));
    // Halving the sizes can shift a centre by one pixel on each axis, and manhattanLength() adds
    // the two, hence a tolerance of 2.
    EXPECT_LE((sheet->geometry().center() - window->geometry().center()).manhattanLength(), 2);
    EXPECT_TRUE(nav->isVisible());
    EXPECT_EQ(nav->titleLabel()->text(), QStringLiteral("Feedback"));

    QPointer<QDialog> watch(sheet);
    nav->dismissFormSheet();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch);
    // The test owns the controller, which was made without a parent. Dismissing the sheet must not
    // delete it along with the dialog, or this would be a second deletion.
    delete nav;
}

TEST_F(UiPanelsTest, AnimationsReachTheirValueAndComplete)
{
    QWidget panel(window.get());
    panel.setGeometry(0, 0, 100, 50);
    panel.show();
    std::vector<bool> completions;
    VLAnimation::animateGeometry(
        &panel, QRect(0, 100, 300, 50), 0.05, [&](bool f) { completions.push_back(f); });
    ASSERT_TRUE(VLWait::waitFor([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>({ true }));
    EXPECT_EQ(panel.geometry(), QRect(0, 100, 300, 50));

    // A newer animation of the same property takes over: the first completes unfinished.
    completions.clear();
    VLAnimation::animateOpacity(&panel, 0, 10, [&](bool f) { completions.push_back(f); });
    // A duration of 0 sets the value before the call returns, and the replaced fade is answered
    // with false in the same call. The new fade's own completion comes later, so there is one
    // entry now and two after the wait.
    VLAnimation::animateOpacity(&panel, 0.5, 0, [&](bool f) { completions.push_back(f); });
    EXPECT_EQ(completions, std::vector<bool>({ false }));
    EXPECT_DOUBLE_EQ(VLAnimation::opacity(&panel), 0.5);
    ASSERT_TRUE(VLWait::waitFor([&] { return completions.size() == 2; }));
    EXPECT_TRUE(completions[1]);
}

// A slide (the side panel's) moves the widget without ever resizing it on the way: each resize
// lays out what it holds again, a web page's surface too.
TEST_F(UiPanelsTest, ASlideThatKeepsTheSizeNeverResizes)
{
    struct ResizeCounter : QObject {
        int resizes = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a resize and 0 for other events; returning false lets the event go on to
            // the panel.
            resizes += event->type() == QEvent::Resize;
            return false;
        }
    } counter;
    QWidget panel(window.get());
    panel.setGeometry(0, 0, 1023, 50);
    panel.show();
    // Installed after show(), because a widget given its size while hidden gets the resize event
    // when shown, and that one does not belong to the slide.
    panel.installEventFilter(&counter);
    std::vector<bool> completions;
    // Moving the left and right edges separately would break this: halfway they are at -155.5 and
    // 866.5, cut to -155 and 866, which makes the width 1022 instead of 1023.
    VLAnimation::animateGeometry(
        &panel, QRect(-311, 7, 1023, 50), 0.3, [&](bool f) { completions.push_back(f); });
    ASSERT_TRUE(VLWait::waitFor([&] { return !completions.empty(); }));
    EXPECT_EQ(completions, std::vector<bool>({ true }));
    EXPECT_EQ(panel.geometry(), QRect(-311, 7, 1023, 50));
    EXPECT_EQ(counter.resizes, 0);

    // A newer geometry animation, a resize, takes the slide over: the slide completes unfinished.
    completions.clear();
    VLAnimation::animateGeometry(
        &panel, QRect(0, 0, 1023, 50), 10, [&](bool f) { completions.push_back(f); });
    VLAnimation::animateGeometry(&panel, QRect(0, 0, 500, 50), 0, [&](bool f) { completions.push_back(f); });
    EXPECT_EQ(completions, std::vector<bool>({ false }));
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 500, 50));
    ASSERT_TRUE(VLWait::waitFor([&] { return completions.size() == 2; }));
    EXPECT_TRUE(completions[1]);
    // Looked at again after the last completion, so a late step of the replaced slide would show
    // up.
    EXPECT_EQ(panel.geometry(), QRect(0, 0, 500, 50));
}

} // namespace

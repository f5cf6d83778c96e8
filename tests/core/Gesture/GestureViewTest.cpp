/*
 * Runs the gesture view inside a real window, with mouse and touch events made by QTest. The
 * fixture puts a tab strip above a VLGestureView that holds the page, and registers that view with
 * the window as an event delegate. A recognised stroke comes back as a notification that raises
 * newTabs, while the page counts the presses and releases that still reach it. Drags are given in
 * window coordinates, so a position in the host is 60 points less in y.
 */
#include "core/Core/VLGestureView.h"
#include "core/Core/VLTouchGestureDelegate.h"
#include "core/Gesture/GestureCaptureView.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWindow.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QPointingDevice>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The page: counts the mouse presses it receives, to show that capturing only observes.
class Page : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;
    int releases = 0;

protected:
    // The base class is not called, as QWidget would ignore the event and Qt would then offer it
    // to the parent. Left accepted, it stops at the page.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseReleaseEvent(QMouseEvent *) override { ++releases; }
};

class LongPresses : public VLTouchGestureDelegate {
public:
    // Keeps a copy, so the test can look at the event after the call has returned.
    void handleLongPressEvent(const VLTouchEvent &event) override { events.push_back(event); }
    std::vector<VLTouchEvent> events;
};

// A browser-like window: a tab strip of 60 points on top, the page area below it.
class GestureViewTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        window = std::make_unique<VLWindow>();
        strip = new QWidget(window.get());
        strip->setGeometry(0, 0, 1024, 60);
        const QVariantMap newTab { { QStringLiteral("cmd"), QStringLiteral("vlcmd:tab_new") },
            { QStringLiteral("gesture"), QStringLiteral("D-R") } };
        host = new VLGestureView(GestureConfig({ { QStringLiteral("NewTab"), newTab } }), window.get());
        host->setGeometry(0, 60, 1024, 708);
        page = new Page;
        page->setGeometry(0, 0, 1024, 708);
        host->setContentView(page);
        host->setTouchGestureDelegate(&longPresses);
        // Events sent to the window reach the host through this registration, while the page goes
        // on receiving its own.
        window->addEventDelegate(host);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        VLNotificationCenter::defaultCenter().addObserver(
            this, QStringLiteral("vlcmd:tab_new"), [this](const VLNotification &) { ++newTabs; });
    }
    void TearDown() override
    {
        // The observer goes first because its callback uses the fixture. Deleting the window then
        // deletes its child widgets; longPresses, which the host was given by address, is a member
        // and outlives them.
        VLNotificationCenter::defaultCenter().removeObserver(this);
        window.reset();
        VLCoreTestHome::TearDown();
    }

    // A left-button drag through the corners (window coordinates), moving 10 points at a time.
    void drag(std::initializer_list<QPoint> corners, bool release = true)
    {
        auto it = corners.begin();
        QPoint p = *it;
        QTest::mousePress(window.get(), Qt::LeftButton, {}, p);
        for (++it; it != corners.end(); ++it) {
            while (p != *it) {
                const QPoint d = *it - p;
                // Each axis moves at most 10 points and stops exactly on the corner, which ends
                // the loop. A way of (25, 10) is sent as (10, 10), (10, 0) and (5, 0).
                p += QPoint(std::clamp(d.x(), -10, 10), std::clamp(d.y(), -10, 10));
                QTest::mouseMove(window.get(), p);
            }
        }
        // Without the release the button stays down, so a test can look at the view in mid-stroke
        // and has to release it itself.
        if (release)
            QTest::mouseRelease(window.get(), Qt::LeftButton, {}, p);
    }

    std::unique_ptr<VLWindow> window;
    QWidget *strip = nullptr;
    VLGestureView *host = nullptr;
    Page *page = nullptr;
    LongPresses longPresses;
    int newTabs = 0;
};

TEST_F(GestureViewTest, DragOverThePagePostsTheGestureAndThePageStillGetsTheTouch)
{
    // The capture view has to cover the whole host for the trail to be drawn anywhere over the
    // page.
    EXPECT_EQ(host->gestureView()->geometry(), host->rect());
    drag({ { 500, 100 }, { 500, 300 }, { 700, 300 } });
    EXPECT_EQ(newTabs, 1);
    EXPECT_EQ(page->presses, 1);
    EXPECT_EQ(page->releases, 1);
    EXPECT_FALSE(host->canCaptureTouchEvent());
}

TEST_F(GestureViewTest, TheTrailIsDrawnWhileTheFingerMoves)
{
    drag({ { 500, 100 }, { 500, 300 } }, false);
    EXPECT_GE(host->gestureView()->points().size(), 2);
    const QImage shot = host->grab().toImage();
    // The trail runs down x = 500 from y = 100 to 300 in the window. Its point at y = 250 is at
    // 190 in the picture, which starts at the host's top edge.
    const QColor trail = shot.pixelColor(500, 250 - 60);
    EXPECT_GT(trail.red(), trail.blue()); // yellow-green over the page's plain background
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(500, 300));
    EXPECT_TRUE(host->gestureView()->points().isEmpty());
}

TEST_F(GestureViewTest, ATouchBeginningOnTheTabStripIsNotCaptured)
{
    // The path is 270 down and 200 right and lies mostly over the page. Where the touch begins
    // decides, so none of it is recorded.
    drag({ { 500, 30 }, { 500, 300 }, { 700, 300 } });
    EXPECT_EQ(newTabs, 0);
    EXPECT_TRUE(host->gestureView()->gestureStrokes().isEmpty());
}

TEST_F(GestureViewTest, HoldingStillIsALongPressAndMovingCancelsIt)
{
    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
    ASSERT_TRUE(host->longPressTimer());
    // A single point of movement is enough to stop the timer.
    QTest::mouseMove(window.get(), QPoint(301, 300));
    EXPECT_FALSE(host->longPressTimer());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(301, 300));

    QTest::mousePress(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
    // The timer has to run out by itself here, so the wait leaves it up to 5 seconds.
    ASSERT_TRUE(VLWait::waitFor([this] { return !longPresses.events.empty(); }, 5000));
    ASSERT_EQ(longPresses.events.front().touches.size(), 1);
    // The delegate gets the position in global coordinates, not the window's.
    EXPECT_EQ(longPresses.events.front().touches.front(), QPointF(window->mapToGlobal(QPoint(300, 300))));
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(300, 300));
}

TEST_F(GestureViewTest, SwitchedOffNothingIsCaptured)
{
    host->setEnableVLGesture(false);
    // Checked with the button still down, since a release would clear the points in any case and
    // the test would prove nothing.
    drag({ { 500, 100 }, { 500, 300 }, { 700, 300 } }, false);
    EXPECT_FALSE(host->longPressTimer());
    EXPECT_TRUE(host->gestureView()->points().isEmpty());
    QTest::mouseRelease(window.get(), Qt::LeftButton, {}, QPoint(700, 300));
    EXPECT_EQ(newTabs, 0);
    EXPECT_EQ(page->presses, 1);
}

TEST_F(GestureViewTest, TouchScreenStrokesWorkAndTwoFingersDoNot)
{
    QPointingDevice *screen = QTest::createTouchDevice();
    QPoint p(500, 100);
    // The sequence object sends its event when it is destroyed at the end of the statement, so
    // each statement, and each turn of the loops below, is one touch event.
    QTest::touchEvent(window.get(), screen).press(0, p);
    while (p.y() < 300)
        QTest::touchEvent(window.get(), screen).move(0, p += QPoint(0, 10));
    while (p.x() < 700)
        QTest::touchEvent(window.get(), screen).move(0, p += QPoint(10, 0));
    QTest::touchEvent(window.get(), screen).release(0, p);
    EXPECT_EQ(newTabs, 1);

    p = QPoint(500, 100);
    const QPoint other(100, 400);
    // Both presses are in one statement and so arrive as one event with two points. The later
    // moves name finger 1 as stationary to keep it in each event.
    QTest::touchEvent(window.get(), screen).press(0, p).press(1, other);
    while (p.y() < 300)
        QTest::touchEvent(window.get(), screen).move(0, p += QPoint(0, 10)).stationary(1);
    while (p.x() < 700)
        QTest::touchEvent(window.get(), screen).move(0, p += QPoint(10, 0)).stationary(1);
    QTest::touchEvent(window.get(), screen).release(0, p).release(1, other);
    // Still the one from the first half: the same path with a second finger down adds nothing.
    EXPECT_EQ(newTabs, 1);
}

TEST_F(GestureViewTest, NewContentViewReplacesTheOldOneBelowTheCaptureView)
{
    // A QPointer turns null when its widget is deleted, so it can show that the host let go of the
    // old page without deleting it.
    QPointer<Page> old = page;
    auto next = std::make_unique<QWidget>();
    host->setContentView(next.get());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->parentWidget(), nullptr);
    // The host no longer owns the old page, so the test deletes it. The fixture's page must not be
    // used after this.
    delete old.data();
    const auto children = host->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 2);
    // Qt keeps child widgets in stacking order, with the topmost last.
    EXPECT_EQ(children.last(), host->gestureView()); // still on top
    // The unique_ptr owns this widget and deletes it when the test ends, so it is taken back from
    // the host first.
    next->setParent(nullptr);
}

} // namespace

/*
 * Checks that a repaint hold stops two widgets from painting after their first paint, and that
 * they paint again once it ends. HeldWindow builds the window and the hold, started() runs events
 * until the hold is in force, and the tests then end it in different ways and compare paint counts
 * and updatesEnabled(). Call started() before relying on the hold, since constructing it does not
 * begin it.
 */
#include "platform/VLRepaintHold.h"

#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class PaintCounter : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// A shown window with two held widgets, the hold begun after their first paint.
struct HeldWindow {
    explicit HeldWindow(int longestMs = 60000)
    {
        window.resize(200, 100);
        first = new PaintCounter(&window);
        first->setGeometry(0, 0, 100, 50);
        second = new PaintCounter(&window);
        second->setGeometry(0, 50, 100, 50);
        // Made before the window is shown, so that the first paint comes while the hold is already
        // waiting for it.
        hold = std::make_unique<VLRepaintHold>(QList<QWidget *> { first, second }, longestMs);
        window.show();
    }
    bool started()
    {
        // Asks for a paint of the first widget alone: one test turns the second one's updates off,
        // and waiting for its paint would time out.
        return QTest::qWaitFor([&] { return first->paints > 0 && hold->isHolding(); }, 5000);
    }
    // Lets every posted update and paint through.
    static void settle()
    {
        // Handling one event may post others, so a single round could leave a paint waiting.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    // Members are destroyed in reverse order: the hold goes first, while the window and its child
    // widgets still exist.
    QWidget window;
    PaintCounter *first = nullptr;
    PaintCounter *second = nullptr;
    std::unique_ptr<VLRepaintHold> hold;
};

TEST(UiRepaintHold, ChangesDuringTheHoldArePaintedOnceItEnds)
{
    HeldWindow held;
    ASSERT_TRUE(held.started());
    EXPECT_FALSE(held.first->updatesEnabled());
    EXPECT_FALSE(held.second->updatesEnabled());
    const int firstBefore = held.first->paints;
    const int secondBefore = held.second->paints;
    for (int i = 0; i < 3; ++i) {
        held.first->update();
        held.second->update();
        HeldWindow::settle();
    }
    EXPECT_EQ(held.first->paints, firstBefore);
    EXPECT_EQ(held.second->paints, secondBefore);

    held.hold->release();
    EXPECT_FALSE(held.hold->isHolding());
    EXPECT_TRUE(held.first->updatesEnabled());
    EXPECT_TRUE(held.second->updatesEnabled());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return held.first->paints > firstBefore && held.second->paints > secondBefore; }, 5000));
}

TEST(UiRepaintHold, TheHoldEndsByItselfAtTheUsersFirstPressOrWhenDeleted)
{
    // The last three cases get 60000 ms, far beyond the 5000 ms waited below, so running out of
    // time cannot pass for the key, the button or the deletion.
    const struct {
        const char *name;
        int longestMs;
        std::function<void(HeldWindow &)> end;
    } cases[] = {
        { "its longest time", 50, [](HeldWindow &) {} },
        { "a key", 60000, [](HeldWindow &h) { QTest::keyClick(&h.window, Qt::Key_A); } },
        { "a button", 60000, [](HeldWindow &h) { QTest::mouseClick(h.second, Qt::LeftButton); } },
        { "its deletion", 60000, [](HeldWindow &h) { h.hold.reset(); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldWindow held(c.longestMs);
        ASSERT_TRUE(held.started());
        c.end(held);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return held.first->updatesEnabled() && held.second->updatesEnabled(); }, 5000));
        // Null in the deletion case, where the end function has reset it.
        if (held.hold) {
            EXPECT_FALSE(held.hold->isHolding());
        }
    }
}

TEST(UiRepaintHold, LeavesAWidgetWhoseUpdatesWereOffAndOutlivesAHeldWidget)
{
    HeldWindow held;
    held.second->setUpdatesEnabled(false);
    ASSERT_TRUE(held.started());
    // The hold still lists this widget, so release() has to skip it rather than touch freed
    // memory.
    delete held.first;
    held.first = nullptr;
    held.hold->release();
    EXPECT_FALSE(held.second->updatesEnabled());
}

TEST(UiRepaintHold, AReleaseBeforeTheFirstPaintHoldsNothing)
{
    QWidget window;
    auto *widget = new PaintCounter(&window);
    VLRepaintHold hold({ widget }, 60000);
    hold.release();
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return widget->paints > 0; }, 5000));
    // Gives a hold that would wrongly start after the first paint the chance to do so before the
    // checks.
    HeldWindow::settle();
    EXPECT_FALSE(hold.isHolding());
    EXPECT_TRUE(widget->updatesEnabled());
}

} // namespace

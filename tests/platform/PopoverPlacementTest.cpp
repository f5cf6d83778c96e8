#include "platform/VLPopover.h"

#include <QCoreApplication>
#include <QLabel>

#include <gtest/gtest.h>

TEST(PopoverPlacement, BesideARectangleOnTheSideWithRoom)
{
    const QRect area(0, 0, 1024, 768);
    const QSize size(320, 500);
    const int sides = VLPopover::ArrowDown | VLPopover::ArrowLeft | VLPopover::ArrowRight;
    const struct {
        const char *name;
        QRect rect;
        int allowed;
        VLPopover::ArrowDirection arrow;
        QRect frame;
    } rows[] = {
        // A tile low on the page: the panel stands above it, centred, arrow down.
        { "room above", QRect(400, 600, 200, 150), sides, VLPopover::ArrowDown, QRect(339, 100, 320, 500) },
        // A tile at the top: no room above, so to its right (arrow left), slid into the area.
        { "top left tile", QRect(100, 70, 200, 150), sides, VLPopover::ArrowLeft, QRect(300, 0, 320, 500) },
        // A top tile at the right edge: to its left (arrow right).
        { "top right tile", QRect(800, 70, 200, 150), sides, VLPopover::ArrowRight, QRect(480, 0, 320, 500) },
        // Above wins over the sides even when those have room too; near an edge it slides.
        { "room above, edge", QRect(0, 600, 100, 100), sides, VLPopover::ArrowDown, QRect(0, 100, 320, 500) },
        // Nowhere has room: the allowed side with the most (the earlier one on a tie).
        { "no room", QRect(300, 200, 424, 400), sides, VLPopover::ArrowLeft, QRect(724, 149, 320, 500) },
        // Up first when allowed.
        { "up allowed", QRect(100, 10, 50, 20), VLPopover::ArrowAny, VLPopover::ArrowUp,
            QRect(0, 30, 320, 500) },
        { "nothing allowed", QRect(100, 10, 50, 20), 0, VLPopover::ArrowDirection(0), QRect() },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        VLPopover::ArrowDirection arrow = VLPopover::ArrowUp;
        const QRect frame = VLPopover::placeBesideRect(row.rect, size, area, row.allowed, &arrow);
        EXPECT_EQ(arrow, row.arrow);
        EXPECT_EQ(frame, row.frame);
        if (row.allowed) {
            EXPECT_FALSE(frame.intersects(row.rect));
        }
    }
}

TEST(PopoverPlacement, PresentedFromARectangleItFollowsItsView)
{
    QWidget view;
    view.resize(600, 400);
    view.show();
    auto *content = new QLabel(QStringLiteral("form"));
    VLPopover popover(content, &view);
    popover.setTakesFocus(true);
    popover.setPopoverContentSize(QSize(100, 80));
    int dismissals = 0;
    QObject::connect(&popover, &VLPopover::dismissed, [&dismissals] { ++dismissals; });
    popover.presentFromRect(QRect(250, 300, 100, 50), &view, VLPopover::ArrowDown);
    EXPECT_TRUE(popover.isPopoverVisible());
    EXPECT_EQ(popover.arrowDirection(), VLPopover::ArrowDown);
    EXPECT_FALSE(popover.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    view.hide();
    EXPECT_FALSE(popover.isPopoverVisible());
    EXPECT_EQ(dismissals, 1);
}

// With its arrow the panel stands kArrowDepth further out; the tip touches the rectangle's edge
// across from its centre, or as near as the body's rounded corners allow when the panel slid.
TEST(PopoverPlacement, TheArrowPointsAtTheRectangleFromEachSide)
{
    const QRect area(0, 0, 1024, 768);
    const QSize size(322, 502);
    const int depth = VLPopover::kArrowDepth;
    const int corner = VLPopover::kCornerRadius + VLPopover::kArrowHalfBase;
    const struct {
        const char *name;
        QRect rect;
        int allowed;
        VLPopover::ArrowDirection arrow;
        QRect frame;
        QPoint tip; // from the frame's top-left corner
    } rows[] = {
        { "above, centred", QRect(400, 600, 200, 150), VLPopover::ArrowDown | VLPopover::ArrowLeft,
            VLPopover::ArrowDown, QRect(338, 600 - 502 - depth, 322, 502 + depth), QPoint(161, 502 + depth) },
        { "above, slid to the edge", QRect(0, 600, 30, 100), VLPopover::ArrowDown, VLPopover::ArrowDown,
            QRect(0, 86, 322, 514), QPoint(corner, 514) },
        { "to the right of a top tile", QRect(100, 70, 200, 150), VLPopover::ArrowDown | VLPopover::ArrowLeft,
            VLPopover::ArrowLeft, QRect(300, 0, 322 + depth, 502), QPoint(0, 144) },
        { "to the left of a top tile", QRect(800, 70, 200, 150), VLPopover::ArrowRight, VLPopover::ArrowRight,
            QRect(800 - 334, 0, 334, 502), QPoint(334, 144) },
        { "to the left, low tile slid up", QRect(800, 750, 200, 18), VLPopover::ArrowRight,
            VLPopover::ArrowRight, QRect(466, 266, 334, 502), QPoint(334, 502 - corner) },
        { "below", QRect(500, 10, 50, 20), VLPopover::ArrowUp, VLPopover::ArrowUp, QRect(363, 30, 322, 514),
            QPoint(161, 0) },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        VLPopover::ArrowDirection arrow = VLPopover::ArrowUp;
        const QRect frame = VLPopover::placeBesideRect(row.rect, size, area, row.allowed, &arrow, depth);
        EXPECT_EQ(arrow, row.arrow);
        EXPECT_EQ(frame, row.frame);
        EXPECT_FALSE(frame.intersects(row.rect));
        const QPoint tip = VLPopover::arrowTip(frame, row.rect, arrow);
        EXPECT_EQ(tip, row.tip);
        // On the rectangle's edge (edges as lines between pixels).
        const QPoint global = frame.topLeft() + tip;
        switch (arrow) {
        case VLPopover::ArrowDown:
            EXPECT_EQ(global.y(), row.rect.top());
            break;
        case VLPopover::ArrowUp:
            EXPECT_EQ(global.y(), row.rect.bottom() + 1);
            break;
        case VLPopover::ArrowLeft:
            EXPECT_EQ(global.x(), row.rect.right() + 1);
            break;
        default:
            EXPECT_EQ(global.x(), row.rect.left());
            break;
        }
    }
}

// Presented again while shown, the same panel moves beside the new rectangle; it follows its
// window when that moves.
TEST(PopoverPlacement, PresentedAgainItMovesBesideTheNewRectangle)
{
    QWidget window;
    window.setGeometry(0, 0, 700, 560);
    auto *view = new QWidget(&window);
    view->setGeometry(0, 0, 700, 560);
    window.show();
    VLPopover popover(new QLabel(QStringLiteral("form")), view);
    popover.setPopoverContentSize(QSize(200, 150));
    int dismissals = 0;
    QObject::connect(&popover, &VLPopover::dismissed, [&dismissals] { ++dismissals; });
    const int sides = VLPopover::ArrowDown | VLPopover::ArrowLeft | VLPopover::ArrowRight;

    const struct {
        const char *name;
        QRect rect;
        VLPopover::ArrowDirection arrow;
    } rows[] = {
        { "low", QRect(250, 400, 100, 60), VLPopover::ArrowDown },
        { "top left", QRect(20, 20, 100, 60), VLPopover::ArrowLeft },
        { "top right", QRect(580, 20, 100, 60), VLPopover::ArrowRight },
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        popover.presentFromRect(row.rect, view, sides);
        ASSERT_TRUE(popover.isPopoverVisible());
        EXPECT_EQ(popover.arrowDirection(), row.arrow);
        const QRect global(view->mapToGlobal(row.rect.topLeft()), row.rect.size());
        EXPECT_FALSE(popover.geometry().intersects(global));
        const QPoint tip = popover.arrowTipGlobal();
        const int size
            = popover.arrowDirection() == VLPopover::ArrowDown ? popover.height() : popover.width();
        EXPECT_EQ(
            size, (popover.arrowDirection() == VLPopover::ArrowDown ? 152 : 202) + VLPopover::kArrowDepth);
        if (row.arrow == VLPopover::ArrowDown) {
            EXPECT_EQ(tip, QPoint(global.center().x(), global.top()));
        } else {
            EXPECT_EQ(tip,
                QPoint(row.arrow == VLPopover::ArrowLeft ? global.right() + 1 : global.left(),
                    global.center().y()));
        }
    }
    EXPECT_EQ(dismissals, 0);

    const QPoint tip = popover.arrowTipGlobal();
    window.move(window.pos() + QPoint(30, 40));
    QCoreApplication::processEvents();
    EXPECT_EQ(popover.arrowTipGlobal(), tip + QPoint(30, 40));
}

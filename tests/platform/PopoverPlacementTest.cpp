#include "platform/VLPopover.h"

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

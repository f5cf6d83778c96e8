#include "app/Bookmark/BookmarkHistoryPopover.h"
#include "app/Bookmark/BookmarkViewController.h"
#include "app/Bookmark/HistoryViewController.h"
#include "platform/VLPopover.h"
#include "tests/app/Bookmark/BookmarkScreenTest.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

using PopoverBookmarkHistoryTest = BookmarkScreenTest;

// The switch shows one list at a time, each back at its top level; the lists' links reach the
// owner; one panel at a time, and a dismissed panel lets the owner present again.
TEST_F(PopoverBookmarkHistoryTest, switchesListsAndPresentsOnce)
{
    const quint32 folder = add("Folder", QString(), 0);
    add("Page", "http://page.test/", qint32(folder));
    QWidget window;
    window.resize(800, 600);
    auto *anchor = new QPushButton("anchor", &window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto owner = std::make_unique<QObject>();
    auto *popover = new BookmarkHistoryPopover(owner.get());
    QSignalSpy opened(popover, &BookmarkHistoryPopover::openURLInNewTab);
    QSignalSpy signIn(popover, &BookmarkHistoryPopover::accountScreenRequested);
    popover->presentFromWidget(anchor);
    QPointer<VLPopover> panel = popover->popover();
    ASSERT_TRUE(panel && panel->isPopoverVisible());
    EXPECT_EQ(popover->navigation()->topViewController(), popover->bookmark());
    EXPECT_EQ(popover->segment()->checkedId(), 0);

    popover->presentFromWidget(anchor); // already shown: the same panel
    EXPECT_EQ(popover->popover(), panel.data());

    popover->bookmark()->reloadData();
    popover->bookmark()->selectRow(0);
    ASSERT_EQ(popover->navigation()->count(), 2);
    auto *inner = qobject_cast<BookmarkViewController *>(popover->navigation()->topViewController());
    ASSERT_NE(inner, nullptr);
    inner->reloadData();
    inner->selectRow(0);
    EXPECT_EQ(opened.size(), 1);
    popover->bookmark()->synchronizeBookmark(); // the guest
    EXPECT_EQ(signIn.size(), 1);

    QTest::mouseClick(popover->segment()->button(1), Qt::LeftButton);
    EXPECT_EQ(popover->segment()->checkedId(), 1);
    EXPECT_EQ(popover->navigation()->topViewController(), popover->history());
    popover->changeController(5); // no such list: nothing changes
    EXPECT_EQ(popover->navigation()->topViewController(), popover->history());
    popover->changeController(0);
    EXPECT_EQ(popover->navigation()->count(), 1);
    EXPECT_EQ(popover->navigation()->topViewController(), popover->bookmark());

    popover->dismiss();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(panel.isNull());
    EXPECT_TRUE(popover->bookmark() == nullptr);
    popover->presentFromWidget(anchor);
    ASSERT_NE(popover->popover(), nullptr);
    EXPECT_TRUE(popover->popover()->isPopoverVisible());
    QPointer<VLPopover> second = popover->popover();
    owner.reset(); // the owner takes the object and its panel with it
    EXPECT_TRUE(second.isNull());
}

} // namespace

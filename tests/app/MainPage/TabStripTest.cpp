#include "app/Base/VLButton.h"
#include "app/Base/VLScrollView.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarDelegate.h"
#include "app/MainPage/VLTabBarItem.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kStripHeight = 40;

// The browser's side as the strip sees it: records what it hears and, like the browser, really
// removes a tab whose close button was tapped and adds one when the new-tab button was tapped.
class RecordingDelegate : public VLTabBarDelegate {
public:
    QStringList events;
    bool wantsMenus = true;

    void tabbarDidSelectItem(VLTabBar *, VLTabBarItem *item) override { events << "select " + item->title(); }
    void tabbarNotifyToRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item) override
    {
        events << "close " + item->title();
        tabbar->removeTabItem(item);
    }
    void tabbarDidRemoveTabItem(VLTabBar *, VLTabBarItem *item) override
    {
        events << "removed " + item->title();
    }
    void notifyToAddNewTabItemIntoTabBar(VLTabBar *tabbar) override
    {
        events << "add";
        auto *item = new VLTabBarItem;
        item->setTitle(QString::number(tabbar->tabsCount()));
        item->setRemoveable(true);
        tabbar->addTabItemAtIndexSetSelected(item, tabbar->tabsCount(), true);
    }
    void tabbarShowContextMenuForItem(VLTabBar *, VLTabBarItem *item) override
    {
        if (wantsMenus)
            events << "menu " + item->title();
    }
};

class TabStripTest : public VLTestHome {
protected:
    void makeStrip(int width, bool shown = true)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, kStripHeight);
        strip = new VLTabBar(QRect(0, 0, width, kStripHeight), m_window.get());
        strip->setDelegate(&delegate);
        if (shown)
            showStrip();
    }

    void showStrip()
    {
        m_window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Tabs titled "0", "1", ... appended and selected one after the other, as a person opening
    // them would; the events of the set-up are forgotten.
    void openTabs(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto *item = new VLTabBarItem;
            item->setTitle(QString::number(strip->tabsCount()));
            item->setRemoveable(true);
            strip->addTabItemAtIndexSetSelected(item, strip->tabsCount(), true);
        }
        settle();
        delegate.events.clear();
    }

    // Lets the 0.2 s animations play out.
    static void settle() { EXPECT_TRUE(VLWait::waitForAnimations()); }

    qreal offset() const { return strip->tabsContainer()->contentOffset().x(); }

    // A click where a person would click: on whatever lies on top at that point of the strip.
    void clickAt(const QPoint &stripPoint, Qt::MouseButton button = Qt::LeftButton)
    {
        QWidget *target = strip->childAt(stripPoint);
        ASSERT_NE(target, nullptr) << "nothing at " << stripPoint.x() << "," << stripPoint.y();
        QTest::mouseClick(target, button, {}, target->mapFrom(strip, stripPoint));
    }

    // The point of the strip where the middle of a tab's face shows now.
    QPoint faceCentre(VLTabBarItem *item) const
    {
        return item->view()->mapTo(strip, item->view()->rect().center());
    }

    RecordingDelegate delegate;
    VLTabBar *strip = nullptr;

private:
    std::unique_ptr<QWidget> m_window;
};

TEST_F(TabStripTest, TabsOverlapAndTheNewTabButtonFollowsTheLastTabUntilItIsPinned)
{
    struct Case {
        int stripWidth;
        int tabs;
        qreal contentWidth;
        qreal buttonX;
        qreal offsetShowingLastTab;
    };
    // A window 1024 wide gives the strip 858, one 768 wide gives it 602.
    const Case cases[] = {
        { 858, 1, 188, 188, 0 },
        { 858, 4, 710, 710, 0 },
        { 858, 5, 884, 822, 62 }, // the fifth tab overflows: the button stays at the edge
        { 858, 6, 1058, 822, 236 },
        { 602, 3, 536, 536, 0 },
        { 602, 4, 710, 566, 144 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("%1 tabs in %2").arg(c.tabs).arg(c.stripWidth).toStdString());
        makeStrip(c.stripWidth);
        openTabs(c.tabs);
        for (int i = 0; i < c.tabs; ++i) {
            EXPECT_EQ(strip->itemAtIndex(i)->frame(), QRectF(i * 174, 0, 188, kStripHeight));
            EXPECT_EQ(strip->itemAtIndex(i)->view()->geometry(), QRect(i * 174, 0, 188, kStripHeight));
        }
        EXPECT_EQ(strip->tabsContainer()->contentSize().width(), c.contentWidth);
        EXPECT_EQ(strip->addTabButton()->geometry(), QRect(int(c.buttonX), 0, 36, 36));
        EXPECT_EQ(offset(), c.offsetShowingLastTab);
        EXPECT_EQ(strip->selectedItem(), strip->itemAtIndex(c.tabs - 1));
        // The selected tab lies over both neighbours.
        EXPECT_EQ(
            strip->childAt(c.tabs * 174 - offset() - 170, 20)->parentWidget(), strip->selectedItem()->view());
    }
}

// The launch opens its tabs before the window shows: they stand in place at once, with no slide
// left to play (each frame of one would redraw the window while the first page loads). A tab
// opened on a strip on screen still slides up into its place.
TEST_F(TabStripTest, TabsOpenedBeforeTheStripShowsStandInPlaceAtOnceLaterOnesSlideIn)
{
    makeStrip(858, false);
    for (int i = 0; i < 3; ++i) {
        auto *item = new VLTabBarItem;
        item->setTitle(QString::number(i));
        strip->addTabItemAtIndexSetSelected(item, i, true);
    }
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(strip->itemAtIndex(i)->view()->geometry(), QRect(i * 174, 0, 188, kStripHeight));
    }
    EXPECT_EQ(strip->addTabButton()->geometry(), QRect(3 * 174 + 14, 0, 36, 36));
    showStrip();
    EXPECT_EQ(strip->itemAtIndex(2)->view()->geometry(), QRect(2 * 174, 0, 188, kStripHeight));

    auto *late = new VLTabBarItem;
    late->setTitle(QStringLiteral("3"));
    strip->addTabItemAtIndexSetSelected(late, 3, true);
    EXPECT_GT(late->view()->geometry().y(), 0) << "a tab opened on screen starts below its place";
    settle();
    EXPECT_EQ(late->view()->geometry(), QRect(3 * 174, 0, 188, kStripHeight));
}

TEST_F(TabStripTest, ChoosingATabScrollsItIntoViewWithHalfOfItsNeighbour)
{
    makeStrip(858); // visible for tabs: 786 of the 822 the scroll view spans
    openTabs(7);
    EXPECT_EQ(offset(), 1044 + 188 - 822); // the last tab ends at the right edge

    struct Step {
        int tab;
        qreal offsetAfter;
    };
    const Step steps[] = {
        { 0, 0 }, // the first tab: fully left
        { 3, 0 }, // fully visible already: no scrolling
        { 5, 330 }, // right of the view: its right neighbour shows 94 points
        { 4, 330 }, // visible
        { 2, 330 }, // visible
        { 1, 80 }, // partly left of the view: the view begins 94 left of it
        { 6, 410 }, // the last tab ends at the edge, nothing beyond
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.tab);
        VLTabBarItem *item = strip->itemAtIndex(step.tab);
        if (faceCentre(item).x() > 0 && faceCentre(item).x() < 822 - 36)
            clickAt(faceCentre(item));
        else
            item->handleTouchUpInsideEventFrom(item->titleView()); // off screen: a tap a person cannot make
        EXPECT_EQ(strip->selectedItem(), item);
        EXPECT_EQ(offset(), step.offsetAfter);
        EXPECT_EQ(delegate.events.takeLast(), "select " + item->title());
        settle();
        EXPECT_EQ(strip->tabsContainer()->contentView()->x(), -int(step.offsetAfter));
    }

    // Tapping the selected tab selects it again: the delegate hears it once more.
    clickAt(faceCentre(strip->selectedItem()));
    EXPECT_EQ(delegate.events, QStringList { "select 6" });
}

TEST_F(TabStripTest, TheCloseButtonShowsOnlyOnTheSelectedRemoveableTabAndOneTapClosesIt)
{
    makeStrip(858);
    openTabs(3);
    VLTabBarItem *first = strip->itemAtIndex(0);
    VLTabBarItem *last = strip->itemAtIndex(2);
    EXPECT_FALSE(first->closeButton()->isVisible());
    EXPECT_TRUE(last->closeButton()->isVisible());
    // 6 inside the tab's right edge, 2 below its top.
    EXPECT_EQ(last->closeButton()->geometry(), QRect(188 - 6 - 36, 2, 36, 36));

    last->setRemoveable(false);
    EXPECT_FALSE(last->closeButton()->isVisible());
    last->setRemoveable(true);

    clickAt(faceCentre(strip->itemAtIndex(1)));
    EXPECT_FALSE(last->closeButton()->isVisible());
    VLTabBarItem *middle = strip->itemAtIndex(1);
    ASSERT_TRUE(middle->closeButton()->isVisible());
    delegate.events.clear();

    QPointer<VLTabBarItem> gone(middle);
    const QPoint close = middle->closeButton()->mapTo(strip, middle->closeButton()->rect().center());
    clickAt(close);
    // The browser's delegate removes the tab: its left neighbour is selected.
    EXPECT_EQ(delegate.events, (QStringList { "close 1", "select 0", "removed 1" }));
    EXPECT_FALSE(middle->closeButton()->isEnabled()); // no second tap while it goes
    EXPECT_EQ(strip->tabsCount(), 2);
    EXPECT_EQ(strip->itemAtIndex(1)->frame().x(), 174);
    EXPECT_EQ(strip->tabsContainer()->contentSize().width(), 362);
    settle();
    EXPECT_TRUE(gone.isNull()); // deleted once it has slid away
    EXPECT_EQ(strip->itemAtIndex(1)->view()->x(), 174);
    EXPECT_EQ(strip->addTabButton()->x(), 362);

    // Selecting a tab shows its button again, enabled.
    EXPECT_TRUE(first->closeButton()->isVisible());
    EXPECT_TRUE(first->closeButton()->isEnabled());
}

TEST_F(TabStripTest, RemovingATabSelectsItsLeftNeighbourOrKeepsTheSelection)
{
    struct Case {
        int tabs;
        int selected;
        int removed;
        QString selectedAfter;
    };
    const Case cases[] = {
        { 3, 0, 0, "1" }, // the selected first tab: the former second
        { 5, 3, 3, "2" }, // the selected tab at 3: the tab at 2
        { 4, 1, 3, "1" }, // an unselected tab: the selection stays, announced again
        { 2, 1, 1, "0" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.removed);
        makeStrip(858);
        openTabs(c.tabs);
        strip->setSelectedItem(strip->itemAtIndex(c.selected));
        delegate.events.clear();
        const QString title = strip->itemAtIndex(c.removed)->title();
        strip->removeTabItem(strip->itemAtIndex(c.removed));
        EXPECT_EQ(delegate.events, (QStringList { "select " + c.selectedAfter, "removed " + title }));
        EXPECT_EQ(strip->selectedItem()->title(), c.selectedAfter);
        EXPECT_TRUE(strip->selectedItem()->isSelected());
        for (int i = 0; i < strip->tabsCount(); ++i)
            EXPECT_EQ(strip->itemAtIndex(i)->frame().x(), i * 174);
        EXPECT_EQ(strip->tabsContainer()->contentSize().width(), (c.tabs - 1) * 174 + 14);
        settle();
    }
}

TEST_F(TabStripTest, ClosingTabsAtTheRightEndScrollsBackSoNoGapOpens)
{
    makeStrip(858);
    openTabs(8); // content 1406, offset 584 showing the last tab
    EXPECT_EQ(offset(), 584);
    strip->removeTabItem(strip->itemAtIndex(7));
    // The new last tab is selected and ends at the right edge of the scroll area.
    EXPECT_EQ(offset(), 1232 - 822);
    strip->removeTabItem(strip->itemAtIndex(0));
    EXPECT_EQ(offset(), 1058 - 822);
    while (strip->tabsCount() > 4)
        strip->removeTabItem(strip->itemAtIndex(strip->tabsCount() - 1));
    EXPECT_EQ(offset(), 0);
    settle();
    EXPECT_EQ(strip->tabsContainer()->contentView()->x(), 0);
}

TEST_F(TabStripTest, InsertingInTheMiddleMovesTheTabsAfterItAndReassertsTheSelection)
{
    makeStrip(858);
    openTabs(3);
    auto *item = new VLTabBarItem;
    item->setTitle("new");
    strip->addTabItemAtIndexSetSelected(item, 1, false);
    EXPECT_EQ(delegate.events, QStringList { "select 2" });
    EXPECT_EQ(strip->tabsCount(), 4);
    EXPECT_EQ(strip->indexOfItem(item), 1);
    EXPECT_FALSE(item->isSelected());
    const qreal xs[] = { 0, 174, 348, 522 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(strip->itemAtIndex(i)->frame().x(), xs[i]);
    EXPECT_EQ(strip->tabsContainer()->contentSize().width(), 710);
    // The new tab slides up from below the strip.
    EXPECT_GT(item->view()->y(), 0);
    settle();
    EXPECT_EQ(item->view()->geometry(), QRect(174, 0, 188, kStripHeight));
    EXPECT_EQ(strip->indexOfItem(nullptr), -1);
    EXPECT_EQ(strip->itemAtIndex(4), nullptr);
}

TEST_F(TabStripTest, KeepingOneTabAnnouncesItThenRemovesTheOthersFromTheRight)
{
    makeStrip(858);
    openTabs(5);
    strip->removeTabsExceptItemAtIndex(2);
    EXPECT_EQ(
        delegate.events, (QStringList { "select 2", "removed 4", "removed 3", "removed 1", "removed 0" }));
    EXPECT_EQ(strip->tabsCount(), 1);
    EXPECT_EQ(strip->itemAtIndex(0)->frame().x(), 0);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(strip->addTabButton()->x(), 188);

    // The last tab stays: removing it would leave no selection (the browser keeps it, unremovable).
    delegate.events.clear();
    strip->removeTabItem(strip->itemAtIndex(0));
    EXPECT_EQ(strip->tabsCount(), 1);
    EXPECT_TRUE(delegate.events.isEmpty());
    strip->removeTabsExceptItemAtIndex(3); // out of range: nothing
    EXPECT_EQ(strip->tabsCount(), 1);
}

TEST_F(TabStripTest, TheNewTabButtonAsksTheDelegateForATab)
{
    makeStrip(602);
    openTabs(1);
    clickAt(strip->addTabButton()->geometry().center());
    EXPECT_EQ(delegate.events, (QStringList { "add", "select 1" }));
    settle();
    clickAt(strip->addTabButton()->geometry().center());
    clickAt(strip->addTabButton()->geometry().center());
    clickAt(strip->addTabButton()->geometry().center());
    settle();
    EXPECT_EQ(strip->tabsCount(), 5);
    EXPECT_EQ(strip->addTabButton()->x(), 602 - 36);
    EXPECT_EQ(strip->selectedItem(), strip->itemAtIndex(4));
}

TEST_F(TabStripTest, ALongPressOrARightClickOnATabAsksForItsMenu)
{
    makeStrip(858);
    openTabs(3);
    VLTabBarItem *first = strip->itemAtIndex(0);
    const QPoint onFirst = faceCentre(first) - QPoint(40, 0); // clear of the selected tab

    QWidget *face = strip->childAt(onFirst);
    QTest::mousePress(face, Qt::LeftButton, {}, face->mapFrom(strip, onFirst));
    EXPECT_TRUE(VLWait::waitFor([&] { return !delegate.events.isEmpty(); }));
    QTest::mouseRelease(face, Qt::LeftButton, {}, face->mapFrom(strip, onFirst));
    // The press became the long press: the tab was not tapped.
    EXPECT_EQ(delegate.events, QStringList { "menu 0" });
    EXPECT_EQ(strip->selectedItem(), strip->itemAtIndex(2));

    delegate.events.clear();
    QTest::mousePress(face, Qt::LeftButton, {}, face->mapFrom(strip, onFirst));
    QTest::mouseRelease(face, Qt::LeftButton, {}, face->mapFrom(strip, onFirst));
    EXPECT_EQ(delegate.events, QStringList { "select 0" }); // a short press is a tap

    delegate.events.clear();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, face->mapFrom(strip, onFirst),
        face->mapToGlobal(face->mapFrom(strip, onFirst)));
    QApplication::sendEvent(face, &rightClick);
    EXPECT_EQ(delegate.events, QStringList { "menu 0" });

    // Where the tabs overlap, the selected one is on top and gets the menu.
    delegate.events.clear();
    strip->handleLongpressEventFrom(QPointF(180, 20));
    EXPECT_EQ(delegate.events, QStringList { "menu 0" });
    strip->setSelectedItem(strip->itemAtIndex(1));
    delegate.events.clear();
    strip->handleLongpressEventFrom(QPointF(180, 20));
    EXPECT_EQ(delegate.events, QStringList { "menu 1" });

    // Empty space: nothing.
    delegate.events.clear();
    strip->handleLongpressEventFrom(QPointF(700, 20));
    EXPECT_TRUE(delegate.events.isEmpty());
}

TEST_F(TabStripTest, TheWheelScrollsWithinTheTabsAndResizingKeepsTheSelectedTabInSight)
{
    makeStrip(858);
    openTabs(7);
    const qreal end = offset();
    auto wheel = [this](int dy) {
        QWidget *content = strip->tabsContainer()->contentView();
        const QPointF at(300, 20);
        QWheelEvent event(at, content->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
            Qt::NoScrollPhase, false);
        QApplication::sendEvent(strip->tabsContainer(), &event);
    };
    wheel(120);
    EXPECT_EQ(offset(), end - 60);
    wheel(120 * 20);
    EXPECT_EQ(offset(), 0);
    wheel(-120 * 40);
    EXPECT_EQ(strip->tabsContainer()->contentOffset().x(), 1232 - 822);

    strip->setSelectedItem(strip->itemAtIndex(0));
    EXPECT_EQ(offset(), 0);
    // The browser's tab-bar holder narrows when the window turns to portrait: towards the right
    // end, as far as the selected tab stays in sight.
    strip->resize(602, kStripHeight);
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(strip->addTabButton()->x(), 566);
    EXPECT_EQ(strip->tabsContainer()->width(), 566);
    strip->setSelectedItem(strip->itemAtIndex(6));
    strip->resize(858, kStripHeight);
    strip->resize(602, kStripHeight);
    EXPECT_EQ(offset(), 1232 - 566);
}

// More tabs than the strip holds: a mark at each end beyond which tabs lie out of sight, on top of
// the tabs; a click on it brings the hidden ones in, and it goes once none lie beyond.
TEST_F(TabStripTest, TabsBeyondEitherEndShowAMarkThere)
{
    makeStrip(858);
    openTabs(3);
    auto *leftMark = strip->findChild<QToolButton *>(QStringLiteral("tabsBeyondLeft"));
    auto *rightMark = strip->findChild<QToolButton *>(QStringLiteral("tabsBeyondRight"));
    ASSERT_TRUE(leftMark && rightMark);
    EXPECT_FALSE(leftMark->isVisible());
    EXPECT_FALSE(rightMark->isVisible());

    openTabs(10);
    // The newest is selected at the right end; the first ones lie beyond the left end.
    ASSERT_GT(offset(), 0);
    EXPECT_TRUE(leftMark->isVisible());
    EXPECT_FALSE(rightMark->isVisible());
    const QPoint left = leftMark->geometry().center();
    for (int i = 0; i < 20 && leftMark->isVisible(); ++i) {
        const qreal before = offset();
        clickAt(left);
        settle();
        EXPECT_LT(offset(), before);
    }
    EXPECT_EQ(offset(), 0);
    EXPECT_FALSE(leftMark->isVisible());
    ASSERT_TRUE(rightMark->isVisible());
    EXPECT_EQ(strip->childAt(rightMark->geometry().center()), rightMark);
    clickAt(rightMark->geometry().center());
    settle();
    EXPECT_EQ(offset(), VLTabBar::kTabPitch);
    EXPECT_TRUE(leftMark->isVisible());
}

TEST_F(TabStripTest, TheSelectedTabLiesOnTopInItsLighterFace)
{
    makeStrip(858);
    openTabs(3);
    strip->setSelectedItem(strip->itemAtIndex(1));
    strip->itemAtIndex(0)->startWaitingView();
    strip->itemAtIndex(2)->setTitle("A page with a title far too long for its tab");
    settle();
    const QImage image = strip->grab().toImage();
    const int plain = image.pixelColor(60, 34).lightness();
    const int selected = image.pixelColor(174 + 60, 34).lightness();
    EXPECT_GT(selected, plain + 20);
    // Where the faces overlap, the selected one is seen on both sides.
    EXPECT_EQ(image.pixelColor(180, 34), image.pixelColor(174 + 60, 34));
    EXPECT_EQ(image.pixelColor(355, 34), image.pixelColor(174 + 60, 34));
}

TEST_F(TabStripTest, TheTitleMakesRoomForTheSpinnerAndTheCloseButton)
{
    makeStrip(858);
    openTabs(2);
    VLTabBarItem *item = strip->itemAtIndex(1);
    struct Case {
        bool loading;
        bool selected;
        float left;
        float right;
    };
    const Case cases[] = {
        { false, false, 32, 32 },
        { true, false, 50, 32 },
        { false, true, 32, 46 },
        { true, true, 50, 46 },
    };
    for (const Case &c : cases) {
        strip->setSelectedItem(strip->itemAtIndex(c.selected ? 1 : 0));
        if (c.loading) {
            item->startWaitingView();
            item->startWaitingView(); // one spinner only
        } else {
            item->stopWaitingView();
        }
        EXPECT_EQ(item->titleEdgeInsets(), (VLEdgeInsets { 5, c.left, 0, c.right }));
        EXPECT_EQ(item->waitingView() != nullptr, c.loading);
        if (c.loading) {
            EXPECT_EQ(item->waitingView()->geometry(), QRect(20, 5, 30, 30));
        }
    }
    EXPECT_FALSE(item->tabID().isEmpty());
    EXPECT_NE(item->tabID(), strip->itemAtIndex(0)->tabID());
}

} // namespace

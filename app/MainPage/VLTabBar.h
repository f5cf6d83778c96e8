#pragma once

#include "platform/VLEdgeInsets.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

class QTimer;
class QToolButton;
class VLButton;
class VLScrollView;
class VLTabBarDelegate;
class VLTabBarItem;

// The row of tabs along the top of the browser window: tabs 188 wide at a pitch of 174, so
// neighbours overlap by 14 like cards, scrolling sideways when they do not all fit; a 36 x 36
// new-tab button right after the last tab, or pinned at the right edge when the tabs overflow.
// The selected tab lies on top of its neighbours and shows its close button; a long press (or a
// right click) on a tab asks the delegate for a menu. While tabs lie beyond either end, a mark at
// that end says so; a click on it scrolls a tab's pitch that way.
//
// All positions are points in the scroll view's content coordinates. Changes of tabs and
// scroll offsets are made at once (what the getters return is where things are going); only
// the widgets move over 0.2 s, so the delegate hears tabbarDidRemoveTabItem() before
// removeTabItem() returns.
//
// The strip owns its tabs from their insertion to the end of their removal animation; the
// delegate is not owned. GUI thread only.
class VLTabBar : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal kTabWidth = 188;
    static constexpr qreal kTabPitch = 174;
    static constexpr qreal kTabOverlap = 14;
    static constexpr qreal kAddButtonSize = 36;
    // What stays visible of a neighbour when scrolling to a tab (half a tab).
    static constexpr qreal kNeighbourShown = 94;
    static constexpr double kAnimationDuration = 0.2;

    // The frame is the strip's geometry in its parent.
    explicit VLTabBar(const QRect &frame = QRect(), QWidget *parent = nullptr);
    ~VLTabBar() override;

    VLTabBarDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLTabBarDelegate *delegate) { m_delegate = delegate; }

    // The selected tab; null before the first selection.
    VLTabBarItem *selectedItem() const { return m_selectedItem; }
    // Unselects the former tab, selects this one, tells the delegate (also when nothing
    // changed), scrolls to the tab and brings it in front of its neighbours.
    void setSelectedItem(VLTabBarItem *item);

    // Inserts the tab at index (at most tabsCount(); larger appends), sliding it up from below
    // the strip and moving the tabs after it right. Selected: the new tab becomes the selection;
    // otherwise the current selection is asserted again.
    void addTabItemAtIndexSetSelected(VLTabBarItem *item, int index, bool selected);
    // Removes the tab with animation and selects the next one (the left neighbour of a selected
    // tab that goes, or the new first tab). Asked of a strip with at least two tabs; a tab the
    // strip does not hold, or its last tab, is left alone.
    void removeTabItem(VLTabBarItem *item);
    // Keeps the tab at index and removes every other one at once (no animation). An index out
    // of range changes nothing.
    void removeTabsExceptItemAtIndex(int index);

    int indexOfItem(const VLTabBarItem *item) const; // -1 when the strip does not hold it
    VLTabBarItem *itemAtIndex(int index) const; // null when out of range
    int tabsCount() const { return int(m_tabItems.size()); }
    const QList<VLTabBarItem *> &tabItems() const { return m_tabItems; }

    void scrollItemToVisibleRectAnimated(VLTabBarItem *item, bool animated);
    // The horizontal offset that brings the tab into view with half of the neighbour on that
    // side, or the current offset when the tab is fully visible already.
    qreal contentOffsetXToShowItem(const VLTabBarItem *item) const;
    // The strip's bounds less the new-tab button's width.
    QRectF maximumScrollRect() const;
    // (left inset, 0, width - 36 - left inset - button width, height).
    QRectF maximumVisibleScrollRect() const;

    VLEdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(const VLEdgeInsets &insets);

    // Lays out the scroll view and the new-tab button; scrolls to the right end of the tabs, or as
    // far towards it as keeps the selected tab in sight.
    void layoutSubviews();

    // The event handlers: the new-tab button, a close button, a long press at a point of the
    // scroll view's content. Each records its usage event as a person's tap would.
    void fireAddNewTabEventFrom(QObject *sender);
    void fireRemoveTabEventFrom(VLTabBarItem *item);
    void handleLongpressEventFrom(const QPointF &contentPoint);

    VLScrollView *tabsContainer() const { return m_tabsContainer; }
    QWidget *tabsMaskView() const { return m_tabsMaskView; }
    VLButton *addTabButton() const { return m_addTabButton; }

signals:
    // The selection changed (or was set again).
    void selectedItemChanged(VLTabBarItem *item);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void doInit();
    void setContentWidthKeepingOffset(qreal width);
    void moveAddTabButtonAfter(qreal contentWidth, double seconds);
    void placeItemView(VLTabBarItem *item, int index);
    void updateOverflowMarks();

    VLTabBarDelegate *m_delegate = nullptr;
    VLTabBarItem *m_selectedItem = nullptr;
    VLScrollView *m_tabsContainer = nullptr;
    QWidget *m_tabsMaskView = nullptr;
    VLButton *m_addTabButton = nullptr;
    // The marks of tabs hidden beyond the left and the right end ("tabsBeyondLeft",
    // "tabsBeyondRight"), shown only while some are.
    QToolButton *m_leftMark = nullptr;
    QToolButton *m_rightMark = nullptr;
    QList<VLTabBarItem *> m_tabItems;
    VLEdgeInsets m_contentInset;
    // The button's frame as last set (its widget may still be moving there).
    QRectF m_addTabButtonFrame;

    QTimer *m_longPressTimer = nullptr;
    QPointF m_pressPoint; // content coordinates of the press being timed
};

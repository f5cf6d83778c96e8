/*
 * Keeps a row of overlapping tabs in a horizontal scroll view, with an add button that follows the
 * last tab. m_tabItems holds the order and each item's frame its place in scroll content
 * coordinates; adding and removing update both, then scroll and select. User actions only ask the
 * delegate, which calls back to add or remove tabs, and setSelectedItem() also calls the delegate,
 * so tabs may change during that call. Mouse events of the tabs come through eventFilter(), which
 * recognises long presses and right clicks.
 */
#include "app/MainPage/VLTabBar.h"

#include "app/Base/VLButton.h"
#include "app/Base/VLScrollView.h"
#include "app/MainPage/VLTabBarDelegate.h"
#include "app/MainPage/VLTabBarItem.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLAnimation.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QDebug>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kLongPressMilliseconds = 500;
constexpr int kLongPressSlop = 10;

// The record is positional: the empty QVariant holds the seventh of nine places, so that value and
// keepLarger stay eighth and ninth.
QVariantList tabEvent(
    const QString &level1, const QString &level2, const QString &what, int value, bool keepLarger)
{
    return { level1, level2, QStringLiteral("tab"), QStringLiteral("tab"), QStringLiteral("tab"), what,
        QVariant(), value, keepLarger };
}

} // namespace

VLTabBar::VLTabBar(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    doInit();
}

VLTabBar::~VLTabBar()
{
    // The tabs' views live in the scroll view; the tabs (children of the strip) delete them.
    const QList<VLTabBarItem *> items = m_tabItems;
    // The list is emptied first, so code reached while the tabs are being deleted finds no
    // half-destroyed item in it. They are deleted here because the child cleanup of QObject would
    // reach the scroll view, created earlier, before them.
    m_tabItems.clear();
    qDeleteAll(items);
}

void VLTabBar::doInit()
{
    m_tabsMaskView = new QWidget(this);
    m_tabsMaskView->setGeometry(rect());

    m_tabsContainer = new VLScrollView(m_tabsMaskView);
    m_tabsContainer->setGeometry(rect());

    m_addTabButton = new VLButton(this);
    m_addTabButton->setGeometry(0, 0, int(kAddButtonSize), int(kAddButtonSize));
    m_addTabButtonFrame = QRectF(0, 0, kAddButtonSize, kAddButtonSize);
    m_addTabButton->setImageForState(VLImage::named(QStringLiteral("TabBar_Tab_NewTab")), VLButton::Normal);
    m_addTabButton->setObjectName(QStringLiteral("addTabButton"));
    m_addTabButton->setToolTip(VLLocalizedString("browser_tooltip_new_tab"));
    m_addTabButton->setAccessibleName(m_addTabButton->toolTip());
    connect(
        m_addTabButton, &QAbstractButton::clicked, this, [this] { fireAddNewTabEventFrom(m_addTabButton); });

    m_longPressTimer = new QTimer(this);
    m_longPressTimer->setSingleShot(true);
    m_longPressTimer->setInterval(kLongPressMilliseconds);
    connect(m_longPressTimer, &QTimer::timeout, this, [this] {
        // A recognised long press takes the touch: the tab under the finger is not tapped.
        for (VLTabBarItem *item : std::as_const(m_tabItems)) {
            // A button that is no longer down at the release emits no clicked(), so the long press
            // neither selects nor closes the tab.
            for (QAbstractButton *button :
                { (QAbstractButton *)item->titleView(), (QAbstractButton *)item->closeButton() })
                if (button && button->isDown())
                    button->setDown(false);
        }
        handleLongpressEventFrom(m_pressPoint);
    });
    // This catches presses on the empty part of the strip; placeItemView() adds the same filter to
    // the widgets inside each tab.
    m_tabsContainer->contentView()->installEventFilter(this);

    // The marks of tabs out of sight: a dark band with an arrow at either end of the tabs.
    for (QToolButton **mark : { &m_leftMark, &m_rightMark }) {
        // Taken by value into the click handler below, since the loop variable is gone by the time
        // a mark is clicked.
        const bool left = mark == &m_leftMark;
        *mark = new QToolButton(this);
        (*mark)->setObjectName(left ? QStringLiteral("tabsBeyondLeft") : QStringLiteral("tabsBeyondRight"));
        (*mark)->setText(left ? QStringLiteral("\u2039") : QStringLiteral("\u203a"));
        (*mark)->setToolTip(
            VLLocalizedString(left ? "browser_tooltip_tabs_left" : "browser_tooltip_tabs_right"));
        (*mark)->setAccessibleName((*mark)->toolTip());
        (*mark)->setFocusPolicy(Qt::NoFocus);
        (*mark)->setStyleSheet(
            QStringLiteral("QToolButton { color: white; font-size: 20px; font-weight: bold;"
                           " border: none; background: rgba(20, 20, 20, 215); }"
                           "QToolButton:hover { background: rgba(70, 70, 70, 230); }"));
        (*mark)->hide();
        connect(*mark, &QToolButton::clicked, this, [this, left] {
            // One click scrolls by one tab, and clamping stops the last step at the end of the
            // content.
            const QPointF target = m_tabsContainer->clampedOffset(
                m_tabsContainer->contentOffset() + QPointF(left ? -kTabPitch : kTabPitch, 0));
            m_tabsContainer->setContentOffsetAnimated(target, true);
        });
    }
    connect(m_tabsContainer, &VLScrollView::contentOffsetChanged, this, &VLTabBar::updateOverflowMarks);
}

void VLTabBar::updateOverflowMarks()
{
    if (!m_leftMark || !m_rightMark)
        return;
    constexpr int kMarkWidth = 18;
    const qreal offset = m_tabsContainer->contentOffset().x();
    const qreal shown = m_tabsContainer->width();
    const qreal content = m_tabsContainer->contentSize().width();
    const QRect area = m_tabsContainer->geometry();
    m_leftMark->setGeometry(area.left(), area.top(), kMarkWidth, area.height());
    // QRect::right() is the last pixel inside, hence the + 1: an area 800 wide starting at 0 puts
    // the 18-pixel mark at 782 to 799.
    m_rightMark->setGeometry(area.right() + 1 - kMarkWidth, area.top(), kMarkWidth, area.height());
    // Half a point of rounding is no tab beyond the end.
    m_leftMark->setVisible(offset > 0.5);
    // With 800 shown of 1000, offset 0 shows only the right mark (800 < 999.5) and offset 200 only
    // the left one (1000 is not below 999.5).
    m_rightMark->setVisible(offset + shown < content - 0.5);
    m_leftMark->raise();
    m_rightMark->raise();
}

// Selection

void VLTabBar::setSelectedItem(VLTabBarItem *item)
{
    // The former selection is touched only while it is still in the list, because a removed tab
    // may be on its way to deletion.
    if (m_selectedItem && m_selectedItem != item && m_tabItems.contains(m_selectedItem))
        m_selectedItem->setSelected(false);
    m_selectedItem = item;
    // Emitted before the null check, so listeners also hear that nothing is selected. Selecting
    // the current tab again is not skipped either: signal, delegate call and scroll all repeat.
    emit selectedItemChanged(item);
    if (!item)
        return;
    item->setSelected(true);
    if (m_delegate)
        m_delegate->tabbarDidSelectItem(this, item);
    // The delegate may have removed tabs meanwhile.
    if (m_selectedItem != item || !m_tabItems.contains(item))
        return;
    scrollItemToVisibleRectAnimated(item, true);
    if (item->view())
        item->view()->raise();
}

// Insertion and removal

void VLTabBar::setContentWidthKeepingOffset(qreal width)
{
    // The offset is read before the resize and set again after it, so the caller's own scroll
    // starts from where the tabs were.
    const QPointF offset = m_tabsContainer->contentOffset();
    m_tabsContainer->setContentSize(QSizeF(width, m_tabsContainer->height()));
    m_tabsContainer->setContentOffset(offset);
}

void VLTabBar::moveAddTabButtonAfter(qreal contentWidth, double seconds)
{
    // The button follows the tabs until it reaches the right edge: content of 400 with a left
    // inset of 10 puts it at 410, and past width() - kAddButtonSize it stays put.
    const qreal x = std::min<qreal>(contentWidth + m_contentInset.left, width() - kAddButtonSize);
    // The stored frame jumps to its target at once and only the widget is animated, so position
    // calculations never see a halfway value. The vertical position is left as setContentInset()
    // set it.
    m_addTabButtonFrame.moveLeft(x);
    VLAnimation::animateGeometry(m_addTabButton, m_addTabButtonFrame.toAlignedRect(), seconds);
}

void VLTabBar::placeItemView(VLTabBarItem *item, int index)
{
    QWidget *view = item->view();
    QWidget *content = m_tabsContainer->contentView();
    view->setParent(content);
    view->setGeometry(item->frame().toAlignedRect());
    // Each tab covers the right edge of the tab before it; the selection is raised later.
    if (index >= 2 && m_tabItems.value(index - 1) && m_tabItems.value(index - 1)->view())
        view->stackUnder(m_tabItems.value(index - 1)->view());
    else
        view->raise();
    // Only widgets that exist now get the filter; one created inside the tab later would bypass
    // the bar's long press and right click handling.
    for (QWidget *w : item->view()->findChildren<QWidget *>())
        w->installEventFilter(this);
    // setParent() hides a widget, so it has to be shown again.
    view->show();
    // The tab's view was made on its own and only now joins the strip: assistive technology, which
    // keeps its own copy of the tree, hears of it here, or it would list only the tabs it saw first.
    QAccessibleEvent joined(view, QAccessible::ObjectCreated);
    QAccessible::updateAccessibility(&joined);
}

void VLTabBar::addTabItemAtIndexSetSelected(VLTabBarItem *item, int index, bool selected)
{
    // A tab already in the bar is refused, as a second entry would break the one-to-one match of
    // index and position.
    if (!item || m_tabItems.contains(item))
        return;
    const qreal h = height();
    item->setParent(this);
    // The tab starts one bar height below the strip, out of sight, and slides up from there.
    item->setFrame(QRectF(index * kTabPitch, h, kTabWidth, h));
    item->setTabbar(this);
    if (!m_tabItems.isEmpty() && index >= 0 && index < tabsCount())
        m_tabItems.insert(index, item);
    else
        m_tabItems.append(item);
    // An index out of range has led to an append, so the real one is read back: 9 asked for with 3
    // tabs present becomes 3. The frame is then set again from it.
    index = int(m_tabItems.indexOf(item));
    item->setFrame(QRectF(index * kTabPitch, h, kTabWidth, h));

    // Tabs start one pitch apart, and the last one needs the overlap as well because no tab covers
    // its end.
    const qreal contentWidth = tabsCount() * kTabPitch + kTabOverlap;
    setContentWidthKeepingOffset(contentWidth);

    // What the platform would animate in one 0.2 s block; the model changes at once. Tabs opened
    // before the bar is on screen (the launch's) are placed at once: nobody would see them slide,
    // and every frame of the slide would recompose the whole window while the first page loads.
    const double seconds = isVisible() ? kAnimationDuration : 0.0;
    // This needs the new content width, the item's place in the list and its final horizontal
    // position, all of which are set by now.
    if (selected)
        m_tabsContainer->setContentOffsetWithDuration(QPointF(contentOffsetXToShowItem(item), 0), seconds);
    moveAddTabButtonAfter(contentWidth, seconds);
    placeItemView(item, index);
    QRectF frame = item->frame();
    frame.moveTop(0);
    item->setFrameAnimated(frame, seconds);
    // Each later tab moves by one pitch from its stored frame, which already holds the target of
    // any slide still running.
    for (int i = index + 1; i < tabsCount(); ++i) {
        VLTabBarItem *after = m_tabItems[i];
        after->setFrameAnimated(after->frame().translated(kTabPitch, 0), seconds);
    }
    item->setSelected(selected);
    // Even when the new tab is not selected, the current one is selected again: that scrolls it
    // into sight and raises it above the view just added. With no selection at all, nothing is
    // selected.
    VLTabBarItem *toSelect = selected ? item : m_selectedItem;
    if (toSelect)
        setSelectedItem(toSelect);
}

void VLTabBar::removeTabItem(VLTabBarItem *item)
{
    const int r = indexOfItem(item);
    const int n = tabsCount();
    // The browser keeps its last tab; removing it would leave no selection at all.
    if (r < 0 || n < 2) {
        qWarning() << "VLTabBar: refused to remove a tab"
                   << (r < 0 ? "it does not hold" : "that is its last");
        return;
    }
    // Read before the list changes, so that it can be compared with r.
    const int s = indexOfItem(m_selectedItem);

    const qreal w = n >= 2 ? n * kTabPitch - 160 : 0;
    setContentWidthKeepingOffset(w);

    const double seconds = kAnimationDuration;
    moveAddTabButtonAfter(w, seconds);
    QRectF gone = item->frame();
    gone.moveTop(height());
    QPointer<VLTabBarItem> guard(item);
    item->setFrameAnimated(gone, seconds);
    // The tab stays visible while it slides out, and this keeps it and its children from taking
    // another click on the close button.
    if (QWidget *view = item->view())
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (int i = r + 1; i < n; ++i) {
        VLTabBarItem *after = m_tabItems[i];
        after->setFrameAnimated(after->frame().translated(-kTabPitch, 0), seconds);
    }
    // The later tabs have moved and the list is shortened before the scroll target is computed, so
    // contentOffsetXToShowItem() works with the new positions.
    m_tabItems.removeAt(r);

    // Another tab's removal keeps the selection. Removing the selected tab picks its left
    // neighbour, so index 2 gives way to 1; removing index 0 picks the tab that has just moved
    // into 0.
    VLTabBarItem *next = m_selectedItem && m_tabItems.contains(m_selectedItem) ? m_selectedItem : nullptr;
    if (r == s && n > 1)
        next = m_tabItems.value(std::max(s - 1, 0));
    if (r == s)
        m_selectedItem = nullptr; // the tab that goes is not unselected by the next selection

    const qreal m = maximumScrollRect().width();
    qreal x = m_tabsContainer->contentOffset().x();
    if (x > 0) {
        const qreal o = next ? contentOffsetXToShowItem(next) : x;
        // The offset must not show space past the last tab: with w = 900 and m = 800, an o of 200
        // would reach 1000 and becomes 100, while an o of 50 is kept.
        x = o + m > w ? std::max<qreal>(w - m, -m_contentInset.left) : o;
    } else if (m > w) {
        x = -m_contentInset.left;
    }
    m_tabsContainer->setContentOffsetWithDuration(QPointF(x, m_tabsContainer->contentOffset().y()), seconds);

    // Selection comes before the removal notice, so the delegate learns of the new tab first. It
    // also runs when the selection has not changed.
    if (next)
        setSelectedItem(next);
    // The delegate ran during the selection above and may have deleted the item, hence the guard.
    // Otherwise the item still exists here, though it is no longer in the list.
    if (m_delegate && guard)
        m_delegate->tabbarDidRemoveTabItem(this, item);

    // The removed tab slides out; it goes once its animation has played.
    QTimer::singleShot(int(seconds * 1000) + 1, this, [guard] {
        if (guard)
            guard->deleteLater();
    });
}

// Drops all the other tabs at once, without the slide of removeTabItem(). The kept tab is moved to
// the left end and selected first, so the delegate is told of the selection before it hears of any
// removal.
void VLTabBar::removeTabsExceptItemAtIndex(int index)
{
    VLTabBarItem *kept = itemAtIndex(index);
    if (!kept)
        return;
    QRectF frame = kept->frame();
    frame.moveLeft(0);
    kept->setFrame(frame);
    m_tabsContainer->setContentSize(QSizeF(kTabWidth, m_tabsContainer->contentSize().height()));
    m_tabsContainer->setContentOffset(QPointF(0, 0));
    // Selected before the layout, which keeps the selected tab in sight.
    setSelectedItem(kept);
    layoutSubviews();

    // Running from the end, removeAt() does not shift the indices still to be visited.
    for (int i = tabsCount() - 1; i >= 0; --i) {
        VLTabBarItem *item = m_tabItems[i];
        if (item == kept)
            continue;
        if (item->view())
            item->view()->hide();
        m_tabItems.removeAt(i);
        if (m_delegate)
            m_delegate->tabbarDidRemoveTabItem(this, item);
        // Deferred, so the item stays valid for the delegate call above and for any of its own
        // handlers still on the stack.
        item->deleteLater();
    }
}

// Positions

int VLTabBar::indexOfItem(const VLTabBarItem *item) const
{
    return item ? int(m_tabItems.indexOf(const_cast<VLTabBarItem *>(item))) : -1;
}

VLTabBarItem *VLTabBar::itemAtIndex(int index) const
{
    return index >= 0 && index < tabsCount() ? m_tabItems[index] : nullptr;
}

void VLTabBar::scrollItemToVisibleRectAnimated(VLTabBarItem *item, bool animated)
{
    if (!item)
        return;
    m_tabsContainer->setContentOffsetAnimated(QPointF(contentOffsetXToShowItem(item), 0), animated);
}

// Returns the offset that brings a tab into sight, or the current one when it is already fully
// visible. Say the inset is 0, the offset 300, the visible width 700 and the scroll width 800. A
// tab within 300 to 1000 changes nothing; one starting at 100 gives 100, less kNeighbourShown
// unless it is the first; one ending at 1200 gives 400, plus kNeighbourShown unless it is the
// last. The extra distance lets part of the next tab show.
qreal VLTabBar::contentOffsetXToShowItem(const VLTabBarItem *item) const
{
    const qreal left = m_contentInset.left;
    const qreal current = m_tabsContainer ? m_tabsContainer->contentOffset().x() : 0;
    QRectF visible = maximumVisibleScrollRect();
    visible.moveLeft(m_tabsContainer ? current + (current > 0 ? left : 0) : 0);
    if (!item)
        return current;

    const QRectF frame = item->frame();
    // A tab starting before the inset is at the very beginning, so the strip scrolls fully back.
    if (frame.left() < left)
        return -left;
    if (frame.left() >= visible.left() && frame.right() <= visible.right())
        return current;
    const int p = indexOfItem(item);
    if (frame.left() < visible.left()) {
        const qreal t = std::trunc(frame.left());
        return p > 0 ? t - kNeighbourShown : t;
    }
    if (frame.right() > visible.right()) {
        const qreal t = std::trunc(std::max<qreal>(frame.right() - maximumScrollRect().width(), -left));
        return p == tabsCount() - 1 ? t : t + kNeighbourShown;
    }
    return current;
}

QRectF VLTabBar::maximumScrollRect() const
{
    return QRectF(0, 0, width() - kAddButtonSize, height());
}

// Narrower than maximumScrollRect() by the inset and the add button. This one decides whether a
// tab counts as in sight; the other decides how far to scroll.
QRectF VLTabBar::maximumVisibleScrollRect() const
{
    const qreal left = m_contentInset.left;
    return QRectF(left, 0, width() - kAddButtonSize - left - m_addTabButtonFrame.width(), height());
}

// Layout

void VLTabBar::layoutSubviews()
{
    m_tabsMaskView->setGeometry(rect());
    // The scroll view leaves room for the add button at the right.
    m_tabsContainer->setGeometry(QRect(
        m_tabsContainer->x(), m_tabsContainer->y(), int(width() - m_addTabButtonFrame.width()), height()));
    const qreal contentWidth = m_tabsContainer->contentSize().width();
    m_tabsContainer->setContentSize(QSizeF(contentWidth, height()));
    // The strip goes to its end first: content of 1200 in a width of 800 gives 400, and shorter
    // content gives minus the inset. The correction for the selected tab starts from this offset,
    // so a tab visible there causes no further scroll.
    const qreal x = std::max<qreal>(contentWidth - maximumScrollRect().width(), -m_contentInset.left);
    m_tabsContainer->setContentOffset(QPointF(x, m_contentInset.top));
    // The selected tab stays in sight (the restored tabs are laid out with the window's first
    // size, the tab selected at the last quit anywhere among them).
    if (m_selectedItem && m_tabItems.contains(m_selectedItem))
        m_tabsContainer->setContentOffset(
            QPointF(contentOffsetXToShowItem(m_selectedItem), m_contentInset.top));
    // Only the height follows the bar; a tab's left edge and width do not depend on the bar's
    // size.
    for (VLTabBarItem *item : std::as_const(m_tabItems)) {
        QRectF frame = item->frame();
        if (frame.height() != height()) {
            frame.setHeight(height());
            item->setFrame(frame);
        }
    }
    moveAddTabButtonAfter(contentWidth, 0);
}

void VLTabBar::setContentInset(const VLEdgeInsets &insets)
{
    m_contentInset = insets;
    // Only content that fits is moved to the new inset; a strip long enough to scroll keeps its
    // position. Truncation ignores differences below one pixel within the same whole number.
    if (std::trunc(m_tabsContainer->contentSize().width()) < std::trunc(maximumVisibleScrollRect().width()))
        m_tabsContainer->setContentOffset(QPointF(-insets.left, insets.top));
    // The top set here lasts, whereas the left edge holds only until moveAddTabButtonAfter() next
    // runs.
    m_addTabButtonFrame.moveTopLeft(
        QPointF(m_tabsContainer->x() + m_tabsContainer->width() - 15, insets.top + 6));
    m_addTabButton->setGeometry(m_addTabButtonFrame.toAlignedRect());
}

void VLTabBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutSubviews();
}

// Events

void VLTabBar::fireAddNewTabEventFrom(QObject *)
{
    UIUEStatisticsUtils::uiueStatisticsWith(
        tabEvent(QStringLiteral("ui"), QStringLiteral("browser"), QStringLiteral("new"), -1, false));
    qDebug("%d", tabsCount());
    // Counts the tab about to be requested as well: with 3 tabs open the value is 4.
    UIUEStatisticsUtils::uiueStatisticsWith(tabEvent(
        QStringLiteral("ue"), QStringLiteral("default"), QStringLiteral("max"), tabsCount() + 1, true));
    if (m_delegate)
        m_delegate->notifyToAddNewTabItemIntoTabBar(this);
}

// Changes nothing in the bar itself; the tab goes only when removeTabItem() is called.
void VLTabBar::fireRemoveTabEventFrom(VLTabBarItem *item)
{
    if (m_delegate && item && m_tabItems.contains(item))
        m_delegate->tabbarNotifyToRemoveTabItem(this, item);
}

// The point is in scroll content coordinates, like the tab frames, so the scroll offset needs no
// correction. A point outside every tab opens no menu.
void VLTabBar::handleLongpressEventFrom(const QPointF &contentPoint)
{
    // The selected tab lies on top of its neighbours, so it is tested first.
    VLTabBarItem *target = nullptr;
    if (m_selectedItem && m_tabItems.contains(m_selectedItem)
        && m_selectedItem->frame().contains(contentPoint))
        target = m_selectedItem;
    // Where two unselected tabs overlap, the one with the lower index is taken.
    for (int i = 0; !target && i < tabsCount(); ++i)
        if (m_tabItems[i]->frame().contains(contentPoint))
            target = m_tabItems[i];
    if (target && m_delegate)
        m_delegate->tabbarShowContextMenuForItem(this, target);
}

// Watches the mouse without consuming it, so the tabs' buttons still get their clicks; only the
// context menu event is stopped.
bool VLTabBar::eventFilter(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return QWidget::eventFilter(watched, event);
    QWidget *content = m_tabsContainer->contentView();
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Events arrive in the coordinates of whichever child was hit; mapping them to the
            // content makes them comparable with each other and with the tab frames.
            m_pressPoint = widget->mapTo(content, mouse->position().toPoint());
            m_longPressTimer->start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPointF point = widget->mapTo(content, mouse->position().toPoint());
        // The distance is horizontal plus vertical: 6 across and 5 down make 11, which is over 10
        // and turns the press into a drag.
        if (m_longPressTimer->isActive() && (point - m_pressPoint).manhattanLength() > kLongPressSlop)
            m_longPressTimer->stop();
        break;
    }
    case QEvent::MouseButtonRelease:
        m_longPressTimer->stop();
        break;
    case QEvent::ContextMenu: {
        // A right click is the desktop's long press.
        auto *menuEvent = static_cast<QContextMenuEvent *>(event);
        // Stopped so that a press still being held does not open the menu a second time.
        m_longPressTimer->stop();
        handleLongpressEventFrom(widget->mapTo(content, menuEvent->pos()));
        // Consumed here; otherwise the event would travel up to parents with the same filter and
        // ask for the menu again.
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Watches mouse and wheel events through a filter on the application and turns quick sideways
 * drags into a row sliding over the swipe view. eventFilter() judges press and release,
 * swipeDirection() chooses between hiding and revealing, and moveCellTo() runs the slides, each
 * naming the method that continues when it ends. m_flankCell holds the revealed row, and
 * m_animatingFlank bars new reveals and hides until the chain is through. The swipe view is lent
 * to the table's viewport while a row is open and comes back to the controller afterwards.
 */
#include "app/Base/FlankTableViewController.h"

#include "app/Base/VLRotationRules.h"
#include "platform/VLAnimation.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHideEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include <cstdlib>

namespace {
constexpr int kSwipeMinimumDistance = 30;
constexpr qint64 kSwipeMaximumMilliseconds = 800;
} // namespace

FlankTableViewController::FlankTableViewController(QWidget *parent)
    : QWidget(parent)
{ }

FlankTableViewController::~FlankTableViewController()
{
    m_tearingDown = true;
    if (m_filterInstalled)
        qApp->removeEventFilter(this);
}

void FlankTableViewController::viewDidLoad()
{
    m_animatingFlank = false;
    setupGestureRecognizers();
}

void FlankTableViewController::setupGestureRecognizers()
{
    // The flag keeps a repeated viewDidLoad() from installing the filter again and tells the
    // destructor whether there is one to remove.
    if (!gestureRecognizersSupported() || m_filterInstalled)
        return;
    // Rows are widgets of their own, so the swipe is watched wherever it lands in the table.
    qApp->installEventFilter(this);
    m_filterInstalled = true;
}

QAbstractItemView *FlankTableViewController::tableView() const
{
    return m_tableView;
}

void FlankTableViewController::setTableView(QAbstractItemView *tableView)
{
    if (m_tableView == tableView)
        return;
    if (m_tableView)
        disconnect(m_tableView, nullptr, this, nullptr);
    m_tableView = tableView;
    if (!tableView)
        return;
    connect(tableView, &QAbstractItemView::clicked, this,
        [this](const QModelIndex &index) { tableViewWillSelectRowAtIndexPath(m_tableView, index); });
    // actionTriggered comes from the user working the bar, not from setValue(), so scrolling by
    // program leaves a revealed row open.
    for (QScrollBar *bar : { tableView->verticalScrollBar(), tableView->horizontalScrollBar() })
        connect(bar, &QAbstractSlider::actionTriggered, this, [this] { scrollViewWillBeginDragging(); });
}

void FlankTableViewController::setFlankView(QWidget *flankView)
{
    if (m_flankView == flankView)
        return;
    m_flankView = flankView;
    // A view without a parent is adopted and hidden until a reveal; one that already has a parent
    // stays where it is.
    if (flankView && !flankView->parentWidget()) {
        flankView->setParent(this);
        flankView->hide();
    }
}

QWidget *FlankTableViewController::cellAt(const QPoint &viewportPoint) const
{
    if (!m_tableView)
        return nullptr;
    const QModelIndex index = m_tableView->indexAt(viewportPoint);
    if (!index.isValid())
        return nullptr;
    if (QWidget *cell = m_tableView->indexWidget(index))
        return cell;
    // A row's widget may be set on its first column alone, so a swipe over another column falls
    // back to column 0.
    return m_tableView->indexWidget(index.siblingAtColumn(0));
}

bool FlankTableViewController::isInTable(QWidget *widget) const
{
    QWidget *viewport = m_tableView ? m_tableView->viewport() : nullptr;
    // Scroll bars and headers lie outside the viewport, so a press on them never starts a swipe.
    return viewport && widget && (widget == viewport || viewport->isAncestorOf(widget));
}

void FlankTableViewController::swipeDirection(const QPoint &viewportPoint, unsigned direction)
{
    QWidget *cell = cellAt(viewportPoint);
    if (isSynFav() || isFav() == 2)
        return;
    // A row away from x 0 is the open one, and a swipe on it closes it. With row A open at 130 and
    // a swipe on B at 0, A is put back without animation and B is then revealed. During an
    // animation the hide is dropped and the flag stops the reveal.
    if (cell && cell->x() != 0) {
        removeFlankView(true);
        return;
    }
    removeFlankView(false);
    if (cell && cell != m_flankCell && !m_animatingFlank)
        addSwipeViewToDirection(cell, direction);
}

void FlankTableViewController::addSwipeViewToDirection(QWidget *cell, unsigned direction)
{
    if (!cell || !m_tableView)
        return;
    tableInEdit();
    tableInEdit(cell);
    if (m_flankView) {
        // Index widgets are children of the viewport, and stackUnder() works among siblings only,
        // so the swipe view has to move there first.
        m_flankView->setParent(m_tableView->viewport());
        m_flankView->setGeometry(0, cell->y(), cell->width(), cell->height());
        m_flankView->stackUnder(cell);
        m_flankView->show();
    }
    m_flankCell = cell;
    m_flankDirection = direction;
    m_animatingFlank = true;
    // A row that goes while it moves would leave the animation unfinished for ever.
    connect(cell, &QObject::destroyed, this, [this] {
        if (m_tearingDown)
            return;
        m_animatingFlank = false;
        // QPointers are cleared before destroyed() is emitted, so a null m_flankCell means that
        // the open row itself has gone. The swipe view then returns to the controller.
        if (m_flankView && !m_flankCell) {
            m_flankView->hide();
            m_flankView->setParent(this);
        }
    });
    moveCellTo(direction == DirectionRight ? kRevealOffset : -kRevealOffset, kStepSeconds,
        &FlankTableViewController::animationDidStopAddingSwipeView);
}

void FlankTableViewController::moveCellTo(int x, double seconds, void (FlankTableViewController::*next)())
{
    // A missing row runs the next step at once, so the chain still reaches its end and lowers the
    // animating flag.
    QWidget *cell = m_flankCell;
    if (!cell) {
        (this->*next)();
        return;
    }
    QRect frame = cell->geometry();
    frame.moveLeft(x);
    // The animation may outlast the controller, so its callback holds a guarded pointer instead of
    // a bare this.
    QPointer<FlankTableViewController> self(this);
    VLAnimation::animateGeometry(cell, frame, seconds, [self, next](bool) {
        if (self && !self->m_tearingDown)
            (self.data()->*next)();
    });
}

void FlankTableViewController::animationDidStopAddingSwipeView()
{
    m_animatingFlank = false;
}

void FlankTableViewController::removeFlankView(bool animated)
{
    if (!m_flankCell || m_animatingFlank)
        return;
    if (!animated) {
        if (m_flankView) {
            m_flankView->hide();
            m_flankView->setParent(this);
        }
        // Each reveal connects to the row's destroyed() anew; without this the handlers would pile
        // up on a row opened repeatedly.
        disconnect(m_flankCell, &QObject::destroyed, this, nullptr);
        QRect frame = m_flankCell->geometry();
        frame.moveLeft(0);
        VLAnimation::animateGeometry(m_flankCell, frame, 0);
        m_flankCell = nullptr;
        return;
    }
    // The flag stays up through all three steps, 0.6 s in total: 130, 5, 10, 0 for DirectionRight
    // and -130, -5, -10, 0 for DirectionLeft.
    m_animatingFlank = true;
    const int side = m_flankDirection == DirectionRight ? 1 : -1;
    moveCellTo(5 * side, kStepSeconds, &FlankTableViewController::animationDidStopOne);
}

void FlankTableViewController::animationDidStopOne()
{
    const int side = m_flankDirection == DirectionRight ? 1 : -1;
    moveCellTo(10 * side, kStepSeconds, &FlankTableViewController::animationDidStopTwo);
}

void FlankTableViewController::animationDidStopTwo()
{
    moveCellTo(0, kStepSeconds, &FlankTableViewController::animationDidStopThree);
}

void FlankTableViewController::animationDidStopThree()
{
    QWidget *cell = m_flankCell;
    // The hooks run while the animating flag is still up, so a hide or swipe started from them is
    // dropped. The cell passed on is null if the row has gone, and overrides must allow for that.
    tableOutEdit();
    tableOutEdit(cell);
    m_animatingFlank = false;
    if (cell)
        disconnect(cell, &QObject::destroyed, this, nullptr);
    m_flankCell = nullptr;
    if (m_flankView) {
        m_flankView->hide();
        m_flankView->setParent(this);
    }
}

QModelIndex FlankTableViewController::tableViewWillSelectRowAtIndexPath(
    QAbstractItemView *, const QModelIndex &index)
{
    removeFlankView(true);
    return index;
}

void FlankTableViewController::scrollViewWillBeginDragging()
{
    removeFlankView(true);
}

bool FlankTableViewController::scrollViewShouldScrollToTop()
{
    removeFlankView(false);
    return true;
}

int FlankTableViewController::supportedInterfaceOrientations() const
{
    return VLInterfaceOrientationMaskAll;
}

bool FlankTableViewController::shouldAutorotateToInterfaceOrientation(
    VLInterfaceOrientation orientation) const
{
    return VLRotationRules::shouldAutorotateToInterfaceOrientation(orientation, false, canAutorotate());
}

void FlankTableViewController::viewWillDisappear(bool)
{
    VLRotationRules::postAutorotateNotification(this);
}

void FlankTableViewController::hideEvent(QHideEvent *event)
{
    // Spontaneous hides come from the window system, such as minimising, and do not count as
    // leaving the screen.
    if (!event->spontaneous())
        viewWillDisappear(false);
    QWidget::hideEvent(event);
}

bool FlankTableViewController::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease && type != QEvent::Wheel)
        return QWidget::eventFilter(watched, event);
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!isInTable(widget))
        return QWidget::eventFilter(watched, event);
    if (type == QEvent::Wheel) {
        scrollViewWillBeginDragging();
        return false;
    }
    auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // A row is a widget with its own coordinates and may be moving, so press and release are
    // compared in the viewport's. mapTo() needs an ancestor, which isInTable() has established.
    const QPoint point = widget->mapTo(m_tableView->viewport(), mouse->position().toPoint());
    if (type == QEvent::MouseButtonPress) {
        m_tracking = true;
        m_pressPoint = point;
        // The events' own times: how quick the finger was, whenever the main thread got to them.
        m_pressTime = qint64(mouse->timestamp());
        // The table chooses a row as the button goes down; a swipe gives that choice back.
        m_currentAtPress = m_tableView->currentIndex();
        m_selectionAtPress
            = m_tableView->selectionModel() ? m_tableView->selectionModel()->selection() : QItemSelection();
        return false;
    }
    if (!m_tracking)
        return false;
    // Cleared at the first release, so one that is passed on to a parent widget is not judged
    // twice.
    m_tracking = false;
    const QPoint moved = point - m_pressPoint;
    // Moving by (-45, 20) in 300 ms is a swipe to the left; (40, 45) is not, being more down than
    // sideways. Exactly 30 points and exactly 800 ms still count.
    const bool swipe = std::abs(moved.x()) >= kSwipeMinimumDistance
        && std::abs(moved.x()) > std::abs(moved.y())
        && qint64(mouse->timestamp()) - m_pressTime <= kSwipeMaximumMilliseconds;
    if (!swipe)
        return false;
    if (QItemSelectionModel *selection = m_tableView->selectionModel()) {
        selection->select(m_selectionAtPress, QItemSelectionModel::ClearAndSelect);
        // NoUpdate moves the current index without touching the selection restored just before.
        selection->setCurrentIndex(m_currentAtPress, QItemSelectionModel::NoUpdate);
    }
    swipeDirection(point, moved.x() > 0 ? DirectionRight : DirectionLeft);
    return true; // the swipe is not a click on the row
}

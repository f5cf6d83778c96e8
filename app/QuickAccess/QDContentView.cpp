/*
 * Shows the quick-access records as tiles on pages that slide sideways, with the history view as
 * page 0 and an empty tile for adding after the last record. Notices add, delete or refresh tiles,
 * and layoutTiles() then works out each place from the tile's tag, so tags and the order of
 * m_tiles must be changed together. While the grid is visible, an application-wide event filter
 * turns horizontal drags into page turns. Tile callbacks drive swapping and the editor. Edit mode
 * bars page 0, and an open editor stops paging by drag or wheel.
 */
#include "app/QuickAccess/QDContentView.h"

#include "app/QuickAccess/QDHistoryView.h"
#include "app/QuickAccess/QDItemEditViewController.h"
#include "core/Account/VLAccountManager.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "platform/VLAnimation.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPopover.h"
#include "platform/VLStringFormat.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// A slot is a tile of 200 by 172 plus the gap to the next one: 8 across and 6 down.
constexpr int kSlotWidth = 208;
constexpr int kSlotHeight = 178;
constexpr int kTop = 70;
// The least room left and right of the columns, and between the last row and the page marks.
constexpr int kMinimumSideMargin = 24;
constexpr int kMarksHeight = 30;
// Measured from the middle of the dragged tile's upper 200 by 150 to another tile's home point.
constexpr double kSwapDistance = 80.0;
// Tiles glide to their slots in these times (seconds): after an add or a delete, after a swap.
constexpr double kShiftSeconds = 0.4;
constexpr double kSwapSeconds = 0.2;
constexpr double kCursorSeconds = 0.2;
constexpr int kPageSlideMs = 300;
// A drag's speed is taken over its last moves within this time (ms).
constexpr quint64 kVelocityWindowMs = 100;
constexpr int kPopoverArrows = VLPopover::ArrowDown | VLPopover::ArrowLeft | VLPopover::ArrowRight;

// The dark cover under the open editor: a press on it closes the editor.
class EditCover : public QWidget {
public:
    explicit EditCover(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("editCover"));
    }
    std::function<void()> pressed;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 102)); // black at 0.4
    }
    void mousePressEvent(QMouseEvent *) override
    {
        // The press is not handed to the base class, which would ignore it and let it travel on to
        // the grid.
        if (pressed)
            pressed();
    }
};

QDItemInfo recordIn(const VLNotification &note)
{
    // A notice without the record gives a default one; addItemView() drops it if its address is
    // blank.
    return note.userInfo.value(VLItemInfoKey).value<QDItemInfo>();
}

} // namespace

namespace {

// Kept for the whole run: home pages only borrow it.
QPointer<QDContentView> &sharedGrid()
{
    // A parent may delete the grid. The guarded pointer then turns null, and instance() makes a
    // new one.
    static QPointer<QDContentView> grid;
    return grid;
}

} // namespace

QDContentView *QDContentView::instance()
{
    if (!sharedGrid())
        sharedGrid() = new QDContentView;
    return sharedGrid();
}

// Gives null when there is no grid, where instance() would create one.
QDContentView *QDContentView::existing()
{
    return sharedGrid();
}

void QDContentView::releaseShared()
{
    QPointer<QDContentView> &grid = sharedGrid();
    // A grid inside a page belongs to that parent and is left for it to delete; the shared pointer
    // forgets it either way.
    if (grid && !grid->parentWidget())
        delete grid.data();
    grid = nullptr;
}

QDContentView::PageGrid QDContentView::pageGridFor(const QSize &pageSize)
{
    const bool landscape = pageSize.width() > pageSize.height();
    // The last column needs no gap after it, hence the + 8, and the + 6 for rows likewise. A page
    // of 768 by 922 gives 728 / 208 = 3 columns and 828 / 178 = 4 rows. The lower limit of 1 keeps
    // later divisions by the column count valid on a tiny page.
    const int columns = (pageSize.width() - 2 * kMinimumSideMargin + 8) / kSlotWidth;
    const int rows = (pageSize.height() - kMarksHeight - kTop + 6) / kSlotHeight;
    return PageGrid { std::clamp(columns, 1, landscape ? 4 : 3), std::clamp(rows, 1, landscape ? 3 : 4) };
}

QRect QDContentView::itemFrame(int tag, int pageWidth, int columns, int perPage)
{
    const int slot = tag - kFirstTag;
    const int page = slot / perPage;
    const int place = slot % perPage;
    // The columns are centred: on a page 768 wide, three take 616 and leave a margin of 76. With
    // 12 tiles to a page, slot 13 is place 1 of tile page 1, so x = 208 + 76 + 2 * 768 = 1820 and
    // y = 70. The extra page width skips the history page.
    const int margin = (pageWidth - (columns * kSlotWidth - 8)) / 2;
    return QRect((place % columns) * kSlotWidth + margin + (page + 1) * pageWidth,
        (place / columns) * kSlotHeight + kTop, 200, 172);
}

QRect QDContentView::slotFrame(int tag) const
{
    const PageGrid grid = pageGrid();
    return itemFrame(tag, width(), grid.columns, grid.perPage());
}

int QDContentView::pageForOffset(double offset, double width)
{
    // Rounds to the nearest page: with a width of 768, offset 1100 gives page 1 and 1200 gives
    // page 2. Exactly halfway goes to the later page.
    return int(std::floor((offset - width / 2) / width)) + 1;
}

int QDContentView::pageAfterSwipe(
    double startOffset, double distance, double velocity, double width, int pageCount)
{
    if (width <= 0 || pageCount <= 0)
        return 0;
    // A positive distance or velocity means a drag to the right, towards lower pages. From offset
    // 768, a distance of -200 gives 968: a slow release falls back to page 1, while a fast one to
    // the left rounds up to page 2.
    const double offset = std::clamp(startOffset - distance, 0.0, (pageCount - 1) * width);
    int page;
    if (velocity <= -kFlingVelocity)
        page = int(std::ceil(offset / width));
    else if (velocity >= kFlingVelocity)
        page = int(std::floor(offset / width));
    else
        page = pageForOffset(offset, width);
    return std::clamp(page, 0, pageCount - 1);
}

QDContentView::QDContentView()
{
    setObjectName(QStringLiteral("quickAccessGrid"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(236, 239, 243));
    setPalette(palette);
    m_content = new QWidget(this);
    m_history = new QDHistoryView(m_content);
    m_doneButton = new QPushButton(VLLocalizedString(QStringLiteral("done")), this);
    m_doneButton->setObjectName(QStringLiteral("doneButton"));
    m_doneButton->hide();
    connect(m_doneButton, &QPushButton::clicked, this, &QDContentView::finishEdit);
    // Each animation step goes through setContentOffset(), so the fading of the history page
    // follows the slide.
    m_pageAnimation = new QPropertyAnimation(this, "contentOffset", this);
    m_pageAnimation->setDuration(kPageSlideMs);
    m_pageAnimation->setEasingCurve(QEasingCurve::OutCubic);
    // Gives the first reload() a real page size to lay out for, before any parent has sized the
    // grid.
    resize(768, 922);

    auto &center = VLNotificationCenter::defaultCenter();
    // An address that no tile shows is treated as a new record and gets a tile.
    center.addObserver(this, VLQDIconsUpdateNotification, [this](const VLNotification &note) {
        const QDItemInfo record = recordIn(note);
        for (QDItemView *tile : std::as_const(m_tiles)) {
            if (tile->itemInfo().url() == record.url()) {
                tile->refreshIcon();
                return;
            }
        }
        addItemView(record);
    });
    center.addObserver(
        this, VLFinishAddNotification, [this](const VLNotification &note) { addItemView(recordIn(note)); });
    center.addObserver(this, VLFinishDeleteNotification,
        [this](const VLNotification &note) { deleteItemView(recordIn(note)); });
    center.addObserver(this, VLRefreshQDHistoryPageNotification,
        [this](const VLNotification &) { m_history->refreshHistory(); });
    center.addObserver(this, VLAccountChangedNotification, [this](const VLNotification &) {
        QDConfigManager::sharedInstance()->accountDidChange();
        // Edit mode ends before the previous tiles are deleted and the table is queried again.
        finishEdit();
        reload();
    });
    reload();
}

QDContentView::~QDContentView()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    // The popover would tell of its closing while the grid's children go.
    dismissEditPopoverController();
}

QList<QDItemView *> QDContentView::tiles() const
{
    return m_tiles;
}

void QDContentView::reload()
{
    qDeleteAll(m_tiles);
    m_tiles.clear();
    const QList<QDItemInfo> records = QDDataBaseUtils::queryFromQDTable();
    m_total = int(records.size());
    // The loop runs one past the records: five records make six tiles, the last one empty. An
    // empty table still gives that one tile.
    for (int i = 0; i <= m_total; ++i) {
        auto *tile = new QDItemView(m_content);
        tile->setDelegate(this);
        tile->setItemViewInfo(i < m_total ? records.at(i) : QDItemInfo());
        tile->setTag(kFirstTag + i);
        tile->refreshDB();
        tile->show();
        m_tiles.append(tile);
    }
    m_history->refreshHistory();
    layoutTiles();
}

void QDContentView::layoutTiles(double seconds)
{
    // Everything below follows from the tags, the size and the current page, so this can be called
    // after any change to them. With 0 seconds the tiles take their places at once.
    const int pages = pageCount();
    m_content->resize(width() * pages, height());
    m_history->setGeometry(0, 0, width(), height() - 30);
    for (QDItemView *tile : std::as_const(m_tiles)) {
        const QRect frame = slotFrame(tile->tag());
        // The home point is the middle of the tile's upper 200 by 150, the same point
        // itemViewTouchMoved() measures from.
        tile->setHome(frame.topLeft() + QPoint(100, 75));
        tile->showDeleteButton(badgesShown());
        if (tile == m_dragged && seconds > 0)
            continue; // stays under the pointer; the drop sends it home
        // A tile already shown glides from where it is; anything else stops and takes its slot.
        const bool glide = seconds > 0 && tile->isVisible() && tile->geometry() != frame;
        VLAnimation::animateGeometry(tile, frame, glide ? seconds : 0);
    }
    // Tab goes through the tiles in the order of their slots, whatever order they were made in.
    QList<QDItemView *> bySlot = m_tiles;
    std::sort(bySlot.begin(), bySlot.end(), [](QDItemView *a, QDItemView *b) { return a->tag() < b->tag(); });
    for (int i = 1; i < bySlot.size(); ++i)
        QWidget::setTabOrder(bySlot.at(i - 1), bySlot.at(i));
    // Fewer tiles or a larger page can leave fewer pages; without this the view would stay
    // scrolled past the last one. It must come before the indicator is rebuilt, which places its
    // cursor by this number.
    if (m_curPageTag > pages - 1)
        m_curPageTag = pages - 1;
    m_doneButton->setGeometry((width() - 229) / 2, 15, 229, 43);
    rebuildIndicator();
    placeContent(false);
    // The slot may have moved, so the cover, the tile copy and the popover's anchor follow it.
    if (m_editPopover) {
        createOrChangeEditPopoverControllerBackground();
        if (m_curItemView)
            m_editPopover->presentFromRect(slotOnScreen(m_curItemView), this, kPopoverArrows);
    }
}

void QDContentView::placeContent(bool animated)
{
    const int target = m_curPageTag * width();
    updateIndicator(animated);
    // A slide still running would overwrite the offset set below. A new slide starts from wherever
    // the pages are now, so an interrupted one goes on without a jump.
    m_pageAnimation->stop();
    if (!animated || !isVisible() || contentOffset() == target) {
        setContentOffset(target);
        return;
    }
    m_pageAnimation->setStartValue(contentOffset());
    m_pageAnimation->setEndValue(target);
    m_pageAnimation->start();
}

int QDContentView::contentOffset() const
{
    return -m_content->x();
}

// At a width of 768, offset 192 gives the history an opacity of 0.75. From one full width on, the
// opacity is left as it is.
void QDContentView::setContentOffset(int offset)
{
    m_content->move(-offset, 0);
    // The history page fades as the first tile page comes in.
    if (!m_editMode && offset < width() && width() > 0)
        setHistoryAlpha(1.0 - double(offset) / width());
}

void QDContentView::setHistoryAlpha(qreal alpha)
{
    if (alpha >= 1) {
        // At full opacity the effect is removed, not set to 1, so the history is painted directly
        // again. Below that, one effect is made and reused for the following steps.
        if (m_history->graphicsEffect())
            m_history->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_history->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(m_history);
        m_history->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max<qreal>(alpha, 0));
}

void QDContentView::updateIndicator(bool animated)
{
    if (!m_indicator)
        return;
    const auto marks = m_indicator->findChildren<QToolButton *>();
    // A click toggles a checkable button by itself, so clicking the current page's mark would
    // uncheck it; setting each mark here puts that right.
    for (QToolButton *mark : marks)
        mark->setChecked(mark->property("page").toInt() == m_curPageTag);
    VLAnimation::animateGeometry(
        m_cursor, QRect(34 * m_curPageTag + 7, 14, 20, 5), animated && isVisible() ? kCursorSeconds : 0);
}

void QDContentView::rebuildIndicator()
{
    delete m_indicator;
    const int pages = pageCount();
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("pageMarks"));
    // Each page takes 34: a mark 20 wide with 7 on either side. Three pages take 102, which starts
    // at x = 333 on a grid 768 wide.
    m_indicator->setGeometry((width() - pages * 34) / 2, height() - 29, pages * 34, 19);
    for (int page = 0; page < pages; ++page) {
        auto *mark = new QToolButton(m_indicator);
        mark->setCheckable(true);
        mark->setProperty("page", page);
        mark->setGeometry(34 * page + 7, 0, 20, 11);
        mark->setText(page == 0 ? QStringLiteral("◷") : QString());
        mark->setToolTip(VLStringWithFormat(
            VLLocalizedString(QStringLiteral("quick_access_page_mark")), { QString::number(page + 1) }));
        mark->setAccessibleName(mark->toolTip());
        mark->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: rgb(190,196,204); border-radius: 5px; "
                           "font-size: 9px; } QToolButton:checked { background: rgb(66,139,202); }"));
        connect(mark, &QToolButton::clicked, this, [this, page] { setCurrentPage(page); });
    }
    m_cursor = new QWidget(m_indicator);
    m_cursor->setObjectName(QStringLiteral("pageCursor"));
    m_cursor->setAttribute(Qt::WA_StyledBackground);
    m_cursor->setStyleSheet(QStringLiteral("background: rgb(66,139,202); border-radius: 2px;"));
    m_cursor->setGeometry(34 * m_curPageTag + 7, 14, 20, 5);
    // A child added to a parent that is already visible stays hidden until it is shown.
    m_indicator->show();
}

void QDContentView::setCurrentPage(int page)
{
    // Edit mode keeps the history page out of reach.
    const int first = m_editMode ? 1 : 0;
    // Requests past either end stop at the nearest allowed page, so callers can pass the current
    // page plus or minus 1 unchecked. In edit mode this needs at least two pages, as std::clamp
    // requires its lower limit not to exceed the upper one.
    m_curPageTag = std::clamp(page, first, pageCount() - 1);
    placeContent(true);
    // The delegate is told also when the page stays the same.
    if (m_delegate)
        m_delegate->recordCurPageInfo(m_curPageTag);
}

void QDContentView::revertToLastStatus(int page)
{
    // Edit mode ends first, as the page to return to may be page 0. A page number past the end
    // leaves the current page, and the delegate's recordCurPageInfo() is not called here.
    finishEdit();
    if (page < pageCount())
        m_curPageTag = page;
    m_history->refreshHistory();
    placeContent(false);
}

void QDContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The columns and rows depend on the size, so tiles may change pages; they take their places
    // without gliding.
    layoutTiles();
}

void QDContentView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Presses go to the tiles and other child widgets, so the grid can see them all only through
    // the application. hideEvent() takes the filter off again.
    qApp->installEventFilter(this);
}

void QDContentView::hideEvent(QHideEvent *event)
{
    qApp->removeEventFilter(this);
    // The release will not be seen once the filter is gone, so a drag under way is forgotten here.
    m_pan = Pan();
    QWidget::hideEvent(event);
}

void QDContentView::wheelEvent(QWheelEvent *event)
{
    // Accepted even when no page turns, so that the widgets around the grid do not scroll.
    event->accept();
    if (m_editPopover || m_pan.panning)
        return;
    const QPoint delta = event->angleDelta();
    // The stronger axis decides, and one event turns one page whatever its size: a delta of (0,
    // -120) goes to the next page.
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (step != 0)
        setCurrentPage(m_curPageTag + (step < 0 ? 1 : -1));
}

bool QDContentView::isOnPages(const QWidget *widget) const
{
    // The done button, the page marks and the editor's cover are children of the grid itself, so
    // presses on them do not start a drag.
    return widget == m_content || m_content->isAncestorOf(widget);
}

bool QDContentView::eventFilter(QObject *watched, QEvent *event)
{
    // The release sent by panBegins() must pass through, or it would be taken for the end of the
    // drag. Qt also sends mouse events to window objects, which are not widgets; those are skipped
    // so an event is not handled twice.
    if (m_cancellingPress || !watched->isWidgetType())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *widget = static_cast<QWidget *>(watched);
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton && isOnPages(widget))
            panPressed(widget, mouse);
        // The press still goes to its widget, since it may become a click or a long press; events
        // are held back only once a drag has begun.
        return false;
    }
    case QEvent::MouseMove:
        return m_pan.tracking && panMoved(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        return m_pan.tracking && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
            && panReleased(static_cast<QMouseEvent *>(event));
    default:
        return false;
    }
}

void QDContentView::panPressed(QWidget *receiver, const QMouseEvent *event)
{
    // A press no child takes reaches the parents too: it is one press.
    if (m_pan.tracking && m_pan.pressTime == event->timestamp() && m_pan.pressPos == event->globalPosition())
        return;
    m_pan = Pan();
    if (m_editPopover || m_dragged)
        return;
    m_pan.tracking = true;
    m_pan.receiver = receiver;
    m_pan.pressPos = event->globalPosition();
    m_pan.pressTime = event->timestamp();
    // The press itself is the first sample, so a swipe with a single move still has a speed.
    m_pan.samples.append({ m_pan.pressTime, m_pan.pressPos.x() });
}

bool QDContentView::panMoved(const QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || m_dragged) {
        m_pan = Pan(); // a tile's long press took the press over
        return false;
    }
    const QPointF global = event->globalPosition();
    if (!m_pan.panning && !panBegins(event))
        return false;
    m_pan.samples.append({ event->timestamp(), global.x() });
    // Samples older than 100 ms go, but at least the newest one stays.
    while (m_pan.samples.size() > 1 && m_pan.samples.first().first + kVelocityWindowMs < event->timestamp())
        m_pan.samples.removeFirst();
    panTo(global.x());
    return true;
}

bool QDContentView::panBegins(const QMouseEvent *event)
{
    const QPointF moved = event->globalPosition() - m_pan.pressPos;
    // With a drag distance of 10, a move of (4, 12) gives the press up, (4, 4) leaves it undecided
    // and (12, 4) or (12, 12) starts a page turn.
    const double slop = QApplication::startDragDistance();
    if (std::abs(moved.y()) >= slop && std::abs(moved.y()) > std::abs(moved.x())) {
        m_pan = Pan(); // up or down: not a page turn
        return false;
    }
    if (std::abs(moved.x()) < slop)
        return false;
    // The pages take the press over: whatever it went to forgets it without a click.
    m_pan.panning = true;
    m_pageAnimation->stop();
    // Read after the slide is stopped, so the pages are caught where they are and move on from
    // there.
    m_pan.startOffset = contentOffset();
    if (m_pan.receiver) {
        // A button clicks only when the release falls inside it, so a point far outside lets go of
        // it without a click.
        const QPointF away(-100000, -100000);
        QMouseEvent release(
            QEvent::MouseButtonRelease, away, away, Qt::LeftButton, Qt::NoButton, event->modifiers());
        m_cancellingPress = true;
        QApplication::sendEvent(m_pan.receiver, &release);
        m_cancellingPress = false;
    }
    return true;
}

void QDContentView::panTo(double globalX)
{
    // From offset 768, moving the pointer 100 to the left gives 868. The clamp stops the pages at
    // the first and last one.
    int offset = int(std::lround(m_pan.startOffset - (globalX - m_pan.pressPos.x())));
    offset = std::clamp(offset, 0, (pageCount() - 1) * width());
    // In edit mode a drag that tried to reach the history page stays on page 1 to its end.
    if (m_editMode && (m_pan.pinned || offset < width())) {
        m_pan.pinned = true;
        offset = width();
    }
    setContentOffset(offset);
}

bool QDContentView::panReleased(const QMouseEvent *event)
{
    // The moves may have been merged into the release.
    if (m_dragged || (!m_pan.panning && !panBegins(event))) {
        m_pan = Pan();
        return false;
    }
    const quint64 now = event->timestamp();
    const double x = event->globalPosition().x();
    // Brings the pages to the release point first, as the last stretch may have had no move event
    // of its own.
    panTo(x);
    // The drag's data is still needed below, while m_pan has to be reset before the page changes.
    const Pan pan = m_pan;
    m_pan = Pan();
    // The speed over the last moves; moves merged into one instant count as fast.
    double velocity = 0;
    // The oldest sample within the last 100 ms is used: x = 500 taken 80 ms ago and a release at
    // 420 give -1000 per second. A pointer held still for longer has no such sample, so the speed
    // stays 0 and the nearest page wins.
    for (const auto &sample : pan.samples) {
        if (sample.first + kVelocityWindowMs >= now) {
            velocity = (x - sample.second) * 1000.0 / double(std::max<quint64>(now - sample.first, 1));
            break;
        }
    }
    const int page
        = pageAfterSwipe(pan.startOffset, pan.startOffset - contentOffset(), velocity, width(), pageCount());
    setCurrentPage(page);
    return true;
}

void QDContentView::startEdit()
{
    // A repeated call does nothing, so the delegate hears showGestrue(false) once for each time
    // edit mode begins.
    if (m_editMode)
        return;
    m_editMode = true;
    m_doneButton->show();
    m_doneButton->raise();
    for (QDItemView *tile : std::as_const(m_tiles))
        tile->showDeleteButton(true);
    if (m_curPageTag == 0)
        setCurrentPage(1);
    if (m_delegate)
        m_delegate->showGestrue(false);
}

void QDContentView::finishEdit()
{
    if (!m_editMode)
        return;
    m_editMode = false;
    m_doneButton->hide();
    for (QDItemView *tile : std::as_const(m_tiles))
        tile->showDeleteButton(false);
    if (m_delegate)
        m_delegate->showGestrue(true);
}

void QDContentView::itemViewWillEdit(QDItemView *item)
{
    // Outside edit mode a tile with an address is opened by whoever observes the notice; in edit
    // mode, or without an address, the editor opens instead.
    if (item->hasAddress() && !m_editMode) {
        VLNotificationCenter::defaultCenter().post(
            VLOpenQDURLNotification, {}, { { QStringLiteral("qd_url"), item->itemInfo().url() } });
        return;
    }
    showEditPopoverController(item);
}

// The empty tile always opens the editor for adding, also in edit mode: it has no row to rewrite.
void QDContentView::showEditPopoverController(QDItemView *item)
{
    dismissEditPopoverController();
    m_curItemView = item;
    // The tile worked on holds the window's keyboard: the editor gives it back there, not to the
    // address field that may have had it before the click.
    item->setFocus(Qt::OtherFocusReason);
    auto *editor = new QDItemEditViewController(item, m_editMode && item->hasAddress());
    editor->setDelegate(this);
    m_editPopover = new VLPopover(editor, this);
    m_editPopover->setTakesFocus(true);
    // Over the page only, clear of the tab strip and the bars; as tall as the page allows.
    m_editPopover->setKeepWithin(this);
    // A grid 922 high gives the limit of 500, and one 400 high gives 384.
    m_editPopover->setPopoverContentSize(QSize(320, std::clamp(height() - 16, 240, 500)));
    // When the popover closes by itself, the cover and the tile copy are removed through the same
    // method.
    connect(m_editPopover, &VLPopover::dismissed, this, &QDContentView::dismissEditPopoverController);
    createOrChangeEditPopoverControllerBackground();
    m_editPopover->presentFromRect(slotOnScreen(item), this, kPopoverArrows);
    // The keyboard starts in the title, where the form begins.
    editor->titleTf()->setFocus(Qt::OtherFocusReason);
}

QRect QDContentView::slotOnScreen(const QDItemView *tile) const
{
    const QRect frame = slotFrame(tile->tag());
    // Uses the slot and not the tile's geometry, as the tile may still be gliding. Taking off the
    // current page's offset turns content coordinates into the grid's: x = 1820 on page 2 of width
    // 768 becomes 284.
    return QRect(frame.topLeft() - QPoint(m_curPageTag * width(), 0), QSize(200, 150));
}

void QDContentView::createOrChangeEditPopoverControllerBackground()
{
    // Made once for each opening; calls from layoutTiles() while the editor is open only move and
    // refresh it. The copy is needed because the real tile lies under the cover.
    if (!m_cover) {
        auto *cover = new EditCover(this);
        cover->pressed = [this] { dismissEditPopoverController(); };
        m_cover = cover;
        m_coverTile = new QDItemView(this);
        m_coverTile->setObjectName(QStringLiteral("editTileCopy"));
        m_coverTile->setAttribute(Qt::WA_TransparentForMouseEvents); // a press there is outside
        for (QDItemView *tile : std::as_const(m_tiles))
            tile->showDeleteButton(false);
    }
    m_cover->setGeometry(rect());
    m_cover->show();
    m_cover->raise();
    if (m_curItemView) {
        m_coverTile->setItemViewInfo(m_curItemView->itemInfo());
        m_coverTile->setGeometry(QRect(slotOnScreen(m_curItemView).topLeft(), m_curItemView->size()));
    }
    // Raised after the cover, so the copy is seen undimmed above it.
    m_coverTile->show();
    m_coverTile->raise();
}

void QDContentView::destoryEditPopoverControllerBackground()
{
    if (!m_cover)
        return;
    // The cover may be handling the press that closes the editor.
    for (QWidget *view : { m_cover, static_cast<QWidget *>(m_coverTile) }) {
        view->hide();
        view->deleteLater();
    }
    m_cover = nullptr;
    m_coverTile = nullptr;
    // The badges were hidden when the cover was made; they come back only if edit mode is still
    // on.
    for (QDItemView *tile : std::as_const(m_tiles))
        tile->showDeleteButton(m_editMode);
}

VLPopover *QDContentView::editPopover() const
{
    return m_editPopover;
}

QDItemEditViewController *QDContentView::editor() const
{
    return m_editPopover ? qobject_cast<QDItemEditViewController *>(m_editPopover->contentWidget()) : nullptr;
}

void QDContentView::editViewControllerWillFinishEdit()
{
    // Called from the editor's own button: it goes once that call has returned.
    QMetaObject::invokeMethod(this, &QDContentView::dismissEditPopoverController, Qt::QueuedConnection);
}

void QDContentView::dismissEditPopoverController()
{
    // Done before the popover check, so a cover without a popover is removed too. Calling this
    // with nothing open has no effect.
    destoryEditPopoverControllerBackground();
    if (!m_editPopover)
        return;
    VLPopover *popover = m_editPopover;
    // Clearing the member and disconnecting come before dismiss(), or its signal would lead back
    // into this method.
    m_editPopover = nullptr;
    popover->disconnect(this);
    popover->dismiss();
    popover->deleteLater();
}

void QDContentView::addItemView(const QDItemInfo &info)
{
    if (info.url().trimmed().isEmpty())
        return;
    for (QDItemView *tile : std::as_const(m_tiles)) {
        if (tile->itemInfo().url() == info.url())
            return; // already shown
    }
    QDDataBaseUtils::insertQDTableWithInfo(info);
    // The empty tile is the last in m_tiles and goes back there after the new one. With five
    // records, the new tile gets kFirstTag + 5 and the empty one kFirstTag + 6.
    QDItemView *empty = m_tiles.takeLast();
    auto *tile = new QDItemView(m_content);
    tile->setDelegate(this);
    tile->setItemViewInfo(info, true); // a new tile without picture gets a thumbnail
    tile->setTag(kFirstTag + m_total);
    tile->setGeometry(slotFrame(tile->tag())); // where the empty tile was
    tile->refreshDB();
    tile->show();
    m_tiles.append(tile);
    empty->setTag(kFirstTag + m_total + 1); // glides on to the next slot
    m_tiles.append(empty);
    ++m_total;
    layoutTiles(kShiftSeconds);
}

void QDContentView::deleteItemView(const QDItemInfo &info)
{
    int index = -1;
    for (int i = 0; i < m_tiles.size(); ++i) {
        if (m_tiles.at(i)->hasAddress() && m_tiles.at(i)->itemInfo().url() == info.url()) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    QDItemView *gone = m_tiles.takeAt(index);
    // The notice's record is matched by address alone; the row is deleted by the tile's own
    // record.
    QDDataBaseUtils::deleteQDTableByInfo(gone->itemInfo());
    // Deleted later, as the notice may have been posted from one of the tile's own handlers. It is
    // hidden at once, so it does not show until then.
    gone->deleteLater();
    gone->hide();
    --m_total;
    // Closes the gap in the tags: with the tile at index 2 gone, those at 3, 4 and 5 become 2, 3
    // and 4.
    for (int i = index; i < m_tiles.size(); ++i) {
        m_tiles.at(i)->setTag(kFirstTag + i);
        m_tiles.at(i)->refreshDB();
    }
    layoutTiles(kShiftSeconds); // the tiles behind glide up a slot
}

void QDContentView::itemViewTouchBegan(QDItemView *item)
{
    m_dragged = item;
    // The long press now belongs to the tile, so the page drag that the same press began is
    // dropped.
    m_pan = Pan();
    VLAnimation::animateGeometry(item, item->geometry(), 0); // caught where it is, should it glide
    item->selectedLarger(true);
    startEdit();
    item->raise();
}

void QDContentView::itemViewTouchMoved(QDItemView *item)
{
    const QPointF middle = QRectF(item->geometry().topLeft(), QSizeF(200, 150)).center();
    for (QDItemView *tile : std::as_const(m_tiles)) {
        if (tile == item || !tile->hasAddress())
            continue;
        // Neighbouring homes on a page are 208 or 178 apart, more than twice 80, so no more than
        // one tile there is marked at a time. endDrag() takes the marked tile as the one to swap
        // with.
        tile->selectedLarger(QLineF(middle, tile->home()).length() < kSwapDistance);
    }
}

void QDContentView::itemViewTouchCancelled(QDItemView *item)
{
    endDrag(item, false);
}

void QDContentView::itemViewTouchEnded(QDItemView *item)
{
    endDrag(item, true);
}

void QDContentView::endDrag(QDItemView *dragged, bool allowSwap)
{
    // Must be cleared before layoutTiles(), which skips the dragged tile while others glide and
    // would leave it where it was dropped.
    m_dragged = nullptr;
    QDItemView *other = nullptr;
    for (QDItemView *tile : std::as_const(m_tiles)) {
        if (tile != dragged && tile->isLarger() && allowSwap)
            other = tile;
        tile->selectedLarger(false);
    }
    // With no tile in reach, or after a cancelled drag, the order stays and the tile returns to
    // its slot.
    if (!other) {
        dragged->goHome();
        return;
    }
    const int a = int(m_tiles.indexOf(dragged));
    const int b = int(m_tiles.indexOf(other));
    // The places in the list and the tags are swapped together, so that a tile's index still
    // matches its slot; deleteItemView() renumbers by that index.
    m_tiles.swapItemsAt(a, b);
    const int tag = dragged->tag();
    dragged->setTag(other->tag());
    other->setTag(tag);
    dragged->itemInfo().exchangeLocalData(other->itemInfo());
    dragged->refreshDB();
    other->refreshDB();
    layoutTiles(kSwapSeconds); // each glides to the other's slot
}

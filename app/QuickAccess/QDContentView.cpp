#include "app/QuickAccess/QDContentView.h"

#include "app/QuickAccess/QDHistoryView.h"
#include "app/QuickAccess/QDItemEditViewController.h"
#include "core/Account/VLAccountManager.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPopover.h"

#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

const QString VLOpenQDURLNotification = QStringLiteral("vl:open_qd_url");
const QString VLFinishDeleteNotification = QStringLiteral("vl:finish_delete");
const QString VLFinishAddNotification = QStringLiteral("vl:finish_add");
const QString VLRefreshQDHistoryPageNotification = QStringLiteral("vl:refresh_qd_history_page");

namespace {

constexpr int kSlotWidth = 208;
constexpr int kSlotHeight = 178;
constexpr int kTop = 70;
constexpr double kSwapDistance = 80.0;

QDItemInfo recordIn(const VLNotification &note)
{
    return note.userInfo.value(VLItemInfoKey).value<QDItemInfo>();
}

} // namespace

namespace {

// Kept for the whole run: home pages only borrow it.
QPointer<QDContentView> &sharedGrid()
{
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

QDContentView *QDContentView::existing()
{
    return sharedGrid();
}

QRect QDContentView::itemFrame(int tag, int pageWidth, int columns)
{
    const int slot = tag - kFirstTag;
    const int page = slot / kPerPage;
    const int place = slot % kPerPage;
    const int margin = (pageWidth - (columns * kSlotWidth - 8)) / 2;
    return QRect((place % columns) * kSlotWidth + margin + (page + 1) * pageWidth,
        (place / columns) * kSlotHeight + kTop, 200, 172);
}

int QDContentView::pageForOffset(double offset, double width)
{
    return int(std::floor((offset - width / 2) / width)) + 1;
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
    resize(768, 922);

    auto &center = VLNotificationCenter::defaultCenter();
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
        finishEdit();
        reload();
    });
    reload();
}

QDContentView::~QDContentView()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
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

void QDContentView::layoutTiles()
{
    const int pages = pageCount();
    m_content->resize(width() * pages, height());
    m_history->setGeometry(0, 0, width(), height() - 30);
    for (QDItemView *tile : std::as_const(m_tiles)) {
        tile->setGeometry(itemFrame(tile->tag(), width(), columns()));
        tile->setHome(tile->geometry().topLeft() + QPoint(100, 75));
        tile->showDeleteButton(m_editMode);
    }
    if (m_curPageTag > pages - 1)
        m_curPageTag = pages - 1;
    m_doneButton->setGeometry((width() - 229) / 2, 15, 229, 43);
    rebuildIndicator();
    placeContent();
}

void QDContentView::placeContent()
{
    m_content->move(-m_curPageTag * width(), 0);
    if (m_indicator) {
        const auto marks = m_indicator->findChildren<QToolButton *>();
        for (QToolButton *mark : marks)
            mark->setChecked(mark->property("page").toInt() == m_curPageTag);
    }
}

void QDContentView::rebuildIndicator()
{
    delete m_indicator;
    const int pages = pageCount();
    m_indicator = new QWidget(this);
    m_indicator->setObjectName(QStringLiteral("pageMarks"));
    m_indicator->setGeometry((width() - pages * 34) / 2, height() - 29, pages * 34, 19);
    for (int page = 0; page < pages; ++page) {
        auto *mark = new QToolButton(m_indicator);
        mark->setCheckable(true);
        mark->setProperty("page", page);
        mark->setGeometry(34 * page + 7, 0, 20, 14);
        mark->setText(page == 0 ? QStringLiteral("◷") : QString());
        mark->setStyleSheet(
            QStringLiteral("QToolButton { border: none; background: rgb(190,196,204); border-radius: 7px; "
                           "font-size: 10px; } QToolButton:checked { background: rgb(66,139,202); }"));
        connect(mark, &QToolButton::clicked, this, [this, page] { setCurrentPage(page); });
    }
    m_indicator->show();
}

void QDContentView::setCurrentPage(int page)
{
    // Edit mode keeps the history page out of reach.
    const int first = m_editMode ? 1 : 0;
    m_curPageTag = std::clamp(page, first, pageCount() - 1);
    placeContent();
    if (m_delegate)
        m_delegate->recordCurPageInfo(m_curPageTag);
}

void QDContentView::revertToLastStatus(int page)
{
    finishEdit();
    if (page <= m_total / kPerPage + 1)
        m_curPageTag = page;
    m_history->refreshHistory();
    placeContent();
}

void QDContentView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutTiles();
}

void QDContentView::wheelEvent(QWheelEvent *event)
{
    const QPoint delta = event->angleDelta();
    const int step = std::abs(delta.x()) > std::abs(delta.y()) ? delta.x() : delta.y();
    if (step != 0)
        setCurrentPage(m_curPageTag + (step < 0 ? 1 : -1));
    event->accept();
}

void QDContentView::startEdit()
{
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
    auto *editor = new QDItemEditViewController(item, m_editMode && item->hasAddress());
    editor->setDelegate(this);
    m_editPopover = new VLPopover(editor, this);
    m_editPopover->setTakesFocus(true);
    m_editPopover->setPopoverContentSize(QSize(320, 500));
    connect(m_editPopover, &VLPopover::dismissed, this, &QDContentView::dismissEditPopoverController);
    m_editPopover->presentFromRect(item->geometry().translated(m_content->pos()), this,
        VLPopover::ArrowDown | VLPopover::ArrowLeft | VLPopover::ArrowRight);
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
    if (!m_editPopover)
        return;
    VLPopover *popover = m_editPopover;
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
    QDItemView *empty = m_tiles.takeLast();
    auto *tile = new QDItemView(m_content);
    tile->setDelegate(this);
    tile->setItemViewInfo(info, true); // a new tile without picture gets a thumbnail
    tile->setTag(kFirstTag + m_total);
    tile->refreshDB();
    tile->show();
    m_tiles.append(tile);
    empty->setTag(kFirstTag + m_total + 1);
    m_tiles.append(empty);
    ++m_total;
    layoutTiles();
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
    QDDataBaseUtils::deleteQDTableByInfo(gone->itemInfo());
    gone->deleteLater();
    gone->hide();
    --m_total;
    for (int i = index; i < m_tiles.size(); ++i) {
        m_tiles.at(i)->setTag(kFirstTag + i);
        m_tiles.at(i)->refreshDB();
    }
    layoutTiles();
}

void QDContentView::itemViewTouchBegan(QDItemView *item)
{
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
    QDItemView *other = nullptr;
    for (QDItemView *tile : std::as_const(m_tiles)) {
        if (tile != dragged && tile->isLarger() && allowSwap)
            other = tile;
        tile->selectedLarger(false);
    }
    if (!other) {
        dragged->goHome();
        return;
    }
    const int a = int(m_tiles.indexOf(dragged));
    const int b = int(m_tiles.indexOf(other));
    m_tiles.swapItemsAt(a, b);
    const int tag = dragged->tag();
    dragged->setTag(other->tag());
    other->setTag(tag);
    dragged->itemInfo().exchangeLocalData(other->itemInfo());
    dragged->refreshDB();
    other->refreshDB();
    layoutTiles();
}

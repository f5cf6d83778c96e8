/*
 * Runs a list as light table rows that get their cell widgets as they come into view.
 * updateTableView() makes one empty item per row, and populateVisibleCells() fills those near the
 * scroll position through ensureCell(), again after scrolling and resizing. Progress targets and
 * cloud task keys are held in hashes by file path, apart from the rows, so cells can be thrown
 * away and made anew. The swipe view is rebuilt at each appearance from the subclass's
 * swipeButtons(). Subclasses keep the item list and getCellCount() in step, because cells read
 * their entry by row number.
 */
#include "app/FileManager/FileListViewController.h"

#include "app/Base/VLButton.h"
#include "app/FileManager/FSProgressTarget.h"
#include "app/FileManager/FSSegmentedControl.h"
#include "app/FileManager/FSTableViewCell.h"
#include "app/FileManager/FileSyncViewController.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLUserDefaults.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

const QString FileListViewController::kShowDeviceNewKey = QStringLiteral("ifShowDeviceNew_download_cloud");
const QString FileListViewController::kQuitFromDownloadNotification
    = QStringLiteral("vl:quitFromDownloadManager");

// Nothing is stored in the item itself: the parent list finds the target by path, so copies of an
// item share one target. An item without a parent list gets null.
std::shared_ptr<FSProgressTarget> FSFileItem::progressTarget() const
{
    return parentViewController ? parentViewController->getProgressTargetFromFSFileItem(*this) : nullptr;
}

FileListViewController::FileListViewController(VLBrowserHost *host, QWidget *parent)
    : FlankTableViewController(parent)
    , m_host(host)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("fileTable"));
    m_table->setProperty("tag", 3);
    m_table->setFrameShape(QFrame::NoFrame);
    // Per-pixel scrolling makes the scroll bar's value a pixel offset, which
    // populateVisibleCells() divides by the row height. Scrolling by item would make that sum
    // wrong.
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setUniformItemSizes(true);
    QPalette palette = m_table->palette();
    const VLImage pattern = VLImage::named(QStringLiteral("SideBar_Bg"));
    palette.setBrush(
        QPalette::Base, pattern.isNull() ? QBrush(QColor(44, 49, 58)) : QBrush(pattern.pixmap()));
    m_table->setPalette(palette);
    layout->addWidget(m_table);
    // Without a touch screen a right click opens (or closes) the row as a swipe to the right does.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &point) { swipeRight(point); });
    connect(
        m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { populateVisibleCells(); });
    setTableView(m_table);
    FlankTableViewController::viewDidLoad();
}

FileListViewController::~FileListViewController() = default;

// Null for a row number outside the table and also for a row that has not come into view yet, so
// callers check the result.
FSTableViewCell *FileListViewController::cellAtRow(int row) const
{
    QListWidgetItem *item = m_table->item(row);
    return item ? qobject_cast<FSTableViewCell *>(m_table->itemWidget(item)) : nullptr;
}

// The buttons belong to the swipe view, which is replaced at each appearance; the guarded pointers
// turn null when their buttons are destroyed, and those are skipped.
VLButton *FileListViewController::swipeButton(int tagOrIndex) const
{
    for (const QPointer<VLButton> &button : m_swipeButtons) {
        if (button && button->property("tag").toInt() == tagOrIndex)
            return button;
    }
    return nullptr;
}

void FileListViewController::addProgressTargetToFSFileItem(
    const std::shared_ptr<FSProgressTarget> &target, const FSFileItem &item)
{
    const QString path = item.fileItem.filePath;
    if (path.isEmpty() || !target)
        return;
    // The target's own path is made equal to its key in the hash. A second target for the same
    // path replaces the first one here, though whoever still holds the first keeps it alive.
    target->setTaskPath(path);
    m_cachedProgressTargets.insert(path, target);
}

std::shared_ptr<FSProgressTarget> FileListViewController::getProgressTargetFromFSFileItem(
    const FSFileItem &item) const
{
    return m_cachedProgressTargets.value(item.fileItem.filePath);
}

void FileListViewController::removeTaskAtFSFileItem(const FSFileItem &item)
{
    if (!item.fileItem.filePath.isEmpty())
        m_cachedProgressTargets.remove(item.fileItem.filePath);
}

void FileListViewController::addCloudTaskToPath(const QString &key, const QString &path)
{
    // The hash runs from path to key, the reverse of the parameter order; a newer key for the same
    // path replaces the older one.
    if (!key.isEmpty() && !path.isEmpty())
        m_currentCloudTasks.insert(path, key);
}

QString FileListViewController::getCloudTaskFromPath(const QString &path) const
{
    // An unknown path gives an empty string, which addCloudTaskToPath() never stores as a key.
    return m_currentCloudTasks.value(path);
}

void FileListViewController::changeFileItemsFrom(const QList<VLCloudFileItem> &items)
{
    QList<FSFileItem> rows;
    rows.reserve(items.size());
    for (const VLCloudFileItem &item : items)
        rows.append(FSFileItem { item, nullptr });
    m_fileItems = rows;
}

int FileListViewController::cellWidth() const
{
    return m_table->viewport()->width();
}

FSTableViewCell *FileListViewController::makeCell() const
{
    return new FSTableViewCell;
}

void FileListViewController::updateTableView()
{
    // The swipe view goes first, while the cell it may be open on still exists; clear() below
    // drops the rows together with their cells.
    removeFlankView(false);
    m_table->setUpdatesEnabled(false);
    m_table->clear();
    const int count = getCellCount();
    // The items carry just a size, so the scroll range is right for the whole list before any cell
    // exists.
    const QSize hint(cellWidth(), kRowHeight);
    for (int row = 0; row < count; ++row) {
        auto *item = new QListWidgetItem;
        item->setSizeHint(hint);
        m_table->addItem(item);
    }
    m_table->setUpdatesEnabled(true);
    populateVisibleCells();
}

// An existing cell is returned as it is, not filled again, so changed names or entries show after
// updateTableView() or when the cell is formatted directly. A new cell gets its size and content
// before it goes into the table.
FSTableViewCell *FileListViewController::ensureCell(int row)
{
    QListWidgetItem *item = m_table->item(row);
    if (!item)
        return nullptr;
    if (auto *cell = qobject_cast<FSTableViewCell *>(m_table->itemWidget(item)))
        return cell;
    FSTableViewCell *cell = makeCell();
    cell->resize(cellWidth(), kRowHeight);
    cell->formateCellwithTextAtIndexPathInParentViewController(getCellTitleFor(row), row, this);
    m_table->setItemWidget(item, cell);
    return cell;
}

void FileListViewController::populateVisibleCells()
{
    const int count = m_table->count();
    if (count == 0)
        return;
    // Rows are all one height: the rows in view follow from the scroll position.
    const int first = qMax(0, m_table->verticalScrollBar()->value() / kRowHeight - 2);
    // Two rows of margin above and a few below: at scroll value 1000 and a height of 400, first is
    // 1000 / 57 - 2 = 15 and visible is 7 + 4 = 11, so rows 15 to 25 get cells. The larger height
    // counts, so a viewport still smaller than the list does not leave rows empty.
    const int visible = qMax(m_table->viewport()->height(), height()) / kRowHeight + 4;
    for (int row = first; row < count && row < first + visible; ++row)
        ensureCell(row);
}

void FileListViewController::formateProgressButtonsOfProgressTarget(
    VLButton *button, const std::shared_ptr<FSProgressTarget> &target)
{
    if (!button || !target)
        return;
    struct State {
        const char *action;
        const char *image;
        const char *textKey;
        void (FSProgressTarget::*call)();
    };
    // Failure is tested first, as a target can be marked failed while its running flag is still
    // set; it then offers a retry, not a pause.
    const State state = target->isFailed() ? State { "reDownload", "SideBar_Download_Btn_Refresh",
        "download_button_retry", &FSProgressTarget::reDownload }
        : target->isRunning()
        ? State { "pause", "SideBar_Download_Btn_Pause", "download_button_pause", &FSProgressTarget::pause }
        : State { "continueTask", "SideBar_Download_Btn_Go", "download_button_continue",
              &FSProgressTarget::continueTask };
    // The same button is formatted again as its transfer changes. Without this, each round would
    // add another connection, and one click might both pause and continue.
    disconnect(button, &VLButton::clicked, nullptr, nullptr);
    // Exposes the chosen action by name, so the button's current meaning can be read without
    // clicking it.
    button->setProperty("action", QString::fromLatin1(state.action));
    button->setToolTip(VLLocalizedString(state.textKey));
    button->setAccessibleName(VLLocalizedString(state.textKey));
    button->setImageForState(VLImage::named(QString::fromLatin1(state.image)), VLButton::Normal);
    button->setBackgroundImageForState(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Btn_Pressed")), VLButton::Highlighted);
    // The target may be forgotten by a rebuild while the button still shows: it stays alive here.
    connect(button, &VLButton::clicked, this, [target, call = state.call] { ((*target).*call)(); });
}

// Null as long as the list is in no window, or once that window is gone.
FSSegmentedControl *FileListViewController::segControl() const
{
    return m_window ? m_window->segmentedControl() : nullptr;
}

void FileListViewController::segmentedControlChangedValue(int index)
{
    // Nothing to do when the window already shows that list. Otherwise index 0 leads to the local
    // list and any other index to the cloud list.
    if (!m_window || index == m_window->currentStackIndex())
        return;
    if (index == 0)
        clickLocalButton(segControl());
    else
        clickCloudButton(segControl());
}

void FileListViewController::clickLocalButton(QObject *)
{
    // Setting the index from code emits no valueChanged(), so this does not come back through
    // segmentedControlChangedValue().
    if (FSSegmentedControl *control = segControl())
        control->setSelectedIndex(0);
    if (m_window)
        m_window->changeStacksForIndex(0);
}

void FileListViewController::clickCloudButton(QObject *)
{
    if (FSSegmentedControl *control = segControl())
        control->setSelectedIndex(1);
    if (m_window)
        m_window->changeStacksForIndex(1);
    // Opening the cloud list counts as having looked: from here on ifShowDeviceNew() returns
    // false.
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(true, kShowDeviceNewKey);
    defaults.synchronize();
}

bool FileListViewController::ifShowDeviceNew()
{
    // What counts is whether a value is stored, not which one: even a stored false would end the
    // hint.
    return !VLUserDefaults::standardUserDefaults().objectForKey(kShowDeviceNewKey).isValid();
}

void FileListViewController::showEvent(QShowEvent *event)
{
    FlankTableViewController::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. They are no new appearance, so the swipe view stays as it is.
    if (event->spontaneous())
        return;
    viewWillAppear(false);
    QPointer<FileListViewController> self(this);
    // Waits for the event loop to come round, so viewDidAppear() runs after the show event has
    // been handled. The list may have been hidden again by then, hence the second look at
    // isVisible().
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible())
            self->viewDidAppear(false);
    });
}

void FileListViewController::resizeEvent(QResizeEvent *event)
{
    FlankTableViewController::resizeEvent(event);
    // The hints hold the old width, and rows without a cell need the new one too, so the whole
    // table is gone through.
    for (int row = 0; row < m_table->count(); ++row)
        m_table->item(row)->setSizeHint(QSize(cellWidth(), kRowHeight));
    // A taller list brings rows into view that have no cell yet.
    populateVisibleCells();
    // The notices from makeNoticeView() are in no layout; their "coversList" property marks them
    // to be stretched over the list by hand.
    for (QWidget *child : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("coversList").toBool())
            child->setGeometry(rect());
    }
}

void FileListViewController::viewWillAppear(bool)
{
    auto *swipeView = new QWidget;
    swipeView->setObjectName(QStringLiteral("flankView"));
    swipeView->resize(qMax(cellWidth(), 1), kRowHeight);
    // Fetched before setFlankView() puts the new view in its place. The old one is deleted from
    // the event loop, so code still running in one of its buttons can finish.
    QWidget *old = flankView();
    setFlankView(swipeView);
    if (old && old != swipeView)
        old->deleteLater();
    // Comes last, since it fills whatever flankView() returns.
    setupFlankView();
}

void FileListViewController::viewDidAppear(bool)
{ }

void FileListViewController::setupFlankView()
{
    QWidget *swipeView = flankView();
    if (!swipeView)
        return;
    const int width = swipeView->width();
    auto *background = new QLabel(swipeView);
    background->setObjectName(QStringLiteral("swipeBackground"));
    background->setGeometry(swipeView->rect());
    background->setScaledContents(true);
    const VLImage slide = VLImage::named(QStringLiteral("SideBar_Slide_Bg"));
    // The picture is the panel's slide background at 60 % opacity; without it a plain dark veil.
    if (!slide.isNull())
        background->setPixmap(slide.pixmap());
    else
        background->setStyleSheet(QStringLiteral("background: rgba(20, 24, 30, 153);"));
    // The old view is only due for deletion at this point, so its buttons still exist; left in the
    // list, they would be found by swipeButton() ahead of the new ones.
    m_swipeButtons.clear();
    const QList<SwipeButton> buttons = swipeButtons();
    // Two buttons at each edge, leaving the middle free: with a width of 300 they start at 5, 65,
    // 185 and 245, and the last ends at 295.
    const int xs[] = { 5, 65, width - 115, width - 55 };
    // There are four positions, so further entries from swipeButtons() get no button.
    for (int i = 0; i < buttons.size() && i < 4; ++i) {
        const SwipeButton &wanted = buttons.at(i);
        auto *button = new VLButton(swipeView);
        button->setObjectName(QStringLiteral("swipeButton%1").arg(i));
        // Tag 0 means that none was given; the button's position stands in for it.
        button->setProperty("tag", wanted.tag ? wanted.tag : i);
        button->setGeometry(xs[i], kRowHeight / 2 - kSwipeButtonSize / 2, kSwipeButtonSize, kSwipeButtonSize);
        button->setToolTip(VLLocalizedString(wanted.textKey));
        button->setAccessibleName(VLLocalizedString(wanted.textKey));
        // The name is tried as a plain picture first and as a nine-patch after that.
        VLImage image = VLImage::named(wanted.image);
        if (image.isNull())
            image = NinePatchImage::imageWithName(wanted.image);
        button->setImageForState(image, VLButton::Normal);
        button->setImageForState(image, VLButton::Highlighted);
        button->setBackgroundImageForState(
            NinePatchImage::imageWithName(QStringLiteral("SideBar_Btn_Pressed")), VLButton::Highlighted);
        // The lambda holds its own copy of the action, as the list of buttons ends with this
        // method; an entry without an action gives a button that does nothing.
        connect(button, &VLButton::clicked, this, [action = wanted.action] {
            if (action)
                action();
        });
        m_swipeButtons.append(button);
    }
}

// Searches by widget rather than keeping a number, because rows move up when one above them is
// removed.
int FileListViewController::flankRow() const
{
    QWidget *cell = flankCell();
    for (int row = 0; cell && row < m_table->count(); ++row) {
        if (m_table->itemWidget(m_table->item(row)) == cell)
            return row;
    }
    return -1;
}

void FileListViewController::deleteRowLater(int row, QWidget *rowCell)
{
    if (row < 0 || row >= m_fileItems.size())
        return;
    // The entry goes at once, but the table keeps its row for the delay. After entry 2 is removed,
    // the new entry 2 is still shown at table row 3, so during that time rowCell names the right
    // widget where the number alone would not.
    m_fileItems.removeAt(row);
    QPointer<QWidget> cell = rowCell ? rowCell : cellAtRow(row);
    QPointer<FileListViewController> self(this);
    QTimer::singleShot(kDeleteDelayMilliseconds, this, [self, cell] {
        // If the table was rebuilt during the delay, the cell is gone and there is no row left to
        // remove.
        if (!self || !cell)
            return;
        for (int i = 0; i < self->m_table->count(); ++i) {
            // Found again by widget, since other deletions may have shifted its row meanwhile.
            if (self->m_table->itemWidget(self->m_table->item(i)) == cell) {
                // takeItem() hands the item over to the caller, so it has to be deleted here.
                delete self->m_table->takeItem(i);
                break;
            }
        }
        self->removeFlankView(false);
    });
}

void FileListViewController::showSwipeHintOnce(const QString &key)
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    // An empty list, or a first row without a cell, returns before the key is stored, so the hint
    // waits for a later appearance.
    if (m_fileItems.isEmpty() || defaults.objectForKey(key).isValid() || !cellAtRow(0))
        return;
    QPointer<QWidget> hinted = cellAtRow(0);
    showSlideViewForCellDirection(hinted, DirectionRight);
    defaults.setObjectForKey(true, key);
    defaults.synchronize();
    // A hint, not a state: the row shows what lies under it for a moment and slides back by
    // itself, unless the person has taken it meanwhile.
    constexpr int kSwipeHintMs = 1500;
    // Closes the swipe view only if it is still open on the hinted row and not moving. The guarded
    // pointer covers a rebuild that destroyed the cell in the meantime.
    QTimer::singleShot(kSwipeHintMs, this, [this, hinted] {
        if (hinted && flankCell() == hinted && !animatingFlank())
            removeFlankView(true);
    });
}

QWidget *FileListViewController::makeNoticeView(const QString &objectName, int tag, const QString &picture,
    QRect pictureFrame, const QString &text, int textTop)
{
    // A child of the list, so it goes with the list at the latest; the caller gets the pointer and
    // can remove it sooner.
    auto *notice = new QWidget(this);
    notice->setObjectName(objectName);
    notice->setProperty("coversList", true);
    notice->setProperty("tag", tag);
    notice->setGeometry(rect());
    notice->setAttribute(Qt::WA_StyledBackground, true);
    // Selecting by object name keeps the background to the notice itself; a bare rule would be
    // inherited by the picture and the text.
    notice->setStyleSheet(QStringLiteral("#%1 { background: rgb(44, 49, 58); }").arg(objectName));
    auto *image = new QLabel(notice);
    image->setObjectName(objectName + QStringLiteral("Picture"));
    image->setScaledContents(true);
    image->setPixmap(VLImage::named(picture).pixmap());
    // Centred in whatever width the panel has.
    pictureFrame.moveLeft((width() - pictureFrame.width()) / 2);
    image->setGeometry(pictureFrame);
    auto *label = new QLabel(notice);
    label->setObjectName(objectName + QStringLiteral("Text"));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    label->setText(text);
    // Centred like the picture: in a list 300 wide the 218-pixel text starts at x 41.
    label->setGeometry((width() - 218) / 2, textTop, 218, 50);
    notice->show();
    return notice;
}

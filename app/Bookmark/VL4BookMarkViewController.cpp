/*
 * Runs the bookmark and history panel, with one class serving the first level and the folder or
 * day levels pushed from it. Appearing or switching the tab reads the store into m_rootItems, and
 * reloadTable() makes one cell per entry, so a row number addresses both. A tap emits an address
 * or pushes a further level, whose signals are relayed through this one. The swipe buttons carry
 * no row: edit() and remove() find the entry through the open cell, and so must do it before
 * closing that cell. Sync notifications are observed from appearing until disappearing.
 */
#include "app/Bookmark/VL4BookMarkViewController.h"

#include "app/Base/FlankTableViewCell.h"
#include "app/Base/VLBaseScreenSupport.h"
#include "app/Base/VLButton.h"
#include "app/Bookmark/InfoView.h"
#include "app/Bookmark/VLAddNewFolderController.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "app/Bookmark/VLEditFavoriteController.h"
#include "app/Bookmark/VLEditFolderController.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/HistoryUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VLShownHost.h"
#include "platform/VLAlertView.h"
#include "platform/VLDispatch.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPointer>
#include <QShowEvent>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

VLButton *makeBarButton(QWidget *parent, const char *objectName, const char *icon, const char *textKey)
{
    auto *button = new VLButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setFixedSize(36, 36);
    button->setToolTip(VLLocalizedString(textKey));
    // The button shows only a picture, so the same text also serves as its name for screen
    // readers.
    button->setAccessibleName(VLLocalizedString(textKey));
    button->setImageForState(NinePatchImage::imageWithName(QString::fromLatin1(icon)), VLButton::Normal);
    button->setBackgroundImageForState(
        NinePatchImage::imageWithName(QStringLiteral("SideBar_Btn_Pressed")), VLButton::Highlighted);
    return button;
}

QLabel *plainLabel(QWidget *parent, const char *objectName, const QString &text)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(objectName));
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

} // namespace

VL4BookMarkViewController::VL4BookMarkViewController(bool isFrist, const QString &title, QWidget *parent)
    : FlankTableViewController(parent)
    , m_isFirstLevel(isFrist)
    , m_costomTitle(title)
{
    setIsFav(1);
    // A growth hint, not a limit on the number of rows.
    m_rootItems.reserve(64);
    setWindowTitle(m_costomTitle);
    resize(kPanelWidth, 704);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (m_isFirstLevel) {
        // The stack's bar carries titles only, so the switch heads the level's own view.
        m_segControl = new QTabBar(this);
        m_segControl->setObjectName(QStringLiteral("svsSegControl"));
        m_segControl->setExpanding(true);
        m_segControl->setDrawBase(false);
        m_segControl->addTab(VLLocalizedString("vl_fav_title"));
        m_segControl->addTab(VLLocalizedString("vl_his_title"));
        // Connected after the tabs are added: the first addTab() makes its tab current and emits
        // currentChanged, which would otherwise start a store read in the middle of construction.
        connect(m_segControl, &QTabBar::currentChanged, this,
            &VL4BookMarkViewController::segmentedControlChangedValue);
        layout->addWidget(m_segControl);
    }
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("xTableView"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A tap acts at once through itemClicked, so no row stays highlighted afterwards.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    layout->addWidget(m_table, 1);
    connect(m_table, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_table->row(item)); });
    // Without a touch screen a right click opens (or closes) the row as a swipe to the right does.
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_table, &QWidget::customContextMenuRequested, this,
        [this](const QPoint &point) { swipeRight(point); });

    buildBarButtons();
    buildSwipeView();
    setTableView(m_table);
    FlankTableViewController::viewDidLoad();

    m_infoView = new InfoView(QRect(30, 148, 260, 100), this);
    m_infoView->setParentView(this);
}

VL4BookMarkViewController::~VL4BookMarkViewController()
{
    // The centre holds this level as an observer, so the registration has to end with it even when
    // viewWillDisappear() has not run.
    observeSyncAnswers(false);
}

void VL4BookMarkViewController::buildBarButtons()
{
    m_barButtons = new QWidget(this);
    auto *bar = new QHBoxLayout(m_barButtons);
    bar->setContentsMargins(0, 0, 0, 0);
    m_refresh = makeBarButton(m_barButtons, "refreshBtnItem", "Topbar_Icon_Sync", "bookmark_syn_button");
    m_addFolder = makeBarButton(
        m_barButtons, "addFolderBtnItem", "Topbar_Icon_NewTab", "bookmark_newfolder_defaultname");
    m_clean
        = makeBarButton(m_barButtons, "cleanBtnItem", "Topbar_Icon_Clean", "bookmark_clear_history_button");
    // All three buttons share one bar widget, and showRightBarButton() keeps a single one of them
    // visible according to the mode.
    for (VLButton *button : { m_refresh, m_addFolder, m_clean })
        bar->addWidget(button);
    connect(m_refresh, &VLButton::clicked, this, &VL4BookMarkViewController::refreshFav);
    connect(m_addFolder, &VLButton::clicked, this, &VL4BookMarkViewController::addFolder);
    connect(m_clean, &VLButton::clicked, this, &VL4BookMarkViewController::clearHistory);
    VLNavigationController::setRightBarWidget(this, m_barButtons);
    showRightBarButton(m_refresh);
}

void VL4BookMarkViewController::buildSwipeView()
{
    auto *swipeView = new QWidget;
    swipeView->setObjectName(QStringLiteral("flankView"));
    swipeView->setAutoFillBackground(true);
    swipeView->resize(kPanelWidth, kRowHeight);
    struct Slot {
        int x;
        SwipeButtonTag tag;
        const char *icon;
        const char *textKey;
    };
    // Both ends carry the same pair with edit on the outside: edit at 15 and 262, delete at 75 and
    // 201.
    for (const Slot &slot : { Slot { 15, EditLeftTag, "SideBar_Slide_Icon_Edit", "edit" },
             Slot { 75, DeleteLeftTag, "SideBar_Slide_Icon_Delete", "delete" },
             Slot { 201, DeleteRightTag, "SideBar_Slide_Icon_Delete", "delete" },
             Slot { 262, EditRightTag, "SideBar_Slide_Icon_Edit", "edit" } }) {
        auto *button = new VLButton(swipeView);
        // swipeButton() finds a button by this name, so the pattern has to change in both places
        // together.
        button->setObjectName(QStringLiteral("swipeButton%1").arg(int(slot.tag)));
        button->setGeometry(slot.x, (kRowHeight - kSwipeButtonSize) / 2, kSwipeButtonSize, kSwipeButtonSize);
        button->setToolTip(VLLocalizedString(slot.textKey));
        button->setAccessibleName(VLLocalizedString(slot.textKey));
        const VLImage icon = NinePatchImage::imageWithName(QString::fromLatin1(slot.icon));
        button->setImageForState(icon, VLButton::Normal);
        if (icon.isNull())
            button->setText(VLLocalizedString(slot.textKey)); // the word when the picture is missing
        button->setBackgroundImageForState(
            NinePatchImage::imageWithName(QStringLiteral("SideBar_Btn_Pressed")), VLButton::Highlighted);
        // Two tags lead to each action. The slots take no argument and look up the open row
        // themselves.
        const bool isEdit = slot.tag == EditLeftTag || slot.tag == EditRightTag;
        connect(button, &VLButton::clicked, this,
            isEdit ? &VL4BookMarkViewController::edit : &VL4BookMarkViewController::remove);
    }
    setFlankView(swipeView);
}

VLButton *VL4BookMarkViewController::swipeButton(SwipeButtonTag tag) const
{
    QWidget *swipeView = flankView();
    return swipeView ? swipeView->findChild<VLButton *>(QStringLiteral("swipeButton%1").arg(int(tag)))
                     : nullptr;
}

VLButton *VL4BookMarkViewController::rightBarButton() const
{
    for (VLButton *button : { m_refresh, m_addFolder, m_clean }) {
        // isHidden() reads the button's own state. isVisible() would be false for all three while
        // the panel is off screen.
        if (!button->isHidden())
            return button;
    }
    return nullptr;
}

void VL4BookMarkViewController::showRightBarButton(VLButton *shown)
{
    for (VLButton *button : { m_refresh, m_addFolder, m_clean })
        button->setVisible(button == shown);
}

void VL4BookMarkViewController::showEvent(QShowEvent *event)
{
    FlankTableViewController::showEvent(event);
    // A spontaneous show event comes from the window system, for example when a minimised window
    // is restored; only a show made by the program counts as appearing.
    if (!event->spontaneous())
        viewWillAppear(false);
}

void VL4BookMarkViewController::viewWillAppear(bool)
{
    VLBaseScreenSupport::applyNavigationBarBackground(this);
    // The mode chosen earlier survives a pushed level, so coming back reads the same kind of list
    // again and picks up edits made meanwhile.
    if (m_isBookmarkSelect) {
        getBookmarkData();
    } else {
        getHistoryData();
        setIsFav(2);
        showRightBarButton(m_clean);
    }
    observeSyncAnswers(true);
}

void VL4BookMarkViewController::viewWillDisappear(bool animated)
{
    // A level covered by another one does not react to sync answers; it catches up when
    // viewWillAppear() reads the store again.
    observeSyncAnswers(false);
    FlankTableViewController::viewWillDisappear(animated);
}

void VL4BookMarkViewController::observeSyncAnswers(bool observe)
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    if (!observe) {
        if (m_observing)
            center.removeObserver(this);
        m_observing = false;
        return;
    }
    // viewWillAppear() can run again with no disappearance in between, since showEvent() calls it
    // too. The flag keeps the level at one set of registrations.
    if (m_observing)
        return;
    m_observing = true;
    // Posted on the main thread; the level may go while the post is queued.
    QPointer<VL4BookMarkViewController> self(this);
    // Turns a member function into a notification callback, so that the check for a level already
    // gone is written once for all the handlers.
    const auto answer = [self](void (VL4BookMarkViewController::*handler)()) {
        return [self, handler](const VLNotification &) {
            if (self)
                (self.data()->*handler)();
        };
    };
    center.addObserver(this, VLSynStartNotification, answer(&VL4BookMarkViewController::synStart));
    center.addObserver(this, VLSynFailNotification, answer(&VL4BookMarkViewController::synFail));
    center.addObserver(this, VLSynSuccessNotification, answer(&VL4BookMarkViewController::synSuccess));
    center.addObserver(this, VLSynUserErrorNotification, answer(&VL4BookMarkViewController::synUserError));
    center.addObserver(
        this, VLSynNetworkErrorNotification, answer(&VL4BookMarkViewController::synNetworkError));
}

void VL4BookMarkViewController::getBookmarkData()
{
    QList<Bookmark> children;
    if (!VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            children = BookmarkDBUtils::selectBookmarksInDBDb(m_parentID, db);
            return true;
        }))
        VLBookmarkStoreAccess::showStoreError(this);
    // Cleared after a failed read as well: the alert then stands over a list without the old rows.
    m_rootItems.clear();
    for (const Bookmark &child : children)
        m_rootItems << Row(child);
    reloadTable();
}

void VL4BookMarkViewController::getHistoryData()
{
    QList<Row> rows;
    if (!VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            // With a day chosen this level lists that day's visits, otherwise one row per day.
            if (m_selectDay) {
                for (const HistoryRecord &visit : HistoryUtils::selectHistoryInDayDb(*m_selectDay, db))
                    rows << Row(visit);
            } else {
                for (const Day &day : HistoryUtils::selectDaysInDB(db))
                    rows << Row(day);
            }
            return true;
        }))
        VLBookmarkStoreAccess::showStoreError(this);
    m_rootItems = rows;
    reloadTable();
}

void VL4BookMarkViewController::reloadTable()
{
    // The open row's cell is about to be deleted by clear(), so the swipe view has to leave it
    // first.
    removeFlankView(false);
    m_table->clear();
    for (int row = 0; row < m_rootItems.size(); ++row) {
        auto *item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(kPanelWidth, kRowHeight));
        // The cell is made without a parent; the list owns it from here on.
        m_table->setItemWidget(item, makeCell(row));
    }
    // A row that was open went with the old rows.
    if (m_isBookmarkSelect && !flankCell())
        showRightBarButton(m_refresh);
}

QWidget *VL4BookMarkViewController::makeCell(int row) const
{
    auto *cell = new FlankTableViewCell;
    cell->setObjectName(QStringLiteral("bookmarksCell"));
    auto *layout = new QHBoxLayout(cell);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(10);
    auto *icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("rowIcon"));
    icon->setPixmap(QPixmap::fromImage(NinePatchImage::imageWithName(getImageInRow(row)).image()));
    layout->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *title = plainLabel(cell, "rowTitle", getTitleInRow(row));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    texts->addWidget(title);
    // Null and empty differ here. A day returns null and gets no second line; a bookmark without
    // an address returns an empty string and keeps a blank one.
    const QString detail = getDescriptionInRow(row);
    if (!detail.isNull())
        texts->addWidget(plainLabel(cell, "rowDetail", detail));
    layout->addLayout(texts, 1);
    return cell;
}

QString VL4BookMarkViewController::getTitleInRow(int row) const
{
    const Row &item = m_rootItems.at(row);
    if (const auto *bookmark = std::get_if<Bookmark>(&item))
        return bookmark->title;
    if (const auto *day = std::get_if<Day>(&item))
        return day->title();
    // A page without a title was kept under its address: it shows as an address does.
    const HistoryRecord &record = std::get<HistoryRecord>(item);
    // Only a title equal to the address is shortened this way; a real title is shown as it was
    // stored.
    return record.title == record.url ? VLShownHost::addressText(record.url) : record.title;
}

QString VL4BookMarkViewController::getDescriptionInRow(int row) const
{
    const Row &item = m_rootItems.at(row);
    if (const auto *bookmark = std::get_if<Bookmark>(&item)) {
        if (!bookmark->isFolder())
            return bookmark->URL.isNull() ? QStringLiteral("") : VLShownHost::addressText(bookmark->URL);
        // Each folder row makes its own store call on every reload. If the call fails the count
        // stays 0, with no alert from here.
        int count = 0;
        VLBookmarkStoreAccess::run([&](VLDatabase *db) {
            count = BookmarkDBUtils::numberOfItemsInFolderDb(qint32(bookmark->ID), db);
            return true;
        });
        // The singular text is used for exactly 1; 0 and 5 both take the plural.
        return QStringLiteral("%1 %2").arg(count).arg(
            VLLocalizedString(count == 1 ? "fav_single_item_description" : "fav_items_description"));
    }
    if (std::holds_alternative<Day>(item))
        return QString();
    return VLShownHost::addressText(std::get<HistoryRecord>(item).url);
}

QString VL4BookMarkViewController::getImageInRow(int row) const
{
    const Row &item = m_rootItems.at(row);
    if (const auto *bookmark = std::get_if<Bookmark>(&item))
        return bookmark->isFolder() ? QStringLiteral("SideBar_Favorite_Icon_Folder")
                                    : QStringLiteral("SideBar_Favorite_Icon_File");
    if (std::holds_alternative<Day>(item))
        return QStringLiteral("SideBar_Favorite_Icon_Folder");
    return QStringLiteral("SideBar_History_Icon");
}

void VL4BookMarkViewController::selectRow(int row)
{
    if (row < 0 || row >= m_rootItems.size())
        return;
    // A copy, because a listener may cause a reload that replaces m_rootItems while the pointers
    // taken from the item are still in use.
    const Row item = m_rootItems.at(row);
    if (const auto *bookmark = std::get_if<Bookmark>(&item)) {
        if (!bookmark->isFolder()) {
            emit openURLInNewTab(bookmark->URL);
            return;
        }
        VL4BookMarkViewController *level = pushLevel(bookmark->title);
        if (!level)
            return;
        // The folder and the mode are set before the push, as the level reads its rows from them
        // when it appears.
        level->setParentID(qint32(bookmark->ID));
        level->setSelectItem(*bookmark);
        level->setParentTitle(bookmark->title);
        level->setIsBookmarkSelect(true);
        VLBaseScreenSupport::navigationControllerOf(this)->pushViewController(level);
        return;
    }
    if (const auto *day = std::get_if<Day>(&item)) {
        VL4BookMarkViewController *level = pushLevel(day->title());
        if (!level)
            return;
        level->setSelectItem(*day);
        level->setIsBookmarkSelect(false);
        // The stack is not null here: pushLevel() returns no level without one.
        VLBaseScreenSupport::navigationControllerOf(this)->pushViewController(level);
        return;
    }
    emit openURLInNewTab(std::get<HistoryRecord>(item).url);
}

// Only creates the level and relays its signals; the push itself is left to the caller, who has to
// fill in the level's state first. Returns null when this level is on no stack, before anything is
// created.
VL4BookMarkViewController *VL4BookMarkViewController::pushLevel(const QString &title)
{
    if (!VLBaseScreenSupport::navigationControllerOf(this))
        return nullptr;
    auto *level = new VL4BookMarkViewController(false, title);
    // The browser hears every level through the first.
    connect(level, &VL4BookMarkViewController::openURLInNewTab, this,
        &VL4BookMarkViewController::openURLInNewTab);
    connect(level, &VL4BookMarkViewController::accountScreenRequested, this,
        &VL4BookMarkViewController::accountScreenRequested);
    return level;
}

void VL4BookMarkViewController::segmentedControlChangedValue(int index)
{
    if (index == 0) {
        setIsFav(0);
        // Set before the read, because reloadTable() uses the flag to decide whether the refresh
        // button returns.
        m_isBookmarkSelect = true;
        showRightBarButton(m_refresh);
        getBookmarkData();
        return;
    }
    removeFlankView(false);
    setIsFav(2);
    // Must be false before getHistoryData(): reloadTable() would otherwise put the refresh button
    // in place of the clean button just shown.
    m_isBookmarkSelect = false;
    showRightBarButton(m_clean);
    getHistoryData();
}

// Swaps the refresh button for the add-folder button, and tableOutEdit() swaps it back. In history
// mode both do nothing and the clean button stays.
void VL4BookMarkViewController::tableInEdit()
{
    if (m_isBookmarkSelect)
        showRightBarButton(m_addFolder);
}

void VL4BookMarkViewController::tableOutEdit()
{
    if (m_isBookmarkSelect)
        showRightBarButton(m_refresh);
}

// Finds the open row by comparing cell widgets, so no row number is stored that a reload could
// make stale. Days and visits give no entry, which leaves edit() and remove() without effect on
// them.
std::optional<Bookmark> VL4BookMarkViewController::flankEntry() const
{
    QWidget *cell = flankCell();
    if (!cell)
        return std::nullopt;
    for (int row = 0; row < m_table->count() && row < m_rootItems.size(); ++row) {
        if (m_table->itemWidget(m_table->item(row)) == cell) {
            if (const auto *bookmark = std::get_if<Bookmark>(&m_rootItems.at(row)))
                return *bookmark;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

void VL4BookMarkViewController::edit()
{
    // Read while the row is still open; once removeFlankView() has run there is no open cell to
    // find it by.
    const std::optional<Bookmark> entry = flankEntry();
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    if (entry && nav) {
        if (entry->isFolder())
            nav->pushViewController(new VLEditFolderController(*entry));
        else
            nav->pushViewController(new VLEditFavoriteController(*entry));
    }
    // The row closes even when nothing was opened, for instance without a stack.
    removeFlankView(true);
}

void VL4BookMarkViewController::remove()
{
    const std::optional<Bookmark> entry = flankEntry();
    // The entry is already copied, so the row can close before the question is asked.
    removeFlankView(true);
    // The callback keeps its own copy of the entry, so a reload while the question is open does
    // not change what gets deleted.
    if (entry)
        VLBookmarkStoreAccess::confirmDelete(this, *entry, [this, entry] { deleteEntryLater(*entry); });
}

void VL4BookMarkViewController::deleteEntryLater(const Bookmark &entry)
{
    // The timer belongs to this level: a level that goes first deletes nothing. The delete is
    // written off the main thread; the list is read again once it is done.
    QTimer::singleShot(kDeleteDelayMilliseconds, this, [this, entry] {
        VLBookmarkStoreAccess::runInTransactionInBackground(
            [entry](VLDatabase *db) { return BookmarkDBUtils::deleteBookmarksInDBDb({ entry }, db); },
            [this](bool deleted) {
                if (!deleted)
                    VLBookmarkStoreAccess::showStoreError(this);
                // The user may have switched to history during the delay or the delete. Bookmark
                // rows must not replace that list, and the next switch back reads them anyway.
                if (m_isBookmarkSelect)
                    getBookmarkData();
            },
            this);
    });
}

void VL4BookMarkViewController::addFolder()
{
    removeFlankView(true);
    // The new folder's form starts with the folder this level shows as its parent.
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->pushViewController(new VLAddNewFolderController(m_parentID, m_parentTitle));
}

void VL4BookMarkViewController::clearHistory()
{
    // With no rows shown there is nothing to ask about.
    if (m_rootItems.isEmpty())
        return;
    auto *alert = new VLAlertView(this, VLLocalizedString("settings_clear_history_alert_message"), QString(),
        VLLocalizedString("cancel"), { VLLocalizedString("ok") });
    QPointer<VL4BookMarkViewController> self(this);
    alert->show([self](int index) {
        // Index 0 is the cancel button. The delete below is given no day, so confirming it on a
        // day's level is not limited to that day.
        if (!self || index == 0)
            return;
        // Written off the main thread; every list of visits hears of it once it is done, also
        // when this level has gone meanwhile.
        VLBookmarkStoreAccess::runInTransactionInBackground(
            &VLBrowsingHistory::deleteAllVisitsInDb,
            [self](bool cleared) {
                // Announced before the check on the level, so that other lists are told even when
                // this one is gone.
                VLBrowsingHistory::announceCleared(cleared);
                if (!self)
                    return;
                if (!cleared)
                    VLBookmarkStoreAccess::showStoreError(self);
                // Read again after a failure too, so the rows match what the store still holds.
                self->getHistoryData();
            },
            qApp);
    });
}

void VL4BookMarkViewController::refreshFav()
{
    // The result does not come back through this call: it arrives as one of the observed sync
    // notifications, and the handlers below answer it.
    if (SynDelegate *client = SynDelegate::delegate())
        client->startToSyn();
}

void VL4BookMarkViewController::synSuccess()
{
    m_infoView->addInfo(VLLocalizedString("bookmark_syn_success"));
    QPointer<VL4BookMarkViewController> self(this);
    // The list is read in a later turn of the main thread, after the banner's text is set. The
    // level may be deleted before that, hence the guarded pointer.
    VLDispatch::mainAsync([self] {
        if (self)
            self->updateBookmarkMethod();
    });
}

void VL4BookMarkViewController::updateBookmarkMethod()
{
    // While history is shown nothing is read, since switching back to the first tab loads the
    // bookmarks afresh.
    if (m_isBookmarkSelect)
        getBookmarkData();
}

void VL4BookMarkViewController::synFail()
{
    // Only the banner changes; the rows stay as they were read last.
    m_infoView->addInfo(VLLocalizedString("bookmark_syn_fail"));
}

void VL4BookMarkViewController::synNetworkError()
{
    m_infoView->addInfo(VLLocalizedString("bookmark_syn_network_error"));
}

void VL4BookMarkViewController::synUserError()
{
    // No banner in this case. On a pushed level the signal climbs through the relays made in
    // pushLevel() until it leaves the first level.
    emit accountScreenRequested();
}

/*
 * Shows the entries of one folder, read from the store into m_bookmarkList and m_childCounts,
 * which run parallel to the rows of the list widget: one index serves all three. A tap leads to
 * the editor while editing, otherwise to a child list for a folder or a signal for a link; child
 * lists and editors are pushed on the navigation controller this list sits in. Only the list for
 * parent 0 has the sync widgets and observes the sync notifications, whose handlers switch
 * m_synchronizating and with it the permission to delete.
 */
#include "app/Bookmark/BookmarkViewController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Bookmark/BookmarkEditControllerViewController.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "core/Account/VLAccountManager.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Sync/Bookmarks/SynDelegate.h"
#include "platform/VLAlertView.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

BookmarkViewController::BookmarkViewController(quint32 parentID, QWidget *parent)
    : VLBaseViewController(parent)
    , m_parentID(parentID)
{
    setFixedSize(320, 480);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);

    m_editButton = new QPushButton(VLLocalizedString("edit"), this);
    m_editButton->setObjectName(QStringLiteral("editButton"));
    connect(m_editButton, &QPushButton::clicked, this, [this] { setEditing(!m_editing); });
    VLNavigationController::setRightBarWidget(this, m_editButton);

    // Parent 0 is the top level. In other lists m_syncInfo and m_syncButton stay null, which is
    // why later code tests them before use.
    if (parentID == 0) {
        m_syncInfo = new QLabel(this);
        m_syncInfo->setObjectName(QStringLiteral("syncInfoView"));
        m_syncInfo->setTextFormat(Qt::PlainText);
        m_syncInfo->setAlignment(Qt::AlignCenter);
        m_syncInfo->setWordWrap(true);
        m_syncInfo->setStyleSheet(QStringLiteral("color: rgb(170, 170, 170); font-size: 15px;"));
        layout->addWidget(m_syncInfo);
        m_syncButton = new QPushButton(VLLocalizedString("bookmark_syn_button"), this);
        m_syncButton->setObjectName(QStringLiteral("syncButton"));
        connect(m_syncButton, &QPushButton::clicked, this, &BookmarkViewController::synchronizeBookmark);
        layout->addWidget(m_syncButton);

        VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
        // Posted on the main thread; the list may be gone while a post is queued.
        QPointer<BookmarkViewController> self(this);
        // Wraps a handler as a notification callback that ignores the notification's content and
        // does nothing once the list is destroyed. The three failure notifications below share one
        // handler.
        const auto answer = [self](void (BookmarkViewController::*handler)()) {
            return [self, handler](const VLNotification &) {
                if (self)
                    (self.data()->*handler)();
            };
        };
        center.addObserver(
            this, VLSynStartNotification, answer(&BookmarkViewController::synchronizationDidStart));
        center.addObserver(
            this, VLSynSuccessNotification, answer(&BookmarkViewController::synchronizationDidFinish));
        for (const QString &name :
            { VLSynFailNotification, VLSynUserErrorNotification, VLSynNetworkErrorNotification })
            center.addObserver(this, name, answer(&BookmarkViewController::synchronizationDidFail));
    }

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("bookmarkList"));
    m_list->setWordWrap(true);
    connect(m_list, &QListWidget::itemClicked, this,
        [this](QListWidgetItem *item) { selectRow(m_list->row(item)); });
    layout->addWidget(m_list, 1);

    m_toolbar = new QWidget(this);
    auto *bar = new QHBoxLayout(m_toolbar);
    auto *addBookmark = new QPushButton(VLLocalizedString("bookmark_editview_title_add_bookmark"), m_toolbar);
    addBookmark->setObjectName(QStringLiteral("addBookmarkButton"));
    connect(addBookmark, &QPushButton::clicked, this, &BookmarkViewController::addNewBookmark);
    auto *addFolder = new QPushButton(VLLocalizedString("bookmark_editview_title_add_folder"), m_toolbar);
    addFolder->setObjectName(QStringLiteral("addFolderButton"));
    connect(addFolder, &QPushButton::clicked, this, &BookmarkViewController::addNewFolder);
    bar->addWidget(addBookmark);
    bar->addStretch();
    bar->addWidget(addFolder);
    m_toolbar->hide();
    layout->addWidget(m_toolbar);
}

BookmarkViewController::~BookmarkViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void BookmarkViewController::setLastSyncTimestampSource(std::function<qint64()> source)
{
    m_lastSyncTimestamp = std::move(source);
    // Refreshed at once because the header may already be showing the text for a missing source.
    updateSyncInfoView();
}

void BookmarkViewController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    // Reading again on each appearance picks up what a pushed editor or child list has stored in
    // the meantime.
    reloadData();
    m_toolbar->setVisible(m_editing);
    updateSyncInfoView();
}

void BookmarkViewController::reloadData()
{
    QList<Bookmark> entries;
    QList<int> counts;
    // Entries and counts are gathered in locals within one store access. A link gets the count 0
    // as a placeholder, so that both lists keep the same length and order.
    const bool read = VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        entries = BookmarkDBUtils::selectBookmarksInDBDb(qint32(m_parentID), db);
        for (const Bookmark &entry : entries)
            counts << (entry.isFolder() ? BookmarkDBUtils::numberOfItemsInFolderDb(qint32(entry.ID), db) : 0);
        return true;
    });
    // A failed read does not end the reload: the old rows still give way to whatever was read,
    // which is nothing if the callback did not run.
    if (!read)
        VLBookmarkStoreAccess::showStoreError(this);
    m_bookmarkList = entries;
    m_childCounts = counts;
    m_list->clear();
    for (int row = 0; row < m_bookmarkList.size(); ++row)
        m_list->addItem(rowTexts(row).join(QLatin1Char('\n')));
}

// The row must be a valid index into m_bookmarkList, as at() does not tolerate any other. For a
// folder with 3 entries the second line is "3" and the plural text; counts of 1 and 0 both take
// the single-item text, since only a count above 1 selects the plural.
QStringList BookmarkViewController::rowTexts(int row) const
{
    const Bookmark &entry = m_bookmarkList.at(row);
    if (!entry.isFolder())
        return { entry.title, entry.URL };
    const int count = m_childCounts.value(row);
    return {
        entry.title,
        VLStringWithFormat(QStringLiteral("%d %@"),
            { count, VLLocalizedString(count > 1 ? "fav_items_description" : "fav_single_item_description") })
    };
}

void BookmarkViewController::setEditing(bool editing)
{
    m_editing = editing;
    m_toolbar->setVisible(editing);
    m_editButton->setText(VLLocalizedString(editing ? "done" : "edit"));
    // Syncing cannot be started from this screen while editing; synchronizationDidStart() does the
    // reverse and disables the edit button.
    if (m_syncButton)
        m_syncButton->setEnabled(!editing);
}

void BookmarkViewController::selectRow(int row)
{
    if (row < 0 || row >= m_bookmarkList.size())
        return;
    // A copy, because a pushed screen or a receiver of the signal may cause a reload that replaces
    // m_bookmarkList while the entry is still in use.
    const Bookmark entry = m_bookmarkList.at(row);
    if (m_editing) {
        pushEditor(entry, BookmarkEditControllerViewController::Edit,
            entry.isFolder() ? "bookmark_editview_title_edit_folder"
                             : "bookmark_editview_title_edit_bookmark");
    } else if (entry.isFolder()) {
        pushList(new BookmarkViewController(entry.ID), entry.title);
    } else {
        emit openURLInNewTab(entry.URL);
    }
}

// Takes over a list created without a parent, so it must delete it when there is no navigation
// controller to push it on. The signals are chained list to list: a link tapped two folders down
// passes through the middle list and then the top one, and a listener needs to connect to the top
// list only.
void BookmarkViewController::pushList(BookmarkViewController *list, const QString &title)
{
    list->setWindowTitle(title);
    list->m_lastSyncTimestamp = m_lastSyncTimestamp;
    connect(list, &BookmarkViewController::openURLInNewTab, this, &BookmarkViewController::openURLInNewTab);
    connect(list, &BookmarkViewController::accountScreenRequested, this,
        &BookmarkViewController::accountScreenRequested);
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->pushViewController(list);
    else
        delete list;
}

void BookmarkViewController::addNewBookmark()
{
    Bookmark record;
    record.parentID = m_parentID;
    pushEditor(record, BookmarkEditControllerViewController::Add, "bookmark_editview_title_add_bookmark");
}

void BookmarkViewController::addNewFolder()
{
    Bookmark record;
    record.type = 1;
    record.parentID = m_parentID;
    // A new folder has no store ID yet, and the editor expects NoRow in its place.
    record.ID = BookmarkEditControllerViewController::NoRow;
    pushEditor(record, BookmarkEditControllerViewController::Add, "bookmark_editview_title_add_folder");
}

void BookmarkViewController::pushEditor(const Bookmark &record, int option, const char *titleKey)
{
    // Looked up before the editor is created, so the early return leaves nothing to clean up.
    VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this);
    if (!nav)
        return;
    auto *editor = new BookmarkEditControllerViewController(record, option);
    editor->setWindowTitle(VLLocalizedString(titleKey));
    nav->pushViewController(editor);
    // The bar's back button cancels; Save pops only when the entry was stored.
    auto *save = new QPushButton(VLLocalizedString("save"), editor);
    save->setObjectName(QStringLiteral("saveButton"));
    QPointer<VLNavigationController> guard(nav);
    // The button is a child of the editor and the editor is the connection's context, so the plain
    // editor pointer cannot outlive its object here. The navigation controller has no such tie and
    // is held by a guarded pointer. The top screen is compared after the save, so that the pop
    // removes this editor and not another screen that has taken its place.
    connect(save, &QPushButton::clicked, editor, [editor, guard] {
        if (editor->saveBookmark() && guard && guard->topViewController() == editor)
            guard->popViewController();
    });
    editor->setDoneButton(save);
}

void BookmarkViewController::deleteRow(int row)
{
    if (row < 0 || row >= m_bookmarkList.size() || !canEditRow())
        return;
    const Bookmark entry = m_bookmarkList.at(row);
    // The answer arrives later, so the entry is captured by value; the row number is not kept, as
    // it may no longer fit by then.
    VLBookmarkStoreAccess::confirmDelete(this, entry, [this, entry] {
        // The store is changed first: if the transaction fails, the rows stay as they were and
        // still match it.
        if (!VLBookmarkStoreAccess::runInTransaction([&](VLDatabase *db) {
                return BookmarkDBUtils::deleteBookmarkInDBDb(qint32(entry.ID), db);
            })) {
            VLBookmarkStoreAccess::showStoreError(this);
            return;
        }
        // The list may have changed while the question was up: the row goes by its entry.
        for (int at = 0; at < m_bookmarkList.size(); ++at) {
            if (m_bookmarkList.at(at).ID == entry.ID) {
                // All three parallel lists lose the same index, or later rows would show and open
                // the wrong entry. takeItem() hands the item over to the caller, hence the delete.
                // An ID that is no longer listed leaves the rows alone.
                m_bookmarkList.removeAt(at);
                m_childCounts.removeAt(at);
                delete m_list->takeItem(at);
                break;
            }
        }
    });
}

void BookmarkViewController::synchronizeBookmark()
{
    // A guest is sent to the account screen instead, and no sync is started.
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        emit accountScreenRequested();
        return;
    }
    // Nothing on screen changes here; the buttons and the flag follow when the start notification
    // arrives.
    if (SynDelegate *client = SynDelegate::delegate())
        client->startToSyn();
}

void BookmarkViewController::synchronizationDidStart()
{
    // From here until the success or a failure handler runs, canEditRow() is false and deleteRow()
    // refuses.
    m_synchronizating = true;
    m_editButton->setEnabled(false);
}

void BookmarkViewController::synchronizationDidFail()
{
    m_synchronizating = false;
    m_editButton->setEnabled(true);
    updateSyncInfoView();
    auto *alert
        = new VLAlertView(this, QString(), VLLocalizedString("bookmark_syn_fail"), VLLocalizedString("ok"));
    alert->show([](int) {});
}

void BookmarkViewController::synchronizationDidFinish()
{
    // Popping first closes child lists and editors, which still hold entries read before the sync.
    // The explicit reload then covers the case where this list was on top already.
    if (VLNavigationController *nav = VLBaseScreenSupport::navigationControllerOf(this))
        nav->popToRootViewController();
    reloadData();
    m_synchronizating = false;
    m_editButton->setEnabled(true);
    updateSyncInfoView();
    VLNotificationCenter::defaultCenter().post(QStringLiteral("vlcmd:show_tips_view"), {},
        { { QStringLiteral("tips"), VLLocalizedString("bookmark_syn_success") },
            { QStringLiteral("image"), QStringLiteral("Right.png") } });
}

// Chooses between three texts: guest, never synced and last sync time. The guest test comes first,
// so the time source is not asked for a guest.
void BookmarkViewController::updateSyncInfoView()
{
    if (!m_syncInfo)
        return;
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        m_syncInfo->setText(VLLocalizedString("bookmark_sync_info_guest"));
        return;
    }
    // Calling an empty std::function would throw, so a source not yet set counts as 0 and reads as
    // never synced. Other values are shown in local time: 86400 gives "1970-01-02 00:00:00" where
    // local time is UTC.
    const qint64 seconds = m_lastSyncTimestamp ? m_lastSyncTimestamp() : 0;
    m_syncInfo->setText(seconds == 0
            ? VLLocalizedString("bookmark_sync_info_never")
            : VLStringWithFormat(VLLocalizedString("bookmark_sync_info_last"),
                { QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) }));
}

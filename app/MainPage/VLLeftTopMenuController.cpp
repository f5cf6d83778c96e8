/*
 * Builds the add-to panel for the selected page and carries out its actions: bookmark it in a
 * chosen folder, add a quick access tile, mail it or send it to a device. The constructor reads
 * the stores once to choose icons and fill the folder list, while each action reads the page's
 * address and title afresh when clicked. Bookmarks and tiles are written in the background, so
 * their callbacks hold the browser view and copied values instead of the panel. Each of the four
 * actions ends in dismiss(), which asks the browser to remove the panel.
 */
#include "app/MainPage/VLLeftTopMenuController.h"

#include "app/Base/VLBrowserHost.h"
#include "app/Bookmark/VLBookmarkStoreAccess.h"
#include "app/CloudPush/VLCloudAppMenuItemTarget.h"
#include "app/CloudPush/VLCloudPromoteController.h"
#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Bookmark/BookmarkFolderTree.h"
#include "core/Core/VLViewController.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/QuickAccess/QDItemInfo.h"
#include "core/Utils/NinePatchImage.h"
#include "platform/VLDispatch.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLUserDefaults.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>

// Posted by dismiss(). The browser observes it and removes the panel together with its dimming
// layer.
const QString VLLeftMenuDismiss = QStringLiteral("vl4:left_menu_dismiss");

namespace {

// Only the presence of this key matters: once it has any valid value, the badge stays hidden.
const QString kShowDeviceNewKey = QStringLiteral("ifShowDeviceNew");
constexpr int kRowX = 15;
constexpr int kRowWidth = 290;
constexpr int kRowHeight = 39;
// Height of one row in the folder list, and so also the step by which the rows below the list are
// pushed down.
constexpr int kFolderRowStep = 30;

QPixmap iconNamed(const QString &name)
{
    return QPixmap::fromImage(NinePatchImage::imageWithName(name).image());
}

} // namespace

VLLeftTopMenuController::VLLeftTopMenuController(VLBrowserHost *browser, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
{
    setObjectName(QStringLiteral("addToPanel"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#addToPanel { background: white; border: 1px solid #c4c4c4; border-radius: 6px; }"));
    resize(320, 240);
    m_choosedPath.parentID = 0; // the root folder

    const QString url = currentUrl();
    // For these pages the four actions are disabled and get their grey icons; the folder button
    // stays enabled.
    m_internalPage = url.startsWith(QLatin1String("vl://"));

    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setGeometry(0, 10, 315, 225);
    m_content = new QWidget;
    m_content->resize(315, 225);
    // The scroll area takes ownership of the content widget, which is why that was created without
    // a parent.
    m_scrollView->setWidget(m_content);

    auto *header = new QLabel(VLLocalizedString(QStringLiteral("vl4_leftmenu_add_to")), m_content);
    header->setGeometry(kRowX, 0, kRowWidth, 22);

    // Stays false for an empty address or when the store cannot be read, so the plain icon is the
    // fallback.
    bool bookmarked = false;
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        bookmarked = !url.isEmpty() && !BookmarkDBUtils::canAddURLDb(url, db);
        return true;
    });
    const bool tiled = !url.isEmpty() && QDDataBaseUtils::checkForSameUrl(url);
    // An existing bookmark or tile changes only the icon. The row stays clickable, and the click
    // is then answered with the "already exists" notice.
    m_favoritesIcon = m_internalPage ? QStringLiteral("TopMenu_Icon_Favorites_Disabled")
        : bookmarked                 ? QStringLiteral("AddTo_Icon_Favorites_Pressed")
                                     : QStringLiteral("TopMenu_Icon_Favorites");
    m_quickAccessIcon = m_internalPage ? QStringLiteral("TopMenu_Icon_QuickAddress_Disabled")
        : tiled                        ? QStringLiteral("AddTo_Icon_Quick-Access_Pressed")
                                       : QStringLiteral("TopMenu_Icon_QuickAddress");

    m_favoritesButton
        = addRow(25, m_favoritesIcon, QStringLiteral("vl4_leftmenu_favorites"), !m_internalPage);
    // Narrowed from the full row width to make room for the folder button. That one starts at 15 +
    // 194 - 18 = 191 and is 114 wide, so it ends at 305, the same right edge as a full row (15 +
    // 290).
    m_favoritesButton->resize(194, kRowHeight);
    connect(m_favoritesButton, &QPushButton::clicked, this, &VLLeftTopMenuController::addFavorites);

    getFolderData();
    m_folderButton = new QPushButton(m_content);
    m_folderButton->setObjectName(QStringLiteral("folderPart"));
    m_folderButton->setGeometry(kRowX + 194 - 18, 25, 114, kRowHeight);
    // The icon sits at the left, before the folder's name (a button centres its own icon).
    auto *folderIcon = new QLabel(m_folderButton);
    folderIcon->setPixmap(iconNamed(QStringLiteral("TopMenu_Icon_Folder")));
    folderIcon->setGeometry(6, (kRowHeight - 22) / 2, 22, 22);
    // Lets clicks on the icon fall through to the button beneath it.
    folderIcon->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_labelRight = new QLabel(m_folderButton);
    // Folder names are shown literally; left to itself, a label would render text that looks like
    // HTML as markup.
    m_labelRight->setTextFormat(Qt::PlainText);
    m_labelRight->setGeometry(30, 0, 84, kRowHeight);
    // Uses value() rather than at(), so an empty list gives a blank name instead of an invalid
    // access.
    m_labelRight->setText(m_fanalArray.value(0).bookmarkForList.title);
    m_folderButton->setEnabled(true);
    connect(m_folderButton, &QPushButton::clicked, this, &VLLeftTopMenuController::selectCatalog);

    m_quickAccessButton = addRow(74, m_quickAccessIcon, QStringLiteral("qd_tab_title"), !m_internalPage);
    connect(m_quickAccessButton, &QPushButton::clicked, this, &VLLeftTopMenuController::quickAccess);
    m_shareButton = addRow(135,
        m_internalPage ? QStringLiteral("TopMenu_Icon_Share_Disabled") : QStringLiteral("AddTo_Icon_Share"),
        QStringLiteral("vl4_leftmenu_share_to"), !m_internalPage);
    connect(m_shareButton, &QPushButton::clicked, this, &VLLeftTopMenuController::Share);
    m_sendButton = addRow(180,
        m_internalPage ? QStringLiteral("TopMenu_Icon_Devices_Disabled")
                       : QStringLiteral("AddTo_Icon_Cloud-Push"),
        QStringLiteral("vl4_leftmenu_share_device"), !m_internalPage);
    connect(m_sendButton, &QPushButton::clicked, this, &VLLeftTopMenuController::sendToDevise);
    // The order must match the positions in layoutRows(), which pairs rows and heights by index.
    m_lowerRows = { m_quickAccessButton, m_shareButton, m_sendButton };

    m_badge = new QLabel(m_sendButton);
    m_badge->setObjectName(QStringLiteral("deviceNewBadge"));
    m_badge->setPixmap(iconNamed(QStringLiteral("Tips_New")));
    m_badge->setGeometry(250, 0, 34, 25);
    m_badge->setVisible(ifShowDeviceNew());
}

QPushButton *VLLeftTopMenuController::addRow(int y, const QString &icon, const QString &textKey, bool enabled)
{
    auto *button = new QPushButton(m_content);
    button->setGeometry(kRowX, y, kRowWidth, kRowHeight);
    button->setIcon(iconNamed(icon));
    button->setIconSize(QSize(22, 22));
    button->setText(VLLocalizedString(textKey));
    // Scoped to the button: the "new" badge inside it keeps its own geometry.
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding-left: 8px; }"));
    button->setEnabled(enabled);
    return button;
}

// Empty when there is no browser or no selected page; the actions that write to the store check
// for that before they begin.
QString VLLeftTopMenuController::currentUrl() const
{
    const VLViewController *page = m_browser ? m_browser->selectedController() : nullptr;
    return page ? page->url() : QString();
}

QString VLLeftTopMenuController::currentTitle() const
{
    const VLViewController *page = m_browser ? m_browser->selectedController() : nullptr;
    return page ? page->title() : QString();
}

void VLLeftTopMenuController::getFolderData()
{
    QList<Bookmark> folders;
    // A store that cannot be read leaves the root alone in the list.
    VLBookmarkStoreAccess::run([&](VLDatabase *db) {
        folders = BookmarkDBUtils::selectAllFolders(db);
        return true;
    });
    m_fanalArray = BookmarkFolderTree::build(folders, VLLocalizedString(QStringLiteral("fav_Favorites")));
}

// Works as a toggle: the first call opens the folder list, the next one closes it. selectFolder()
// relies on this to close the list after a choice.
void VLLeftTopMenuController::selectCatalog()
{
    if (m_ifShowCatalog) {
        delete m_tempView;
        m_tempView = nullptr;
        m_ifShowCatalog = false;
        layoutRows();
        return;
    }
    m_tempView = new QWidget(m_content);
    m_tempView->setObjectName(QStringLiteral("folderList"));
    for (int i = 0; i < m_fanalArray.size(); ++i) {
        const BookmarkForList &node = m_fanalArray.at(i);
        auto *row = new QPushButton(m_tempView);
        row->setProperty("nodeIndex", i);
        row->setGeometry(10, kFolderRowStep * i, 280, kFolderRowStep);
        row->setIcon(iconNamed(QStringLiteral("SideBar_Favorite_Icon_Folder")));
        // Plain text: a folder name is never markup, and a button shows no mnemonics from '&' here.
        row->setText(QString(node.bookmarkForList.title).replace(QLatin1Char('&'), QLatin1String("&&")));
        // Each level of nesting indents the name by ten more pixels: level 0 starts at 10, level 2
        // at 30.
        row->setStyleSheet(QStringLiteral("text-align: left; padding-left: %1px;").arg(10 + 10 * node.level));
        // The row remembers its index in m_fanalArray, so the list and the rows must be in the
        // same order.
        connect(row, &QPushButton::clicked, this, [this, i] { selectFolder(i); });
    }
    // Set before layoutRows(), which reads the flag to decide whether to make room for the list.
    m_ifShowCatalog = true;
    layoutRows();
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    m_tempView->show();
}

void VLLeftTopMenuController::layoutRows()
{
    // With three folders the shift is 30 * 3 + 15 = 105: the list covers 65 to 170, and the lower
    // rows move from 74, 135 and 180 to 179, 240 and 285. When closed, the shift is 0 and the rows
    // return to where the constructor put them.
    const int shift = m_ifShowCatalog ? kFolderRowStep * int(m_fanalArray.size()) + 15 : 0;
    if (m_tempView)
        m_tempView->setGeometry(0, 65, 320, shift);
    const int ys[] = { 74, 135, 180 };
    for (int i = 0; i < m_lowerRows.size(); ++i)
        m_lowerRows.at(i)->move(kRowX, ys[i] + shift);
    m_content->resize(315, m_ifShowCatalog ? kFolderRowStep * int(m_fanalArray.size()) + 240 : 225);
    // The panel stops growing at 480. Seven folders give 240 + 225 = 465 and still fit; eight
    // would give 495, so the panel stays at 480 and the content scrolls.
    resize(320, std::min(240 + shift, 480));
    // Reads the height just set, so it has to come after the panel's own resize.
    m_scrollView->resize(315, height() - 15);
}

void VLLeftTopMenuController::selectFolder(int index)
{
    if (index < 0 || index >= m_fanalArray.size())
        return;
    // Only remembers the choice. Nothing is stored until addFavorites() uses this folder's ID as
    // the parent.
    m_choosedPath = m_fanalArray.at(index).bookmarkForList;
    m_labelRight->setText(m_choosedPath.title);
    if (m_ifShowCatalog)
        selectCatalog();
}

void VLLeftTopMenuController::addFavorites()
{
    const QString url = currentUrl();
    QString title = currentTitle();
    // A page with a blank title is stored under its address.
    if (title.trimmed().isEmpty())
        title = url;
    if (url.trimmed().isEmpty()) {
        showOutcome(QStringLiteral("add_to_failed"));
        dismiss();
        return;
    }
    // The write may wait for the disk or another program's lock: the panel goes at once, and the
    // notice tells what became of the bookmark once it is written.
    QWidget *view = m_browser ? m_browser->browserView() : nullptr;
    // Copied out now, because the panel may be gone by the time the write runs.
    const qint32 folder = qint32(m_choosedPath.ID);
    // Shared by both callbacks. A duplicate and a failed write both come back as not stored, and
    // this flag tells the notice which of the two it was.
    auto exists = std::make_shared<bool>(false);
    VLBookmarkStoreAccess::runInTransactionInBackground(
        [url, title, folder, exists](VLDatabase *db) {
            // Checked again although the constructor did so for the icon: the store may have
            // changed since, and inside the transaction the check and the insert belong together.
            if (!BookmarkDBUtils::canAddURLDb(url, db)) {
                *exists = true;
                return false;
            }
            Bookmark record(title, url);
            record.type = 0;
            // An insert result of zero or less counts as a failure.
            return BookmarkDBUtils::insertBookmarkInDBParentPositionDb(record, folder, 0, db) > 0;
        },
        [view, exists](bool stored) {
            showOutcomeOver(view,
                stored        ? QStringLiteral("sucessful")
                    : *exists ? QStringLiteral("already_exists")
                              : QStringLiteral("add_to_failed"));
        },
        view);
    dismiss();
}

void VLLeftTopMenuController::quickAccess()
{
    const QString url = currentUrl();
    QString title = currentTitle();
    if (title.trimmed().isEmpty())
        title = url;
    QDItemInfo info;
    info.setUrl(url);
    info.setTitle(title);
    // Without an address there is nothing to store, so the failure is shown at once and no
    // background work is started.
    if (url.trimmed().isEmpty()) {
        showOutcome(QStringLiteral("add_to_failed"));
        dismiss();
        return;
    }
    // Checked and written as a bookmark is, in one transaction off the main thread; the grid hears
    // of the tile once it is stored.
    QWidget *view = m_browser ? m_browser->browserView() : nullptr;
    // As in addFavorites(), tells a duplicate from a failed write once the work is done.
    auto exists = std::make_shared<bool>(false);
    VLBookmarkStoreAccess::runInTransactionInBackground(
        [info, exists](VLDatabase *db) {
            if (QDDataBaseUtils::checkForSameUrlInDb(info.url(), db)) {
                *exists = true;
                return false;
            }
            return QDDataBaseUtils::insertQDTableWithInfoInDb(info, db);
        },
        [view, info, exists](bool stored) {
            if (stored) {
                // The grid adds the tile; it listens on the main thread.
                VLNotificationCenter::defaultCenter().post(
                    VLFinishAddNotification, {}, { { VLItemInfoKey, QVariant::fromValue(info) } });
            }
            showOutcomeOver(view,
                stored        ? QStringLiteral("sucessful")
                    : *exists ? QStringLiteral("already_exists")
                              : QStringLiteral("add_to_failed"));
        },
        view);
    dismiss();
}

// The mail helper takes the title first and the address second, the reverse of this method's own
// order.
QUrl VLLeftTopMenuController::shareLink(const QString &url, const QString &title)
{
    return VLCloudPromoteController::mailAddress(title, url);
}

void VLLeftTopMenuController::Share()
{
    // When the mail link cannot be opened, the browser is asked to launch the mail application
    // instead. Without a browser the panel just closes.
    if (!VLCloudPromoteController::openMail(shareLink(currentUrl(), currentTitle())) && m_browser)
        m_browser->launchMailAppOnDevice();
    dismiss();
}

void VLLeftTopMenuController::sendToDevise()
{
    // The first use of this action retires the "new" badge, so panels opened later no longer show
    // it.
    if (ifShowDeviceNew())
        writeShowDeviceNew();
    auto *target = new VLCloudAppMenuItemTarget(m_browser);
    target->setUrl(currentUrl());
    target->setUrlTitle(currentTitle());
    target->sendURL();
    dismiss();
}

// For outcomes known while the panel still exists. Background writes call showOutcomeOver()
// directly with the view they kept.
void VLLeftTopMenuController::showOutcome(const QString &tipKey)
{
    if (m_browser)
        showOutcomeOver(m_browser->browserView(), tipKey);
}

// The key serves twice, choosing the picture and naming the localized text. Callers must pass
// "sucessful" spelled exactly so, since any key other than the two compared here gets the failure
// picture.
void VLLeftTopMenuController::showOutcomeOver(QWidget *view, const QString &tipKey)
{
    if (!view)
        return;
    // The mark says what happened: a tick only for what was added, never under a failure.
    const QString picture = tipKey == QLatin1String("sucessful") ? QStringLiteral("Right.png")
        : tipKey == QLatin1String("already_exists")              ? QStringLiteral("Tips_Icon_Info.png")
                                                    : QStringLiteral("Account_Notice_Failure.png");
    showTipView(view, picture, VLLocalizedString(tipKey));
}

void VLLeftTopMenuController::showTipView(QWidget *view, const QString &imageName, const QString &tip)
{
    auto *hud = new VLProgressHUD(view);
    // With an empty image name the notice keeps its default look and only gets the text.
    if (!imageName.isEmpty()) {
        auto *image = new QLabel;
        // A whole picture ("Right.png"), not a stretchable one.
        image->setPixmap(VLImage::named(imageName).pixmap());
        hud->setCustomView(image);
    }
    hud->setLabelText(tip);
    // The notice belongs to the browser view, not the panel, so it outlasts the panel and has to
    // delete itself once hidden.
    hud->hudWasHidden = [](VLProgressHUD *hidden) { hidden->deleteLater(); };
    hud->show(true);
    hud->hideAfterDelay(true, 2.0);
}

bool VLLeftTopMenuController::ifShowDeviceNew()
{
    // True until writeShowDeviceNew() has stored something under the key; the stored value itself
    // is not looked at.
    return !VLUserDefaults::standardUserDefaults().objectForKey(kShowDeviceNewKey).isValid();
}

void VLLeftTopMenuController::writeShowDeviceNew()
{
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    defaults.setObjectForKey(true, kShowDeviceNewKey);
    defaults.synchronize();
}

// Deletes nothing here. The browser answers with a deferred deletion, so the click handler that
// called this can still return normally.
void VLLeftTopMenuController::dismiss()
{
    VLNotificationCenter::defaultCenter().post(VLLeftMenuDismiss);
}

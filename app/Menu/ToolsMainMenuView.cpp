/*
 * Builds the tools panel and keeps it current. The constructor lays out the account row, slider
 * and cells, then subscribes to account and transfer notifications, whose handlers refresh the
 * name, the picture and the download light. A click on a cell goes through buttonTouchUpInside to
 * the delegate and then to the statistics; the account row and the slider act on the browser
 * through a pointer tested before use. Cells are found by tag, their place in m_items plus one, so
 * the lookup gives null until the cells exist.
 */
#include "app/Menu/ToolsMainMenuView.h"

#include "app/Base/VLBrowserHost.h"
#include "app/Menu/LightProgressView.h"
#include "app/Menu/ToolsMainMenuItem.h"
#include "app/Menu/ToolsMainMenuViewDelegate.h"
#include "app/Utils/VLFlashLightController.h"
#include "app/Utils/VLFlashLightView.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLFileWriter.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace {

// One cell's texts: the localisation key of its title, its icon as UTF-8, and the three navigation
// levels reported when it is chosen. The row order fixes the tags, since tag 1 reads row 0.
struct Function {
    const char *titleKey;
    const char *glyph;
    const char *levels[3];
};

// By tag, 1 to 6.
const Function kFunctions[] = {
    { "main_menu_item_cloudtag", "\u2601", { "tab", "sync", "sync" } },
    { "right_side_bar_cloud_download", "\u2193", { "fun", "download", "download" } },
    { "right_side_bar_title_screenshot", "\u2702", { "fun", "snap", "snap" } },
    { "tools_label_screenlock", "\u21ba", { "fun", "screenlock", "screenlock" } },
    { "settings_view_title", "\u2699", { "option", "option", "manage" } },
    { "feedback_title", "\u2709", { "feedback", "feedback", "feedback" } },
};

// The panel's width of 330 plus a gap of 2 on the right: in a parent 1024 wide the panel runs from
// 692 to 1022.
constexpr int kPanelRightMargin = 332;

QPixmap defaultAvatar()
{
    // The account screens' own picture of nobody; a plain tile only if it does not ship.
    const QPixmap picture = VLImage::named(QStringLiteral("Account_Avatar_Image_Default")).pixmap();
    if (!picture.isNull())
        return picture;
    QPixmap avatar(38, 38);
    avatar.fill(QColor(200, 205, 215));
    return avatar;
}

} // namespace

ToolsMainMenuView::ToolsMainMenuView(const QPoint &origin, VLBrowserHost *browser, QWidget *parent)
    : QWidget(parent)
    , m_browserController(browser)
{
    setObjectName(QStringLiteral("toolsMainMenuView"));
    setGeometry(origin.x(), origin.y(), panelWidth, panelHeight);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("ToolsMainMenuView { background: rgb(245,245,245); border: 1px solid #aaa;"
                                 " border-radius: 8px; }"
                                 "QPushButton#accountButton { background: transparent; border: none;"
                                 " text-align: left; }"
                                 "QPushButton#accountButton:pressed { background: rgba(0,0,0,30); }"
                                 "QToolButton[screenLocked=\"true\"] { background: rgb(60,130,220);"
                                 " color: white; border-radius: 6px; }"));

    m_accountButton = new QPushButton(this);
    m_accountButton->setObjectName(QStringLiteral("accountButton"));
    m_accountButton->setGeometry(7, 7, 316, 55);
    connect(m_accountButton, &QPushButton::clicked, this, &ToolsMainMenuView::clickAccount);
    m_accountImage = new QLabel(this);
    m_accountImage->setGeometry(15, 15, 38, 38);
    m_accountImage->setScaledContents(true);
    // The picture and the name lie over the account button, so they must let clicks through to it.
    m_accountImage->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_accountImage->setPixmap(defaultAvatar());
    m_accountPassportLabel
        = new QLabel(VLLocalizedString(QStringLiteral("main_menu_item_account_passport")), this);
    m_accountPassportLabel->setObjectName(QStringLiteral("accountPassportLabel"));
    m_accountPassportLabel->setGeometry(65, 15, 250, 40);
    m_accountPassportLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Writes to the button, the picture and the name label, so it comes after all three are made.
    changeAccountMSG();

    auto *brightnessRow = new QWidget(this);
    brightnessRow->setGeometry(8, panelHeight - 60, panelWidth - 16, 60);
    auto *small = new QLabel(QStringLiteral("\u263c"), brightnessRow);
    small->setGeometry(10, 20, 20, 20);
    auto *large = new QLabel(QStringLiteral("\u2600"), brightnessRow);
    large->setGeometry(275, 18, 24, 24);
    QFont largeFont = large->font();
    largeFont.setPixelSize(20);
    large->setFont(largeFont);
    m_lightProgressView
        = new LightProgressView(QPoint(40, 18), browser ? browser->brightness() : 1.0f, brightnessRow);
    const VLBrowserHostPointer weakBrowser(browser);
    // The callback holds its own copy of the pointer rather than this, and a change does nothing
    // once that pointer is null.
    m_lightProgressView->setBrightnessChanged([weakBrowser](float value) {
        if (weakBrowser)
            weakBrowser->setBrightness(value);
    });

    for (int index = 0; index < 6; ++index) {
        const int tag = index + 1;
        // Three columns 100 apart and two rows 85 apart: index 4 is column 1, row 1, at x 120, y
        // 165.
        auto *item = new ToolsMainMenuItem(QPoint((index % 3) * 100 + 20, (index / 3) * 85 + 80), this);
        item->setObjectName(QStringLiteral("toolsItem%1").arg(tag));
        item->setProperty("tag", tag);
        item->button()->setProperty("tag", tag);
        item->button()->setText(QString::fromUtf8(kFunctions[index].glyph));
        item->setTitle(VLLocalizedString(QString::fromLatin1(kFunctions[index].titleKey)));
        connect(item->button(), &QToolButton::clicked, this, [this, tag] { buttonTouchUpInside(tag); });
        m_items.append(item);
    }
    // One size for every title: the largest at which the longest still fits its cell.
    int titleSize = 14;
    for (ToolsMainMenuItem *item : std::as_const(m_items))
        titleSize = std::min(titleSize, item->fittingTitlePixelSize());
    // A second pass is needed because setTitle sized each cell on its own; a later setTitle on one
    // cell would size that cell alone again.
    for (ToolsMainMenuItem *item : std::as_const(m_items))
        item->setTitlePixelSize(titleSize);

    // The stored orientation starts at 0, so this call does move the panel: its x then comes from
    // the parent's width, and origin decides just y. A parent as wide as it is high counts as 3.
    if (parent)
        setInterfaceOrientation(parent->width() >= parent->height() ? 3 : 1);

    // The light is a child of the download cell and sits over its icon button, so the cells must
    // be there first.
    m_flashLightView = new VLFlashLightView(itemWithTag(2));
    m_flashLightView->setGeometry(40, 0, 18, 18);
    m_flashLightView->setFlashLightState(0);
    if (VLFlashLightController::flashViewIsHidden())
        m_flashLightView->hide();
    else
        changeDownload();

    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(
        this, VLAccountAvatarDownloadedNotification, [this](const VLNotification &) { changeAccountMSG(); });
    center.addObserver(
        this, VLAccountChangedNotification, [this](const VLNotification &) { updateUserName(); });
    center.addObserver(this, VLDownloadedNotification, [this](const VLNotification &) { changeDownload(); });
    center.addObserver(this, CloudAppDelegate::kCloudTransfersChangedNotification,
        [this](const VLNotification &) { changeDownload(); });
}

ToolsMainMenuView::~ToolsMainMenuView()
{
    // The observers capture this, so they must be gone before the view is.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void ToolsMainMenuView::setInterfaceOrientation(int orientation)
{
    // Repeating the current value leaves the panel where it is. Without a parent the value is
    // stored but nothing moves.
    if (orientation == m_interfaceOrientation)
        return;
    m_interfaceOrientation = orientation;
    if (parentWidget())
        move(parentWidget()->width() - kPanelRightMargin, y());
}

void ToolsMainMenuView::setScreenLock(bool locked)
{
    if (!locked)
        return;
    if (ToolsMainMenuItem *item = itemWithTag(4)) {
        item->button()->setProperty("screenLocked", true);
        // Changing a property does not restyle the button; assigning the same sheet again makes Qt
        // match the screenLocked rule anew.
        item->button()->setStyleSheet(item->button()->styleSheet());
    }
}

void ToolsMainMenuView::setCloudTabButtonState(int state)
{
    ToolsMainMenuItem *cell = itemWithTag(1);
    if (!cell)
        return;
    if (state == 0) {
        cell->button()->setEnabled(true);
        if (m_blockView)
            m_blockView->deleteLater();
        // deleteLater removes the cover later, from the event loop, so the pointer is cleared here
        // for blockView() to report null at once.
        m_blockView = nullptr;
        return;
    }
    cell->button()->setEnabled(false);
    if (m_blockView)
        m_blockView->deleteLater();
    // A child of the panel, not of the cell, so the cell's geometry fits it unchanged; made after
    // the cells, it lies above them.
    auto *cover = new QWidget(this);
    cover->setObjectName(QStringLiteral("blockView"));
    cover->setGeometry(cell->geometry());
    cover->setAttribute(Qt::WA_StyledBackground);
    cover->setStyleSheet(QStringLiteral("background: rgba(0,0,0,153); border-radius: 5px;"));
    auto *label = new QLabel(VLLocalizedString(state == 1 ? QStringLiteral("right_side_bar_cloud_upload")
                                                          : QStringLiteral("right_side_bar_cloud_download"))
            + QStringLiteral("..."),
        cover);
    label->setObjectName(QStringLiteral("blockLabel"));
    label->setGeometry(0, cell->height() - 25, cell->width(), 20);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("background: transparent; color: white; font-weight: bold;"));
    // A child added to a parent already on screen stays hidden until shown.
    cover->show();
    m_blockView = cover;
}

ToolsMainMenuItem *ToolsMainMenuView::itemWithTag(int tag) const
{
    return tag >= 1 && tag <= m_items.size() ? m_items.at(tag - 1) : nullptr;
}

void ToolsMainMenuView::buttonTouchUpInside(int tag)
{
    if (m_delegate)
        m_delegate->toolsMainMenuViewDidSelectFunction(this, tag);
    // A tag outside 1 to 6 reaches the delegate but has no row to report. From here on no member
    // is read, as the delegate may have closed the panel.
    if (tag < 1 || tag > 6)
        return;
    const Function &function = kFunctions[tag - 1];
    UIUEStatisticsUtils::uiueStatisticsWith(
        { QStringLiteral("ui"), QStringLiteral("more_menu"), QStringLiteral("nav"),
            QString::fromLatin1(function.levels[0]), QString::fromLatin1(function.levels[1]),
            QString::fromLatin1(function.levels[2]), QVariant(), -1, false });
}

void ToolsMainMenuView::clickAccount()
{
    // Copied to a local and tested again after the first call, so the second uses neither this
    // view's member nor a browser that went away meanwhile.
    const VLBrowserHostPointer browser = m_browserController;
    if (!browser)
        return;
    browser->didTapinAvatarImage();
    if (browser)
        browser->dismissToolsMainMenu();
}

void ToolsMainMenuView::changeAccountMSG()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    // During a sign-in the row shows a waiting text and is disabled, and the picture stays as it
    // was.
    if (account->isLogining()) {
        m_accountPassportLabel->setText(VLLocalizedString(QStringLiteral("account_logining")));
        m_accountButton->setEnabled(false);
        return;
    }
    QPixmap avatar;
    // The picture may still be on its way to the disk.
    const std::optional<VLUser> user = account->currentUser();
    if (const std::optional<QByteArray> picture
        = user ? VLFileWriter::contentOf(user->avatarFilePath) : std::nullopt)
        avatar.loadFromData(*picture);
    // No user, no file content or bytes that do not decode each leave avatar null, which selects
    // the default picture.
    m_accountImage->setPixmap(avatar.isNull() ? defaultAvatar() : avatar);
    updateUserName();
}

void ToolsMainMenuView::updateUserName()
{
    // Undoes the disabling that changeAccountMSG does during a sign-in.
    m_accountButton->setEnabled(true);
    if (const std::optional<VLUser> user = VLAccountManager::sharedInstance()->currentUser())
        m_accountPassportLabel->setText(user->userName);
}

void ToolsMainMenuView::changeDownload()
{
    VLFlashLightController::changeFlashLightViewState(m_flashLightView);
}

/*
 * Builds and runs the signed-in user's page. The constructor makes the widgets once; reloadData
 * fills the texts from m_currentUser, and layoutPage places things again on each resize. showEvent
 * takes a fresh copy of the user and subscribes to the account notifications, and hideEvent undoes
 * both, so m_currentUser is empty while the page is hidden. A new avatar goes from the action
 * sheet to the file picker, is turned into a JPEG and handed to VLAccountManager, and a cover with
 * a time limit waits for the result. Closing and signing out both find the navigation and the
 * browser through the parent chain.
 */
#include "app/Account/AccountDetailViewController.h"

#include "app/Account/UserAvatarView.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Base/UserLevelView.h"
#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLModalWaitingView.h"
#include "core/Account/VLAccountManager.h"
#include "core/Guest/VLGuestDataExporter.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLActionSheet.h"
#include "platform/VLAlertView.h"
#include "platform/VLFileWriter.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLStringFormat.h"

#include <QBuffer>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <optional>

using namespace VLAccountScreenSupport;

namespace {

// In pixels, for the longer side. Smaller pictures are never enlarged to reach it.
constexpr int kMaxAvatarSide = 960;
// In milliseconds, counted from showWaitingView. One limit spans both the upload and the arrival
// of the new picture after it.
constexpr int kWaitingLimitMs = 30000;

// The title column runs from x = 15 to 115 and is right-aligned, so titles end just before the
// values, which start at x = 122.
QLabel *cellTitleLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(15, 12, 100, 20);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setStyleSheet(
        QStringLiteral("color: rgb(136, 136, 136); font-size: 16px; background: transparent;"));
    return label;
}

// The size is set on the font, not in a style sheet, because reloadData later shrinks the name's
// font with setFont and a style sheet size would win over that.
QLabel *valueLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    QFont font = label->font();
    font.setPixelSize(16);
    label->setFont(font);
    return label;
}

// The rule is bound to the object name so that the border and white background stay on the box
// itself; a rule without a selector would also apply to the labels and buttons inside it.
QWidget *group(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("accountGroup"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(QStringLiteral(
        "#accountGroup { background: white; border: 1px solid rgb(196, 200, 206); border-radius: 8px; }"));
    return box;
}

} // namespace

AccountDetailViewController::AccountDetailViewController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("AccountDetailViewController"));
    setWindowTitle(VLLocalizedString(QStringLiteral("account_detail_view_title")));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(0xF4, 0xF5, 0xF7));
    setPalette(palette);

    m_content = new QWidget(this);
    m_group = group(m_content);
    cellTitleLabel(VLLocalizedString(QStringLiteral("account_detail_label_email")), m_group);
    m_userName = valueLabel(m_group, "userName");
    auto *divider = new QWidget(m_group);
    divider->setObjectName(QStringLiteral("rowDivider"));
    // Wider than any column needs; the group clips its children, so the line simply ends at the
    // group's edge. It closes the 44-pixel name row, and the second row starts at y = 45.
    divider->setGeometry(0, 44, 2000, 1);
    divider->setStyleSheet(QStringLiteral("background: rgb(214, 217, 222);"));
    m_avatarView = new UserAvatarView(QRect(40, 45 + 15, 70, 70), true, m_group);
    connect(m_avatarView->avatarButton(), &QAbstractButton::clicked, this, [this] { modifyAvater(); });
    m_onlineTime = valueLabel(m_group, "onlineTime");
    m_nextLevel = valueLabel(m_group, "nextLevel");

    m_securityHeader = new QLabel(
        VLLocalizedString(QStringLiteral("account_detail_tableview_section_title_security")), m_content);
    m_securityHeader->setStyleSheet(
        QStringLiteral("color: rgb(76, 86, 108); font-size: 16px; font-weight: bold;"));
    m_securityGroup = group(m_content);
    m_passwordRow = new QPushButton(
        VLLocalizedString(QStringLiteral("account_detail_tableview_cell_title_changepassword")),
        m_securityGroup);
    m_passwordRow->setObjectName(QStringLiteral("passwordRow"));
    m_passwordRow->setFlat(true);
    m_passwordRow->setCursor(Qt::PointingHandCursor);
    m_passwordRow->setStyleSheet(
        QStringLiteral("QPushButton { text-align: left; padding-left: 15px; font-size: 17px;"
                       " font-weight: bold; border: none; background: transparent; }"
                       "QPushButton:pressed { background: rgb(220, 228, 240); }"));
    // The order matters: changePassword reads the region from m_currentUser, which hideEvent
    // clears, and finds the browser through the sheet that dismiss closes.
    connect(m_passwordRow, &QPushButton::clicked, this, [this] {
        changePassword();
        dismiss();
    });

    m_logoutButton = redButton(VLLocalizedString(QStringLiteral("account_detail_button_title_logout")), this);
    m_logoutButton->setObjectName(QStringLiteral("logoutButton"));
    connect(m_logoutButton, &QAbstractButton::clicked, this, [this] { logoutButtonDidClick(); });

    auto *close = new QPushButton(VLLocalizedString(QStringLiteral("navbaritem_title_close")));
    close->setObjectName(QStringLiteral("closeButton"));
    connect(close, &QPushButton::clicked, this, [this] { dismiss(); });
    close->setParent(this);
    // Hidden so that it does not appear on the page itself at (0, 0) as an ordinary child; its
    // place is the navigation bar.
    close->hide();
    VLNavigationController::setLeftBarWidget(this, close);

    m_waitingTimeout = new QTimer(this);
    m_waitingTimeout->setSingleShot(true);
    // Runs only if neither a failed upload nor a downloaded avatar has called dismissWaitingView
    // first, since that stops the timer. The cover goes before the alert so that the alert is not
    // shown over a blocked page.
    connect(m_waitingTimeout, &QTimer::timeout, this, [this] {
        dismissWaitingView();
        VLAlertView *alert = new VLAlertView(this, QString(), QStringLiteral("upload avatar failed."),
            VLLocalizedString(QStringLiteral("ok")));
        alert->show(nullptr);
    });

    // Fills the page before its first show. reloadData must come after the labels and m_group
    // exist, because it creates the level badge inside the group.
    m_currentUser = VLAccountManager::sharedInstance()->currentUser();
    reloadData();
    setUserAvatar();
    layoutPage();
}

AccountDetailViewController::~AccountDetailViewController()
{
    // Needed when the page is destroyed while shown: by the time the base destructor hides the
    // widget, this class's hideEvent is no longer called, and the observers hold a plain pointer
    // to this.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

void AccountDetailViewController::layoutPage()
{
    const int x = (width() - kColumnWidth) / 2;
    // The lowest 84 pixels are left out of the content for the sign-out button, which is a child
    // of the page and is placed from the bottom edge. Inside the content the parts are stacked by
    // fixed offsets: the group from 30 to 175, the header from 190 to 214, the password group from
    // 218 to 262.
    m_content->setGeometry(0, 0, width(), height() - 84);
    m_group->setGeometry(x, 30, kColumnWidth, 145);
    m_userName->setGeometry(122, 12, kColumnWidth - 122 - 10, 20);
    m_securityHeader->setGeometry(x + 10, 190, kColumnWidth - 20, 24);
    m_securityGroup->setGeometry(x, 218, kColumnWidth, 44);
    // One pixel smaller on each side than its group, so that the pressed colour does not paint
    // over the border.
    m_passwordRow->setGeometry(1, 1, kColumnWidth - 2, 42);
    m_logoutButton->setGeometry(x, height() - 20 - kFieldHeight, kColumnWidth, kFieldHeight);
    // The cover is no part of a layout, so it has to be stretched by hand when the page is resized
    // during an upload.
    if (QWidget *cover = waitingView())
        cover->setGeometry(rect());
}

void AccountDetailViewController::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPage();
}

// For example, grade 4 with 50 online gives 2 * 5 * 7 - 50 = 20. The result is not clamped: it is
// zero or negative once the online time reaches the threshold.
int AccountDetailViewController::timeToNextLevel(int grade, int onlineTime)
{
    return 2 * (grade + 1) * (grade + 3) - onlineTime;
}

void AccountDetailViewController::reloadData()
{
    // Without a user the page shows the fields of a default VLUser instead of failing.
    const VLUser user = m_currentUser.value_or(VLUser());
    m_userName->setText(user.userName);
    // A long name gets a smaller font rather than being cut.
    QFont nameFont = m_userName->font();
    // Tries 16 down to 11 pixels and stops at the first size that fits the label's width. If none
    // fits, 11 stays. Starting from 16 each time lets a shorter name grow back.
    for (int size = 16; size >= 11; --size) {
        nameFont.setPixelSize(size);
        if (QFontMetrics(nameFont).horizontalAdvance(user.userName) <= kColumnWidth - 122 - 10)
            break;
    }
    m_userName->setFont(nameFont);
    // The badge draws its level only in its constructor, so a changed level needs a new one.
    // m_levelView is a QPointer and becomes null on the delete.
    if (!m_levelView || m_levelView->level() != user.grade) {
        delete m_levelView;
        m_levelView = new UserLevelView(user.grade, false, m_group);
        m_levelView->setObjectName(QStringLiteral("levelView"));
        m_levelView->move(122, 45 + 12);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_levelView->show();
    }
    // The two lines hang below the badge: with its height of 16 this is 45 + 12 + 16 + 8 = 81, so
    // the online time sits at y = 81 and the next level at 109, within the group's 145.
    const int below = 45 + 12 + m_levelView->height() + 8;
    m_onlineTime->setText(VLStringWithFormat(
        VLLocalizedString(QStringLiteral("account_detail_label_onlinetime")), { user.onlineTime }));
    m_onlineTime->setGeometry(122, below, kColumnWidth - 122 - 10, 20);
    m_nextLevel->setText(
        VLStringWithFormat(VLLocalizedString(QStringLiteral("account_detail_label_update_remain_time")),
            { timeToNextLevel(user.grade, user.onlineTime) }));
    m_nextLevel->setGeometry(122, below + 28, kColumnWidth - 122 - 10, 20);
}

void AccountDetailViewController::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt can send a second show event without this class having unsubscribed; the flag keeps each
    // observer from being added twice.
    if (!m_observing) {
        m_observing = true;
        auto &center = VLNotificationCenter::defaultCenter();
        center.addObserver(this, VLAccountProfileUpdatedNotification,
            [this](const VLNotification &) { userProfileDidChange(); });
        center.addObserver(this, VLAccountAvatarDownloadedNotification,
            [this](const VLNotification &) { avatarDidFinishedDownload(); });
    }
    // Picks up profile changes made while the page was hidden, for which it received no
    // notification.
    m_currentUser = VLAccountManager::sharedInstance()->currentUser();
    reloadData();
}

void AccountDetailViewController::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (m_observing) {
        m_observing = false;
        VLNotificationCenter::defaultCenter().removeObserver(this);
    }
    // From here until the next show, currentUser() returns nothing. Code that must work while
    // hidden has to ask VLAccountManager, as setUserAvatar does.
    m_currentUser.reset();
}

void AccountDetailViewController::dismiss()
{
    // Looked up before the sheet is dismissed, because browserOf finds the browser through that
    // sheet.
    VLBrowserHost *browser = browserOf(this);
    if (auto *sheet = qobject_cast<VLSetNavController *>(navigationOf(this)))
        sheet->dismiss();
    if (browser)
        browser->setAccountNav(nullptr);
}

QString AccountDetailViewController::passwordSiteAddress(const QString &regionDomain)
{
    // Only the exact value "cn" picks the Cn setting; every other region, an empty one included,
    // uses the Com setting.
    const QString key = regionDomain == QLatin1String("cn") ? QStringLiteral("passwordSiteHostCn")
                                                            : QStringLiteral("passwordSiteHostCom");
    QString host = VLServiceSettings::stringValue(key);
    // A host without a scheme gets https; a setting that already contains "://" is kept. An empty
    // setting stays empty and does not become a bare scheme.
    if (!host.isEmpty() && !host.contains(QLatin1String("://")))
        host.prepend(QLatin1String("https://"));
    return host;
}

void AccountDetailViewController::changePassword()
{
    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("ui"), QStringLiteral("avatar_menu"),
        QStringLiteral("avatar"), QStringLiteral("account"), QStringLiteral("password"),
        QStringLiteral("modify"), QVariant(), -1, false });
    const QString region = m_currentUser ? m_currentUser->regionDomain : QString();
    openInNewTab(this, passwordSiteAddress(region));
}

void AccountDetailViewController::logoutButtonDidClick()
{
    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("user"), QStringLiteral("default"),
        QStringLiteral("default"), QStringLiteral("browser"), QStringLiteral("account"),
        QStringLiteral("login"), QVariant(), 0, false });
    VLGuestDataExporter::sharedInstance()->destroy();
    VLAccountManager::sharedInstance()->logoutAndClearUserData(false);
    // Unlike dismiss, signing out leaves the sheet open and puts the sign-in page on top of this
    // one.
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLLoginViewController);
    if (VLBrowserHost *browser = browserOf(this))
        browser->setAccountNav(nullptr);
}

void AccountDetailViewController::modifyAvater()
{
    // No camera here: the chooser offers the image files only.
    auto *sheet = new VLActionSheet(
        QString(), { VLLocalizedString(QStringLiteral("account_edit_avatar_from_album")) });
    m_avaterSheet = sheet;
    // The answer comes later, when the page may already be gone, so the callback holds a QPointer
    // and checks it. The statistics call needs no page and stands before that check.
    const QPointer<AccountDetailViewController> self(this);
    sheet->showFromPointInView(QPoint(0, m_avatarView->height()), m_avatarView, [self](int index) {
        UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("ui"), QStringLiteral("avatar_menu"),
            QStringLiteral("avatar"), QStringLiteral("account"), QStringLiteral("photo"),
            QStringLiteral("edit"), QVariant(), -1, false });
        if (self && index == 0)
            self->editAvatarByAlbum();
    });
}

void AccountDetailViewController::editAvatarByAlbum()
{
    // One picker at a time. The QPointer also turns null when a cancelled dialog deletes itself,
    // so cancelling does not block the next attempt.
    if (m_imagePicker)
        return;
    auto *picker = new QFileDialog(this, VLLocalizedString(QStringLiteral("account_edit_avatar_from_album")),
        QString(), QStringLiteral("Images (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
    picker->setOption(QFileDialog::DontUseNativeDialog);
    picker->setFileMode(QFileDialog::ExistingFile);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    m_imagePicker = picker;
    connect(picker, &QFileDialog::fileSelected, this,
        [this](const QString &path) { imagePickerDidFinishPickingFile(path); });
    // open() returns at once, unlike exec(); the choice arrives through fileSelected.
    picker->open();
}

QImage AccountDetailViewController::avatarImageForUpload(const QImage &upright)
{
    const int w = upright.width();
    const int h = upright.height();
    // Squares too: an avatar is usually a square crop, and the limit is about the longer side.
    if (std::max(w, h) <= kMaxAvatarSide)
        return upright;
    // The longer side becomes 960 and the other follows in integer arithmetic, rounded down: 1920
    // x 1080 gives 960 x 540, and 1000 x 333 gives 960 x 319.
    const QSize size = w >= h ? QSize(kMaxAvatarSide, h * kMaxAvatarSide / w)
                              : QSize(w * kMaxAvatarSide / h, kMaxAvatarSide);
    return upright.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Returns an empty array both when the file cannot be decoded and when the JPEG cannot be written;
// the caller treats the two alike.
QByteArray AccountDetailViewController::avatarJpegFromFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true); // the stored orientation, applied once
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(100);
    if (!writer.write(avatarImageForUpload(image)))
        return {};
    return jpeg;
}

void AccountDetailViewController::imagePickerDidFinishPickingFile(const QString &path)
{
    // The dialog is still closing at this point and is deleted later; clearing the pointer now
    // lets a new picker open straight away.
    m_imagePicker = nullptr;
    const QByteArray jpeg = avatarJpegFromFile(path);
    if (jpeg.isEmpty()) {
        VLAlertView *alert = new VLAlertView(this, QString(), QStringLiteral("upload avatar failed."),
            VLLocalizedString(QStringLiteral("ok")));
        alert->show(nullptr);
        return;
    }
    // The upload may end after the page has been destroyed, so its result is delivered only if the
    // page still exists.
    const QPointer<AccountDetailViewController> self(this);
    VLAccountManager::sharedInstance()->replaceAvatarWithImageResult(jpeg, [self](const QVariantMap &result) {
        if (self)
            self->userAvatarDidUpload(result);
    });
    showWaitingView();
}

QWidget *AccountDetailViewController::waitingView() const
{
    // The cover is found by its object name and not kept in a member, so this returns null as soon
    // as dismissWaitingView has cleared the name.
    return findChild<VLModalWaitingView *>(QStringLiteral("waitingView"), Qt::FindDirectChildrenOnly);
}

void AccountDetailViewController::showWaitingView()
{
    auto *cover = new VLModalWaitingView;
    // This name is what waitingView() searches for; without it the cover could be neither resized
    // nor dismissed.
    cover->setObjectName(QStringLiteral("waitingView"));
    cover->showInView(this);
    m_waitingTimeout->start(kWaitingLimitMs);
}

void AccountDetailViewController::dismissWaitingView()
{
    // Stopped first, and even when there is no cover, so that the failure alert cannot appear
    // after the wait has ended.
    m_waitingTimeout->stop();
    if (auto *cover = qobject_cast<VLModalWaitingView *>(waitingView())) {
        // Clearing the name keeps a cover that is still on its way out from being taken for a
        // current one.
        cover->setObjectName(QString());
        cover->dismiss();
    }
}

void AccountDetailViewController::setUserAvatar()
{
    // Asks the manager and not m_currentUser, which is empty while the page is hidden. No user, no
    // file or undecodable data all leave a null image, for which the avatar view shows its default
    // picture.
    const std::optional<VLUser> user = VLAccountManager::sharedInstance()->currentUser();
    QImage image;
    // The picture may still be on its way to the disk.
    if (const std::optional<QByteArray> picture
        = user ? VLFileWriter::contentOf(user->avatarFilePath) : std::nullopt)
        image = QImage::fromData(*picture);
    m_avatarView->setUserAvatar(image);
}

void AccountDetailViewController::userProfileDidChange()
{
    m_currentUser = VLAccountManager::sharedInstance()->currentUser();
    reloadData();
}

void AccountDetailViewController::avatarDidFinishedDownload()
{
    // Any downloaded avatar ends the wait, whether or not this page started an upload; with no
    // cover up the call does nothing visible.
    dismissWaitingView();
    setUserAvatar();
}

void AccountDetailViewController::userAvatarDidUpload(const QVariantMap &result)
{
    // Success only means that the upload was accepted. The timer keeps running, so the cover still
    // goes if the download never comes.
    if (isSuccess(result))
        return; // the cover stays until the new picture has come
    dismissWaitingView();
    VLAlertView *alert = new VLAlertView(
        this, QString(), QStringLiteral("upload avatar failed."), VLLocalizedString(QStringLiteral("ok")));
    alert->show(nullptr);
}

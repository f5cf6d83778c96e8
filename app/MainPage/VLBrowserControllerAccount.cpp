// The browser's way into the account screens: the avatar button of the navigation bar and the
// sheet it opens.
#include "app/Account/AccountDetailViewController.h"
#include "app/Account/UserAvatarView.h"
#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Base/VLButton.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserController.h"
#include "core/Account/VLAccountManager.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLFileWriter.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QHBoxLayout>
#include <QImage>

#include <optional>

namespace {
constexpr int kToolbarAvatarSide = 36;
}

// Puts the avatar view into the given bar and ties it to the account. A click leads to
// didTapinAvatarImage(), and the two notifications lead back to setUserAvatar().
void VLBrowserController::setUpAvatarButton(QHBoxLayout *bar)
{
    auto *avatar = new UserAvatarView(
        QRect(0, 0, kToolbarAvatarSide, kToolbarAvatarSide), false, m_chrome->navBarView());
    avatar->setObjectName(QStringLiteral("userAvatarView"));
    avatar->setFixedSize(kToolbarAvatarSide, kToolbarAvatarSide);
    avatar->avatarButton()->setToolTip(VLLocalizedString("browser_tooltip_account"));
    avatar->avatarButton()->setAccessibleName(avatar->avatarButton()->toolTip());
    bar->addWidget(avatar);
    m_userAvatarView = avatar;
    // The click is connected with the avatar as its context, not the controller, so the guarded
    // pointer covers a click that arrives once the controller is gone.
    const QPointer<VLBrowserController> self(this);
    connect(avatar->avatarButton(), &QAbstractButton::clicked, avatar, [self] {
        if (self)
            self->didTapinAvatarImage();
    });
    // The account can change before its picture has been fetched, so both events are observed: the
    // first redraws for the new user, the second redraws when the file has arrived.
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(
        this, VLAccountChangedNotification, [this](const VLNotification &) { userDidChange(); });
    center.addObserver(
        this, VLAccountAvatarDownloadedNotification, [this](const VLNotification &) { setUserAvatar(); });
    // The observers only report later changes, so the user already current is drawn here.
    setUserAvatar();
}

UserAvatarView *VLBrowserController::userAvatarView() const
{
    return m_userAvatarView;
}

void VLBrowserController::setUserAvatar()
{
    if (!m_userAvatarView)
        return;
    const std::optional<VLUser> user = VLAccountManager::sharedInstance()->currentUser();
    QImage image;
    // The picture may still be on its way to the disk.
    if (const std::optional<QByteArray> picture
        = user ? VLFileWriter::contentOf(user->avatarFilePath) : std::nullopt)
        image = QImage::fromData(*picture);
    // Without a user, a readable file or a picture that decodes, the image is still null here. It
    // is handed over all the same, so the last user's picture is not simply left in place.
    m_userAvatarView->setUserAvatar(image);
}

void VLBrowserController::userDidChange()
{
    setUserAvatar();
}

void VLBrowserController::didTapinAvatarImage()
{
    // Recorded before the check below, so a click made while a sheet is already open is counted
    // too.
    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("ui"), QStringLiteral("browser"),
        QStringLiteral("avatar"), QStringLiteral("account"), QStringLiteral("avatar"), QStringLiteral("menu"),
        QVariant(), -1, false });
    if (m_accountSheet || !m_mainView)
        return; // one sheet at a time
    VLSetNavController *navigation = nullptr;
    // The default user gets the login screen, anyone else the account details. Only the details
    // sheet is kept in m_accountNav, while m_accountSheet holds either one and blocks a second.
    if (VLAccountManager::sharedInstance()->isDefaultUser()) {
        navigation = new VLSetNavController(new VLLoginViewController);
    } else {
        navigation = new VLSetNavController(new AccountDetailViewController);
        m_accountNav = navigation;
    }
    navigation->setBrowser(this);
    m_accountSheet = navigation;
    navigation->present(m_mainView->window());
}

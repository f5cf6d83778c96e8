/*
 * Shows a name and a level badge for a user, or a sign-in title with a hint line for a guest.
 * bindUserData() switches between the two and hides the hint while a badge takes its place.
 */
#include "app/Menu/UserInformationView.h"

#include "app/Base/UserLevelView.h"
#include "core/Account/VLUser.h"
#include "platform/VLLocalization.h"

#include <QLabel>

UserInformationView::UserInformationView(const QRect &frame, QWidget *parent)
    : QWidget(parent)
{
    setGeometry(frame);
    const int width = frame.width();
    m_titleView = new QLabel(VLLocalizedString(QStringLiteral("account_signin")), this);
    m_titleView->setObjectName(QStringLiteral("titleView"));
    m_titleView->setGeometry(71, 13, width - 71, 20);
    m_titleView->setStyleSheet(QStringLiteral("color: rgb(0, 92, 186); font-weight: bold; font-size: 14px;"));
    m_subTitleView = new QLabel(VLLocalizedString(QStringLiteral("menu_item_account_subtitle_tips")), this);
    m_subTitleView->setObjectName(QStringLiteral("subTitleView"));
    m_subTitleView->setGeometry(71, 34, width - 71, 20);
    m_subTitleView->setStyleSheet(QStringLiteral("color: rgb(147, 147, 147); font-size: 12px;"));
}

void UserInformationView::bindUserData(const std::optional<VLUser> &user)
{
    if (!user) {
        m_titleView->setText(VLLocalizedString(QStringLiteral("account_signin")));
        if (m_userLevelView)
            m_userLevelView->deleteLater();
        // Cleared at once, as deleteLater acts later and the next bind must not meet the old
        // badge.
        m_userLevelView = nullptr;
        m_subTitleView->show();
        return;
    }
    // A nickname of blanks alone counts as missing; any other is shown untrimmed.
    m_titleView->setText(user->nickName.trimmed().isEmpty() ? user->userName : user->nickName);
    // The same grade keeps its badge, and the hint is already hidden from when that badge was
    // made.
    if (m_userLevelView && m_userLevelView->level() == user->grade)
        return;
    if (m_userLevelView)
        m_userLevelView->deleteLater();
    auto *badge = new UserLevelView(user->grade, true, this);
    badge->setGeometry(m_subTitleView->geometry());
    m_userLevelView = badge;
    m_subTitleView->hide();
    badge->show();
}

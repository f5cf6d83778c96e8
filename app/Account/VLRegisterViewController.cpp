/*
 * Offers two ways to sign up and pushes the form for the chosen one. The constructor builds the
 * labels and buttons in one column and resizeEvent places them. Each click goes to a method that
 * pushes a new screen on the navigation controller; no choice is stored here.
 */
#include "app/Account/VLRegisterViewController.h"

#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLRegisterEmailViewController.h"
#include "app/Account/VLRegisterPhoneViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>

using namespace VLAccountScreenSupport;

VLRegisterViewController::VLRegisterViewController(QWidget *parent)
    : VLBaseViewController(parent)
{
    prepareScreen(this, QStringLiteral("VLRegisterViewController"), QStringLiteral("account_register_title"));
    m_topBg = imageView(picture(QStringLiteral("Banner")), this);
    m_column = new QWidget(this);
    m_selectLabel
        = formLabel(VLLocalizedString(QStringLiteral("account_register_choice_title")), 18, m_column);
    m_phoneNumLabel
        = formLabel(VLLocalizedString(QStringLiteral("account_register_mobile_prompt")), 15, m_column);
    m_phoneNumBtn = blueButton(VLLocalizedString(QStringLiteral("account_register_mobile")), m_column);
    m_phoneNumBtn->setObjectName(QStringLiteral("mobileButton"));
    m_emailLabel
        = formLabel(VLLocalizedString(QStringLiteral("account_register_email_prompt")), 15, m_column);
    m_emailBtn = blueButton(VLLocalizedString(QStringLiteral("account_register_email")), m_column);
    m_emailBtn->setObjectName(QStringLiteral("emailButton"));
    // Translated texts may be longer than the column is wide, so they wrap instead of being cut
    // off.
    for (QLabel *label : { m_selectLabel, m_phoneNumLabel, m_emailLabel })
        label->setWordWrap(true);
    connect(m_phoneNumBtn, &QAbstractButton::clicked, this, [this] { phoneNumButtonClick(); });
    connect(m_emailBtn, &QAbstractButton::clicked, this, [this] { emailButtonClick(); });
    setPopBackButton(this);
}

void VLRegisterViewController::resizeEvent(QResizeEvent *event)
{
    VLBaseViewController::resizeEvent(event);
    layoutBannerAndColumn(this, m_topBg, m_column);
    // All positions are relative to the column. Each prompt is 44 high and its button starts 4
    // below it: 70 + 44 + 4 = 118 and 186 + 44 + 4 = 234.
    m_selectLabel->setGeometry(0, 24, kColumnWidth, 28);
    m_phoneNumLabel->setGeometry(0, 70, kColumnWidth, 44);
    m_phoneNumBtn->setGeometry(0, 118, kColumnWidth, kFieldHeight);
    m_emailLabel->setGeometry(0, 186, kColumnWidth, 44);
    m_emailBtn->setGeometry(0, 234, kColumnWidth, kFieldHeight);
}

// Every press makes a fresh form. The form is created only inside the check, so outside a
// navigation controller nothing is built that would have no owner.
void VLRegisterViewController::phoneNumButtonClick()
{
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLRegisterPhoneViewController);
}

void VLRegisterViewController::emailButtonClick()
{
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLRegisterEmailViewController);
}

// Does nothing when the screen is not inside a navigation controller.
void VLRegisterViewController::backButtonClicked()
{
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->popViewController();
}

/*
 * Builds the shared part of a sign-up form and takes a successful sign-up on to a signed-in
 * account. The register button and Return in the password field both lead to the subclass's
 * registerButtonClick. The service's answer goes through signUpAnswered, which starts the sign-in,
 * and handleLoginResult, which pushes the account page. The agreement box gates both ways of
 * registering.
 */
#include "app/Account/VLSignUpFormController.h"

#include "app/Account/AccountDetailViewController.h"
#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLUnderlineButton.h"
#include "app/Account/VLUserAgreementViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Account/VLAccountManager.h"
#include "core/Account/VLUser.h"
#include "core/Guest/VLGuestDataExporter.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace VLAccountScreenSupport;

VLSignUpFormController::VLSignUpFormController(const QString &registerTitle, QWidget *parent)
    : VLBaseViewController(parent)
{
    prepareScreen(this, QString(), QString());
    m_topBg = imageView(picture(QStringLiteral("Banner")), this);
    m_column = new QWidget(this);
    m_textBg = imageView(VLImage(), m_column);
    m_password = textField(QString(), m_column);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_checkboxBtn = new VLButton(m_column);
    m_checkboxBtn->setObjectName(QStringLiteral("agreementBox"));
    m_checkboxBtn->setImageForState(picture(QStringLiteral("CheckBox_Normal")), VLButton::Normal);
    m_checkboxBtn->setImageForState(picture(QStringLiteral("CheckBox_Pressed")), VLButton::Selected);
    m_checkboxBtn->setSelected(true);
    m_agreeLabel = formLabel(VLLocalizedString(QStringLiteral("account_agree")), 14, m_column);
    m_vlAgreementBtn
        = new VLUnderlineButton(VLLocalizedString(QStringLiteral("account_user_agreement")), m_column);
    m_vlAgreementBtn->setObjectName(QStringLiteral("agreementLink"));
    // Decided once, when the form is built; userAgreemenButtonClick therefore checks the address
    // again.
    m_vlAgreementBtn->setEnabled(!VLUserAgreementViewController::agreementAddress().isEmpty());
    m_registerBtn = blueButton(registerTitle, m_column);
    m_registerBtn->setObjectName(QStringLiteral("registerButton"));

    connect(m_checkboxBtn, &QAbstractButton::clicked, this, [this] { checkBoxButtonPress(); });
    connect(m_vlAgreementBtn, &QAbstractButton::clicked, this, [this] { userAgreemenButtonClick(); });
    // registerButtonClick is pure virtual in this class. The call waits inside the lambda until a
    // click, when the subclass is fully constructed.
    connect(m_registerBtn, &QAbstractButton::clicked, this, [this] { registerButtonClick(); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] {
        // Nobody registers without having agreed.
        if (m_checkboxBtn->isSelected())
            registerButtonClick();
    });
    setPopBackButton(this);
}

void VLSignUpFormController::setTextBackground(const QString &ninePatchName)
{
    // The cast relies on imageView() having made a VLButton behind the QWidget pointer; it must
    // change if that helper returns another type.
    static_cast<VLButton *>(m_textBg)->setBackgroundImageForState(ninePatch(ninePatchName), VLButton::Normal);
}

void VLSignUpFormController::layoutBanner()
{
    layoutBannerAndColumn(this, m_topBg, m_column);
}

// The row is 28 high and the button follows 20 below it: with y = 100 the button starts at 148 and
// the result is 148 + kFieldHeight. The link is placed after the label's measured width, so it
// follows the text in any language, and is centred in the row's height.
int VLSignUpFormController::layoutAgreement(int y)
{
    m_checkboxBtn->setGeometry(0, y, 28, 28);
    const int labelWidth = m_agreeLabel->sizeHint().width();
    m_agreeLabel->setGeometry(34, y, labelWidth, 28);
    const QSize link = m_vlAgreementBtn->sizeHint();
    m_vlAgreementBtn->setGeometry(
        34 + labelWidth + 4, y + (28 - link.height()) / 2, link.width(), link.height());
    m_registerBtn->setGeometry(0, y + 28 + 20, kColumnWidth, kFieldHeight);
    return y + 28 + 20 + kFieldHeight;
}

// Blank passwords get their own text; otherwise 6 to 20 characters are accepted, both ends
// included. Trimming serves only the blank test, so spaces count towards the length: "abcde" fails
// with 5, while the same word with a space before it passes with 6.
QString VLSignUpFormController::passwordFailureKey(const QString &password)
{
    if (password.trimmed().isEmpty())
        return QStringLiteral("account_empty_password");
    if (password.size() < 6 || password.size() > 20)
        return QStringLiteral("account_incorrect_password");
    return QString();
}

void VLSignUpFormController::signUpAnswered(const QVariantMap &result, const QString &account,
    std::initializer_list<std::pair<const char *, const char *>> words)
{
    if (!isSuccess(result)) {
        VLAccountHUD::showFailure(this, failureTextForWord(result, words));
        return;
    }
    // The new account signs in at once and at every start from now on, with the name and password
    // the service registered (the form may have been edited while the request ran).
    QString name = account;
    QString password = m_password->text();
    const QVariant object = result.value(QStringLiteral("object"));
    // Without a user object in the answer, the account passed in and the current text of the
    // password field are used.
    if (object.canConvert<VLUser>()) {
        const VLUser user = object.value<VLUser>();
        name = user.userName;
        password = user.password;
    }
    VLAccountHUD::showSpinner(this, VLLocalizedString(QStringLiteral("account_logining")));
    // The form may be closed while the sign-in runs; the answer is then dropped.
    const QPointer<VLSignUpFormController> self(this);
    VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(
        name, password, QString(), 2, [self](const QVariantMap &answer) {
            if (self)
                self->handleLoginResult(answer);
        });
}

void VLSignUpFormController::handleLoginResult(const QVariantMap &result)
{
    // Only the sign-in has failed at this point: the account already exists, and the user stays on
    // the form with the reason shown.
    if (!isSuccess(result)) {
        VLAccountHUD::showFailure(this, signInFailureText(result));
        return;
    }
    VLAccountHUD::showSuccess(this, VLLocalizedString(QStringLiteral("account_login_success")));
    // Reached only after a successful sign-in, and before the account page is pushed.
    VLGuestDataExporter::sharedInstance()->setup();
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new AccountDetailViewController);
}

void VLSignUpFormController::checkBoxButtonPress()
{
    m_checkboxBtn->setSelected(!m_checkboxBtn->isSelected());
    // Taken from the box's new state, not toggled separately, so the two cannot drift apart.
    m_registerBtn->setEnabled(m_checkboxBtn->isSelected());
}

void VLSignUpFormController::userAgreemenButtonClick()
{
    if (VLUserAgreementViewController::agreementAddress().isEmpty())
        return;
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLUserAgreementViewController);
}

void VLSignUpFormController::backButtonClicked()
{
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->popViewController();
}

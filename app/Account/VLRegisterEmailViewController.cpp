/*
 * Adds an address field to the shared sign-up form and registers a new account with it.
 * registerButtonClick checks both fields, sends them through the same VLAccountManager call as the
 * mobile sign-up, and didReceiveData hands the answer to the base class's signUpAnswered with the
 * service words that matter for an address.
 */
#include "app/Account/VLRegisterEmailViewController.h"

#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Base/VLButton.h"
#include "core/Account/VLAccountManager.h"
#include "platform/VLLocalization.h"
#include "platform/VLRegex.h"

#include <QLineEdit>
#include <QPointer>

using namespace VLAccountScreenSupport;

VLRegisterEmailViewController::VLRegisterEmailViewController(QWidget *parent)
    : VLSignUpFormController(VLLocalizedString(QStringLiteral("account_register")), parent)
{
    setObjectName(QStringLiteral("VLRegisterEmailViewController"));
    setWindowTitle(VLLocalizedString(QStringLiteral("account_register_email_title")));
    setTextBackground(QStringLiteral("Text_Bg"));
    m_account = textField(VLLocalizedString(QStringLiteral("account_register_email_hint")), column());
    m_account->setObjectName(QStringLiteral("email"));
    m_divider = imageView(ninePatch(QStringLiteral("Account_Text_Field_SplitLine")), column());
    password()->setPlaceholderText(VLLocalizedString(QStringLiteral("account_register_password_hint")));
    // The base constructor has already created the password field, so by creation order Tab would
    // reach it before the address.
    setTabOrder(m_account, password());
    connect(m_account, &QLineEdit::returnPressed, this, [this] { password()->setFocus(); });
}

void VLRegisterEmailViewController::resizeEvent(QResizeEvent *event)
{
    VLSignUpFormController::resizeEvent(event);
    layoutBanner();
    const int top = 30;
    textBg()->setGeometry(0, top, kColumnWidth, 2 * kFieldHeight + 1);
    m_account->setGeometry(12, top, kColumnWidth - 24, kFieldHeight);
    m_divider->setGeometry(1, top + kFieldHeight, kColumnWidth - 2, 1);
    password()->setGeometry(12, top + kFieldHeight + 1, kColumnWidth - 24, kFieldHeight);
    // The agreement row begins 16 below the two fields and their divider: 30 + 88 + 1 + 16 = 135.
    layoutAgreement(top + 2 * kFieldHeight + 1 + 16);
}

// Returns the key of the first failure, address before password, or null when both pass. The
// dotted part of the pattern may be absent, so "a@b" is accepted; the sign-in form includes this
// same pattern, and the two must stay in step or a registered address could be refused there.
QString VLRegisterEmailViewController::validationFailureKey(const QString &address, const QString &password)
{
    if (address.trimmed().isEmpty())
        return QStringLiteral("account_empty_username");
    if (!VLRegex::matches(
            address, QStringLiteral("^([a-zA-Z0-9_\\.-])+@([a-zA-Z0-9_-])+((\\.[a-zA-Z0-9_-]*)*)$")))
        return QStringLiteral("account_register_incorrect_email");
    return passwordFailureKey(password);
}

void VLRegisterEmailViewController::registerButtonClick()
{
    const QString address = m_account->text();
    const QString failure = validationFailureKey(address, password()->text());
    if (!failure.isNull()) {
        VLAccountHUD::showFailure(this, VLLocalizedString(failure));
        return;
    }
    VLAccountHUD::showSpinner(this, VLLocalizedString(QStringLiteral("account_registering")));
    // Guards against the screen being destroyed before the answer comes; the callback then does
    // nothing.
    const QPointer<VLRegisterEmailViewController> self(this);
    // The two null strings fill the country code and verify code places, which only the sign-up by
    // number uses.
    VLAccountManager::sharedInstance()->signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
        address, password()->text(), QString(), QString(), [self](const QVariantMap &result) {
            if (self)
                self->didReceiveData(result);
        });
}

void VLRegisterEmailViewController::didReceiveData(const QVariantMap &result)
{
    // Pairs service words with localisation keys; the address words here take the place of the
    // number, country and verify code words of the mobile form.
    signUpAnswered(result, m_account->text(),
        { { "param_error", "account_register_server_params_error" },
            { "email_error", "account_register_server_email_error" },
            { "email_exist", "account_register_server_email_already_exist" },
            { "system_error", "account_register_server_system_error" },
            { "password_error", "account_register_server_password_error" } });
}

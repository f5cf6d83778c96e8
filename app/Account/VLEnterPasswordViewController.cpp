/*
 * Collects the password that completes a sign-up by mobile number. The number, country code and
 * verify code are read from the shared VLAccountEngine, so they must be there before
 * registerButtonClick runs. A password that passes the local check goes to VLAccountManager with
 * them, and the answer comes back through didReceiveData, which leaves the outcome to the base
 * class's signUpAnswered.
 */
#include "app/Account/VLEnterPasswordViewController.h"

#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "core/Account/VLAccountEngine.h"
#include "core/Account/VLAccountManager.h"
#include "platform/VLLocalization.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>

using namespace VLAccountScreenSupport;

VLEnterPasswordViewController::VLEnterPasswordViewController(QWidget *parent)
    : VLSignUpFormController(VLLocalizedString(QStringLiteral("account_register_mobile_complete")), parent)
{
    setObjectName(QStringLiteral("VLEnterPasswordViewController"));
    setWindowTitle(VLLocalizedString(QStringLiteral("account_register_mobile_title")));
    setTextBackground(QStringLiteral("Btn_White_Normal"));
    m_titleLabel = formLabel(
        VLLocalizedString(QStringLiteral("account_register_mobile_input_password_title")), 17, column());
    password()->setPlaceholderText(
        VLLocalizedString(QStringLiteral("account_register_mobile_input_password_hint")));
}

void VLEnterPasswordViewController::resizeEvent(QResizeEvent *event)
{
    VLSignUpFormController::resizeEvent(event);
    layoutBanner();
    m_titleLabel->setGeometry(0, 20, kColumnWidth, 28);
    textBg()->setGeometry(0, 56, kColumnWidth, kFieldHeight);
    // The field sits inside its background with 12 to spare on either side: 460 - 24 = 436 wide.
    password()->setGeometry(12, 56, kColumnWidth - 24, kFieldHeight);
    // The agreement row starts 16 below the field, at 56 + 44 + 16 = 116.
    layoutAgreement(56 + kFieldHeight + 16);
}

void VLEnterPasswordViewController::registerButtonClick()
{
    // A null key means the password passed; otherwise the key is localised for the message and
    // nothing is sent.
    const QString failure = passwordFailureKey(password()->text());
    if (!failure.isNull()) {
        VLAccountHUD::showFailure(this, VLLocalizedString(failure));
        return;
    }
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    VLAccountHUD::showSpinner(this, VLLocalizedString(QStringLiteral("account_registering")));
    // The guarded pointer turns null when the screen is destroyed, so a late answer is dropped
    // instead of reaching a deleted object.
    const QPointer<VLEnterPasswordViewController> self(this);
    VLAccountManager::sharedInstance()->signUpAccountPasswordMobileCountryCodeMobileVerifyCodeResult(
        engine->registerPhoneNumber(), password()->text(), engine->registerCountryCode(),
        engine->registerVerifyCode(), [self](const QVariantMap &result) {
            if (self)
                self->didReceiveData(result);
        });
}

void VLEnterPasswordViewController::didReceiveData(const QVariantMap &result)
{
    // The table pairs the service's words with localisation keys. It covers the number, country
    // and verify code, which the e-mail form's table leaves out.
    signUpAnswered(result, VLAccountEngine::sharedInstance()->registerPhoneNumber(),
        { { "param_error", "account_register_server_params_error" },
            { "mobile_error", "account_register_server_mobile_error" },
            { "country_error", "account_register_server_country_code_error" },
            { "mobile_exist", "account_register_server_mobile_already_exsit" },
            { "mobilecode_expired", "account_register_server_verify_code_expire_error" },
            { "password_error", "account_register_server_password_error" },
            { "system_error", "account_register_server_system_error" },
            { "mobilecode_error", "account_register_server_verify_code_error" } });
}

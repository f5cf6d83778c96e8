/*
 * Builds the form for entering a code: a banner and a column in which background images lie
 * beneath the label and the field. The country code and number in the prompt come from the shared
 * account engine, and so does the code filled in when the screen appears. The button and the
 * Return key lead to the same handler, which writes a non-blank code to the engine and then pushes
 * the password screen, so the engine carries the state from step to step.
 */
#include "app/Account/VLVerifyCodeViewController.h"

#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLEnterPasswordViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Account/VLAccountEngine.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLStringFormat.h"

#include <QLabel>
#include <QLineEdit>

using namespace VLAccountScreenSupport;

VLVerifyCodeViewController::VLVerifyCodeViewController(QWidget *parent)
    : VLBaseViewController(parent)
{
    prepareScreen(
        this, QStringLiteral("VLVerifyCodeViewController"), QStringLiteral("account_register_mobile_title"));
    m_topBg = imageView(picture(QStringLiteral("Banner")), this);
    m_column = new QWidget(this);
    m_textBg = imageView(ninePatch(QStringLiteral("Account_Message_Bg")), m_column);
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    // The prompt is filled in once, here, so the engine must hold the number before this screen is
    // constructed; a later change there does not reach the label.
    m_textView = formLabel(
        VLStringWithFormat(VLLocalizedString(QStringLiteral("account_register_mobile_sent_prompt")),
            { engine->registerCountryCode(), engine->registerPhoneNumber() }),
        15, m_column);
    m_textView->setObjectName(QStringLiteral("sentPrompt"));
    m_textView->setWordWrap(true);
    m_textFieldBg = imageView(ninePatch(QStringLiteral("Btn_White_Normal")), m_column);
    m_verifyCode
        = textField(VLLocalizedString(QStringLiteral("account_register_mobile_verify_code_hint")), m_column);
    m_verifyCode->setObjectName(QStringLiteral("verifyCode"));
    m_verifyCodeBtn
        = blueButton(VLLocalizedString(QStringLiteral("account_register_mobile_go_on")), m_column);
    m_verifyCodeBtn->setObjectName(QStringLiteral("goOnButton"));
    connect(m_verifyCodeBtn, &QAbstractButton::clicked, this, [this] { verifyCodeButtonClick(); });
    connect(m_verifyCode, &QLineEdit::returnPressed, this, [this] { verifyCodeButtonClick(); });
    VLAccountScreenSupport::setPopBackButton(this);
}

void VLVerifyCodeViewController::resizeEvent(QResizeEvent *event)
{
    VLBaseViewController::resizeEvent(event);
    layoutBannerAndColumn(this, m_topBg, m_column);
    // These rows are in the column's own coordinates, so they stay fixed at any window size. The
    // label sits 4 inside its image above and below: 30 to 90 for the image, 34 to 86 for the
    // text.
    m_textBg->setGeometry(0, 30, kColumnWidth, 60);
    m_textView->setGeometry(12, 34, kColumnWidth - 24, 52);
    m_textFieldBg->setGeometry(0, 110, kColumnWidth, kFieldHeight);
    m_verifyCode->setGeometry(12, 110, kColumnWidth - 24, kFieldHeight);
    m_verifyCodeBtn->setGeometry(0, 110 + kFieldHeight + 20, kColumnWidth, kFieldHeight);
}

void VLVerifyCodeViewController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    const QString stored = VLAccountEngine::sharedInstance()->registerVerifyCode();
    // Without a stored code the field keeps its text; a stored one replaces whatever is there.
    if (!stored.isEmpty())
        m_verifyCode->setText(stored);
}

void VLVerifyCodeViewController::verifyCodeButtonClick()
{
    const QString code = m_verifyCode->text();
    if (code.trimmed().isEmpty()) {
        VLAccountHUD::showFailure(
            this, VLLocalizedString(QStringLiteral("account_register_mobile_verify_code_prompt")));
        return;
    }
    // Stored before the push, so the engine already has the code when the next screen is
    // constructed.
    VLAccountEngine::sharedInstance()->setRegisterVerifyCode(code);
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLEnterPasswordViewController);
}

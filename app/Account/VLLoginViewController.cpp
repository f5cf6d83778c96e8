/*
 * Builds the sign-in form, checks its input locally and sends it to VLAccountManager with an
 * option taken from the two boxes. The button and Return in the password field both go through
 * loginButtonClick, and the answer arrives in didReceiveData, which either pushes the account page
 * or shows a failure text. Leaving the account field looks the name up in VLAccountCache to fill
 * in the password. The box rules run through the delegate callback, so a change made in code or by
 * a click has to respect them.
 */
#include "app/Account/VLLoginViewController.h"

#include "app/Account/AccountDetailViewController.h"
#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLRegisterViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Account/VLUnderlineButton.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Account/VLAccountCache.h"
#include "core/Account/VLAccountEngine.h"
#include "core/Account/VLAccountManager.h"
#include "core/Guest/VLGuestDataExporter.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLRegex.h"
#include "platform/VLServiceSettings.h"

#include <QLineEdit>
#include <QPointer>

using namespace VLAccountScreenSupport;

namespace {

// Serves the emptiness checks only; the account and password themselves are used with their
// spaces.
QString trimmed(const QString &text)
{
    return text.trimmed();
}

} // namespace

VLLoginViewController::VLLoginViewController(QWidget *parent)
    : VLBaseViewController(parent)
{
    prepareScreen(this, QStringLiteral("VLLoginViewController"), QStringLiteral("account_login_title"));

    m_topBg = imageView(picture(QStringLiteral("Banner")), this);
    m_column = new QWidget(this);
    m_textBg = imageView(ninePatch(QStringLiteral("Text_Bg")), m_column);
    m_account = textField(VLLocalizedString(QStringLiteral("account_login_username_hint")), m_column);
    m_account->setObjectName(QStringLiteral("account"));
    m_divider = imageView(ninePatch(QStringLiteral("Account_Text_Field_SplitLine")), m_column);
    m_password = textField(VLLocalizedString(QStringLiteral("account_login_password_hint")), m_column);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);

    // Both boxes start ticked, so loginOption gives 2 until the user changes them.
    auto makeBox = [this](const char *key) {
        auto *box = new VLCheckBox(VLLocalizedString(QLatin1String(key)), m_column);
        QFont font = box->font();
        font.setPixelSize(14);
        box->setFont(font);
        QPalette boxPalette = box->palette();
        boxPalette.setColor(QPalette::WindowText, QColor(136, 136, 136));
        box->setPalette(boxPalette);
        box->setSelected(true);
        box->setDelegate(this); // after the selection: the initial ones are not reported
        return box;
    };
    m_autoLoginCheckBox = makeBox("account_signin_checkbox_label_auto_login");
    m_autoLoginCheckBox->setObjectName(QStringLiteral("autoLogin"));
    m_savePasswordCheckBox = makeBox("account_signin_checkbox_label_save_password");
    m_savePasswordCheckBox->setObjectName(QStringLiteral("savePassword"));

    m_loginBtn = blueButton(VLLocalizedString(QStringLiteral("account_login")), m_column);
    m_loginBtn->setObjectName(QStringLiteral("loginButton"));
    m_registerBtn = whiteButton(VLLocalizedString(QStringLiteral("account_register")), m_column);
    m_registerBtn->setObjectName(QStringLiteral("registerButton"));
    m_forgotPwdBtn
        = new VLUnderlineButton(VLLocalizedString(QStringLiteral("account_forgot_password")), m_column);
    m_forgotPwdBtn->setObjectName(QStringLiteral("forgotPassword"));
    // The link's state is settled once, here: with no recovery site set it stays disabled for the
    // life of the screen.
    m_forgotPwdBtn->setEnabled(!recoverPasswordAddress().isEmpty());

    connect(m_loginBtn, &QAbstractButton::clicked, this, [this] { loginButtonClick(); });
    connect(m_registerBtn, &QAbstractButton::clicked, this, [this] { registerButtonClick(); });
    connect(m_forgotPwdBtn, &QAbstractButton::clicked, this, [this] { forgotPassword(); });
    connect(m_account, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_account); });
    connect(m_password, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_password); });
    // Qt emits editingFinished on Return and on loss of focus, so moving to the password field by
    // Tab or by mouse also triggers the lookup.
    connect(
        m_account, &QLineEdit::editingFinished, this, [this] { autoFillPasswordForUser(m_account->text()); });

    VLNavigationController::setLeftBarWidget(this,
        VLNavigationBarUtils::createBackButtonWithTargetClickAction(this, [this] { backButtonClicked(); }));
    // Gives the widgets their places before the first resize event arrives.
    layoutForm();
}

VLLoginViewController::~VLLoginViewController() = default;

void VLLoginViewController::resizeEvent(QResizeEvent *event)
{
    VLBaseViewController::resizeEvent(event);
    layoutForm();
}

void VLLoginViewController::layoutForm()
{
    layoutBannerAndColumn(this, m_topBg, m_column);
    const int top = 30;
    // One background spans both fields and the one-pixel divider between them: 2 * 44 + 1 = 89
    // high.
    m_textBg->setGeometry(0, top, kColumnWidth, 2 * kFieldHeight + 1);
    m_account->setGeometry(12, top, kColumnWidth - 24, kFieldHeight);
    m_divider->setGeometry(1, top + kFieldHeight, kColumnWidth - 2, 1);
    m_password->setGeometry(12, top + kFieldHeight + 1, kColumnWidth - 24, kFieldHeight);
    // Rows are stacked from the top: the boxes start at 30 + 88 + 1 + 16 = 135, the buttons at 135
    // + 30 + 16 = 181 and the link at 181 + 44 + 12 = 237. Boxes and buttons are 220 wide at 0 and
    // 240, which leaves a gap of 20 and fills the 460 column.
    const int boxes = top + 2 * kFieldHeight + 1 + 16;
    m_autoLoginCheckBox->setGeometry(0, boxes, 220, 30);
    m_savePasswordCheckBox->setGeometry(240, boxes, 220, 30);
    const int buttons = boxes + 30 + 16;
    m_loginBtn->setGeometry(0, buttons, 220, kFieldHeight);
    m_registerBtn->setGeometry(240, buttons, 220, kFieldHeight);
    // The link's width follows its localised title, so it is measured on each layout to keep its
    // right edge on the column's.
    const QSize link = m_forgotPwdBtn->sizeHint();
    m_forgotPwdBtn->setGeometry(
        kColumnWidth - link.width(), buttons + kFieldHeight + 12, link.width(), link.height());
}

// Checks run in order and the first failure wins, the account before the password. An account
// passes as 5 to 15 digits, as anything containing a hyphen, or as an address under either
// pattern. So "1234" fails with four digits while "12-34" passes, and "a@b" passes only by the
// second pattern, whose dotted part may be absent.
QString VLLoginViewController::validationFailureKey(const QString &account, const QString &password)
{
    if (trimmed(account).isEmpty())
        return QStringLiteral("account_empty_username");
    // The sign-up form accepts a wider address pattern; whatever it accepts must sign in too.
    const bool accountOk = VLRegex::matches(account, QStringLiteral("^\\d{5,15}$"))
        || account.contains(QLatin1Char('-'))
        || VLRegex::matches(
            account, QStringLiteral("^([a-zA-Z0-9_\\.-])+@([a-zA-Z0-9_-])+((\\.[a-zA-Z0-9_-]+)+)$"))
        || VLRegex::matches(
            account, QStringLiteral("^([a-zA-Z0-9_\\.-])+@([a-zA-Z0-9_-])+((\\.[a-zA-Z0-9_-]*)*)$"));
    if (!accountOk)
        return QStringLiteral("account_incorrect_username");
    if (trimmed(password).isEmpty())
        return QStringLiteral("account_empty_password");
    // The length is taken from the untrimmed text, spaces included; 6 and 20 are both accepted.
    if (password.size() < 6 || password.size() > 20)
        return QStringLiteral("account_incorrect_password");
    // Null, not merely empty, is the sign of success: loginButtonClick tests isNull.
    return QString();
}

int VLLoginViewController::loginOption() const
{
    // Automatic sign-in is tested first because it implies saving the password; with both boxes
    // ticked the answer is 2, not 1.
    if (m_autoLoginCheckBox->isSelected())
        return 2;
    return m_savePasswordCheckBox->isSelected() ? 1 : 0;
}

void VLLoginViewController::loginButtonClick()
{
    // Comes before the check, so attempts that are refused locally are counted too.
    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("user"), QStringLiteral("default"),
        QStringLiteral("default"), QStringLiteral("browser"), QStringLiteral("account"),
        QStringLiteral("login"), QVariant(), 1, false });
    const QString account = m_account->text();
    const QString password = m_password->text();
    const QString failure = validationFailureKey(account, password);
    if (!failure.isNull()) {
        VLAccountHUD::showFailure(this, VLLocalizedString(failure));
        return;
    }
    // Clearing the account field's focus can emit editingFinished and so refill the password
    // field. The request is unaffected, as it uses the copies taken above.
    m_account->clearFocus();
    m_password->clearFocus();
    // Becomes null if the screen is destroyed while the request runs, which lets the callback skip
    // it.
    const QPointer<VLLoginViewController> self(this);
    VLAccountManager::sharedInstance()->loginAsAccountPasswordRegionDomainOptionResult(
        account, password, QString(), loginOption(), [self](const QVariantMap &result) {
            if (self)
                self->didReceiveData(result);
        });
    VLAccountHUD::showSpinner(this, VLLocalizedString(QStringLiteral("account_logining")));
}

void VLLoginViewController::didReceiveData(const QVariantMap &result)
{
    if (isSuccess(result)) {
        VLGuestDataExporter::sharedInstance()->setup();
        VLAccountHUD::showSuccess(this, VLLocalizedString(QStringLiteral("account_login_success")));
        // No screen here is a return target: the account page follows.
        VLAccountEngine::sharedInstance()->backToFromController();
        // Outside a navigation stack there is nowhere to push the account page, so only the
        // success message shows.
        if (VLNavigationController *navigation = navigationOf(this))
            navigation->pushViewController(new AccountDetailViewController);
        return;
    }
    VLAccountHUD::showFailure(this, signInFailureText(result));
    // For this code the cursor goes to the start of the account field with the text kept. A
    // missing code converts to 0 and leaves the focus alone.
    if (result.value(QStringLiteral("errorCode")).toInt() == 108) {
        m_account->setFocus();
        m_account->setCursorPosition(0);
    }
}

void VLLoginViewController::autoFillPasswordForUser(const QString &account)
{
    if (trimmed(account).isEmpty())
        return;
    // The name is looked up as typed, untrimmed. A cached user's password replaces whatever the
    // field holds, but only while automatic sign-in is ticked; an unknown name leaves the field as
    // it is.
    const std::optional<VLUser> user = VLAccountCache::userFromCacheWithUserName(account);
    if (user && m_autoLoginCheckBox->isSelected())
        m_password->setText(user->password);
}

// Return in the account field moves on to the password; Return in the password field submits the
// form.
bool VLLoginViewController::textFieldShouldReturn(QLineEdit *field)
{
    if (field == m_account) {
        m_password->setFocus();
        autoFillPasswordForUser(m_account->text());
    } else if (field == m_password) {
        loginButtonClick();
        m_account->clearFocus();
        m_password->clearFocus();
    }
    return true;
}

// Keeps the rule that automatic sign-in is never ticked without save-password. Setting the other
// box may call back in here, but that nested change matches neither branch (automatic unticked, or
// save ticked), so the calls cannot go round in a loop.
void VLLoginViewController::checkBoxSelectedStatusDidChange(VLCheckBox *checkBox)
{
    if (checkBox == m_savePasswordCheckBox && !checkBox->isSelected())
        m_autoLoginCheckBox->setSelected(false);
    else if (checkBox == m_autoLoginCheckBox && checkBox->isSelected())
        m_savePasswordCheckBox->setSelected(true);
}

void VLLoginViewController::registerButtonClick()
{
    m_account->clearFocus();
    m_password->clearFocus();
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLRegisterViewController);
}

// Picks the host setting by region. A host that already names a scheme keeps it, otherwise https
// is put in front. An empty result means there is no page, which both the constructor and
// forgotPassword test for.
QString VLLoginViewController::recoverPasswordAddress()
{
    const QString region = languageRegion();
    QString host = VLServiceSettings::stringValue(region == QLatin1String("cn")
            ? QStringLiteral("passportSiteHostCn")
            : QStringLiteral("passportSiteHostCom"));
    // No site set: there is no page to open (a bare path would turn into a web search).
    if (host.trimmed().isEmpty())
        return QString();
    if (!host.contains(QLatin1String("://")))
        host.prepend(QLatin1String("https://"));
    return host + QStringLiteral("/new/recover.html");
}

void VLLoginViewController::forgotPassword()
{
    const QString address = recoverPasswordAddress();
    if (address.isEmpty())
        return;
    // The tab must be opened before the sheet is dismissed, since openInNewTab finds the browser
    // through the sheet this screen is in.
    openInNewTab(this, address);
    if (auto *sheet = qobject_cast<VLSetNavController *>(navigationOf(this)))
        sheet->dismiss();
}

// The engine is told first, then the sheet closes; in a stack that is not a VLSetNavController the
// cast gives null and nothing is dismissed.
void VLLoginViewController::backButtonClicked()
{
    VLAccountEngine::sharedInstance()->backToFromController();
    if (auto *sheet = qobject_cast<VLSetNavController *>(navigationOf(this)))
        sheet->dismiss();
}

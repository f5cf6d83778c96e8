/*
 * Builds the phone number form, preselects a country, checks the input and requests a verify code.
 * The constructor fills the picker and asks the account manager for a country name, which arrives
 * later in didReceiveData. A press on the code button runs through getVerifyCodeButtonClick and
 * the manager to handleResult, which starts the countdown and pushes the next screen. From
 * viewWillAppear to viewWillDisappear the screen is the account engine's timer delegate, and
 * leftSeconds switches the code button and the go-on bar button to match the seconds left.
 */
#include "app/Account/VLRegisterPhoneViewController.h"

#include "app/Account/VLAccountHUD.h"
#include "app/Account/VLAccountScreenSupport.h"
#include "app/Account/VLVerifyCodeViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "core/Account/VLAccountManager.h"
#include "core/Settings/VLCountryTable.h"
#include "core/Utils/Utils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLRegex.h"
#include "platform/VLStringFormat.h"

#include <QEvent>
#include <QLineEdit>
#include <QListWidget>

using namespace VLAccountScreenSupport;

namespace {
constexpr int kCountdownSeconds = 60;
}

VLRegisterPhoneViewController::VLRegisterPhoneViewController(QWidget *parent)
    : VLBaseViewController(parent)
    , m_countryCode(countryTable())
{
    prepareScreen(this, QStringLiteral("VLRegisterPhoneViewController"),
        QStringLiteral("account_register_mobile_title"));
    m_topBg = imageView(picture(QStringLiteral("Banner")), this);
    m_column = new QWidget(this);
    m_textBg = imageView(ninePatch(QStringLiteral("Btn_White_Normal")), m_column);
    m_chooseCountryBtn = new VLButton(m_column);
    m_chooseCountryBtn->setObjectName(QStringLiteral("countryButton"));
    m_chooseCountryBtn->setTitleColorForState(QColor(60, 60, 60), VLButton::Normal);
    m_chooseCountryBtn->setTitleEdgeInsets({ 0, 12, 0, 30 });
    QFont font = m_chooseCountryBtn->font();
    font.setPixelSize(17);
    m_chooseCountryBtn->setFont(font);
    m_triangle = imageView(picture(QStringLiteral("TextBox_Arrow")), m_column);
    m_splitLine = imageView(ninePatch(QStringLiteral("Account_Text_Field_SplitLine")), m_column);
    m_phoneNum = textField(VLLocalizedString(QStringLiteral("account_register_mobile_hint")), m_column);
    m_phoneNum->setObjectName(QStringLiteral("mobile"));
    // Lets eventFilter see the field gain focus, which closes the picker.
    m_phoneNum->installEventFilter(this);
    m_getVerifyCodeBtn
        = blueButton(VLLocalizedString(QStringLiteral("account_register_mobile_get_verify_code")), m_column);
    m_getVerifyCodeBtn->setObjectName(QStringLiteral("codeButton"));
    m_countryPicker = new QListWidget(m_column);
    m_countryPicker->setObjectName(QStringLiteral("countryPicker"));
    // Rows are added in table order, so a picker row and an index into m_countryCode mean the same
    // entry. selectPickerItemByName relies on this.
    for (const auto &row : m_countryCode)
        m_countryPicker->addItem(row.first);
    m_countryPicker->hide();

    connect(m_chooseCountryBtn, &QAbstractButton::clicked, this, [this] { chooseCountryButtonClick(); });
    connect(m_getVerifyCodeBtn, &QAbstractButton::clicked, this, [this] { getVerifyCodeButtonClick(); });
    connect(m_phoneNum, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(m_phoneNum); });
    // itemClicked comes from a click, not from setCurrentRow, so a preset made in code does not
    // count as the user's choice.
    connect(m_countryPicker, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        setCountryButtonTitle(item->text());
        m_userChoosedCountry = true;
    });
    VLAccountScreenSupport::setPopBackButton(this);

    // This start value gives the button a title before the service answers. It stays if the
    // request fails or the user picks a country first.
    selectPickerItemByName(Utils::userPreferredLanguage() == QLatin1String("zh-Hans")
            ? QStringLiteral("中国大陆")
            : QStringLiteral("China"));
    // The answer may come after the screen is gone; the guarded pointer is null by then and the
    // answer is dropped.
    const QPointer<VLRegisterPhoneViewController> self(this);
    VLAccountManager::sharedInstance()->getCountryNameWithResult([self](const QVariantMap &result) {
        if (self)
            self->didReceiveData(result);
    });
}

// Covers destruction while still registered as the timer delegate. The comparison leaves alone a
// delegate that another screen has set in the meantime.
VLRegisterPhoneViewController::~VLRegisterPhoneViewController()
{
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    if (engine->timerRepeatDelegate() == this)
        engine->setTimerRepeatDelegate(nullptr);
}

QVector<QPair<QString, QString>> VLRegisterPhoneViewController::countryTable()
{
    return VLCountryTable::countries();
}

void VLRegisterPhoneViewController::resizeEvent(QResizeEvent *event)
{
    VLBaseViewController::resizeEvent(event);
    layoutBannerAndColumn(this, m_topBg, m_column);
    const int top = 30;
    // One background spans both rows and the one-pixel split line between them, hence 2 *
    // kFieldHeight + 1. The country row starts at top, the line sits at top + kFieldHeight and the
    // number follows one pixel below.
    m_textBg->setGeometry(0, top, kColumnWidth, 2 * kFieldHeight + 1);
    m_chooseCountryBtn->setGeometry(1, top + 1, kColumnWidth - 2, kFieldHeight - 1);
    m_triangle->setGeometry(kColumnWidth - 26, top + (kFieldHeight - 8) / 2, 12, 8);
    m_splitLine->setGeometry(1, top + kFieldHeight, kColumnWidth - 2, 1);
    m_phoneNum->setGeometry(12, top + kFieldHeight + 1, kColumnWidth - 24, kFieldHeight);
    m_getVerifyCodeBtn->setGeometry(0, top + 2 * kFieldHeight + 1 + 20, kColumnWidth, kFieldHeight);
    // The picker drops down from the bottom of the country row and overlaps the number field and
    // what lies below. It shares their parent, so it must be raised to be drawn above them.
    m_countryPicker->setGeometry(0, top + kFieldHeight, kColumnWidth, 220);
    m_countryPicker->raise();
}

// Only watches: the event goes on to the base class, so the field still gets its focus.
bool VLRegisterPhoneViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_phoneNum && event->type() == QEvent::FocusIn)
        m_countryPicker->hide();
    return VLBaseViewController::eventFilter(watched, event);
}

// Brings the form in line with the engine. The stored number replaces whatever the field holds,
// and leftSeconds is called by hand so that the buttons are right at once instead of at the next
// tick; with 0 seconds left it restores the normal state.
void VLRegisterPhoneViewController::viewWillAppear(bool animated)
{
    VLBaseViewController::viewWillAppear(animated);
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    engine->setTimerRepeatDelegate(this);
    m_phoneNum->setText(engine->registerPhoneNumber());
    leftSeconds(engine->leftSecondsCount());
}

void VLRegisterPhoneViewController::viewWillDisappear(bool animated)
{
    VLBaseViewController::viewWillDisappear(animated);
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    // Another screen may already have registered itself, so the delegate is cleared only if it is
    // still this one.
    if (engine->timerRepeatDelegate() == this)
        engine->setTimerRepeatDelegate(nullptr);
}

void VLRegisterPhoneViewController::didReceiveData(const QVariantMap &result)
{
    // A late answer must not overwrite a country the user has picked; a failed one leaves the
    // preset in place.
    if (!isSuccess(result) || m_userChoosedCountry)
        return;
    QString name = result.value(QStringLiteral("name")).toString();
    // Under zh-Hans the service's "China", in any letter case, is changed to the same Chinese name
    // the constructor presets, so that the lookup by name can find it.
    if (name.compare(QLatin1String("China"), Qt::CaseInsensitive) == 0
        && Utils::userPreferredLanguage() == QLatin1String("zh-Hans"))
        name = QStringLiteral("中国大陆");
    selectPickerItemByName(name);
}

// Finds the first row with this name, ignoring case, and sets the button title and the picker row
// together. An unknown or empty name selects row 0 and does not keep the earlier choice. The table
// must have at least one row, since a row is read even without a match.
void VLRegisterPhoneViewController::selectPickerItemByName(const QString &name)
{
    int row = 0;
    for (int i = 0; i < m_countryCode.size(); ++i) {
        if (m_countryCode.at(i).first.compare(name, Qt::CaseInsensitive) == 0) {
            row = i;
            break;
        }
    }
    setCountryButtonTitle(m_countryCode.at(row).first);
    m_countryPicker->setCurrentRow(row);
}

void VLRegisterPhoneViewController::setCountryButtonTitle(const QString &title)
{
    m_chooseCountryBtn->setText(title);
}

// The button title is the record of the chosen country, so the code is looked up by that exact
// text. setCountryButtonTitle must therefore be given names from the table; any other title yields
// a null string.
QString VLRegisterPhoneViewController::selectedCountryCode() const
{
    for (const auto &row : m_countryCode) {
        if (row.first == m_chooseCountryBtn->text())
            return row.second;
    }
    return QString();
}

void VLRegisterPhoneViewController::chooseCountryButtonClick()
{
    // Focus has to leave the field first: eventFilter closes the picker on FocusIn, which would
    // not come again if the field had kept the focus.
    m_phoneNum->clearFocus();
    // Opens the list but does not toggle it: a second press leaves it open.
    if (m_countryPicker->isHidden()) {
        m_countryPicker->show();
        m_countryPicker->raise();
    }
}

// A blank number fails for every country. Only code 86 has a pattern: 13, 14, 15 or 18 and nine
// more digits, so 13812345678 passes while 12345678901 fails on its prefix and 1381234567 on its
// length. The pattern sees the number untrimmed, so a leading space fails it too. For other codes
// any text that is not blank goes to the service.
QString VLRegisterPhoneViewController::validationFailureKey(const QString &number, const QString &countryCode)
{
    if (number.trimmed().isEmpty())
        return QStringLiteral("account_register_empty_mobile");
    if (countryCode == QLatin1String("86")
        && !VLRegex::matches(number, QStringLiteral("^(13|14|15|18)\\d{9}$")))
        return QStringLiteral("account_register_server_mobile_error");
    return QString();
}

void VLRegisterPhoneViewController::getVerifyCodeButtonClick()
{
    const QString number = m_phoneNum->text();
    const QString code = selectedCountryCode();
    const QString failure = validationFailureKey(number, code);
    if (!failure.isNull()) {
        VLAccountHUD::showFailure(this, VLLocalizedString(failure));
        return;
    }
    VLAccountEngine *engine = VLAccountEngine::sharedInstance();
    // Stored before the request is sent, so the engine holds the number when this screen appears
    // again and viewWillAppear refills the field. Both values stay stored even if the request
    // fails.
    engine->setRegisterCountryCode(code);
    engine->setRegisterPhoneNumber(number);
    VLAccountHUD::showSpinner(
        this, VLLocalizedString(QStringLiteral("account_register_mobile_verify_code_fetching")));
    const QPointer<VLRegisterPhoneViewController> self(this);
    VLAccountManager::sharedInstance()->getVerifyCodeWithMobileCountryCodeResult(
        number, code, [self](const QVariantMap &result) {
            if (self)
                self->handleResult(result);
        });
}

void VLRegisterPhoneViewController::handleResult(const QVariantMap &result)
{
    if (!isSuccess(result)) {
        // Each pair links a word of the service's answer to the key of the text shown for it.
        VLAccountHUD::showFailure(this,
            failureTextForWord(result,
                { { "param_error", "account_register_server_params_error" },
                    { "mobile_error", "account_register_server_mobile_error" },
                    { "mobile_exists", "account_register_server_mobile_already_exsit" },
                    { "limit_times", "account_register_server_out_of_limit_times" },
                    { "system_error", "account_register_server_system_error" },
                    { "country_unsupported", "account_register_server_country_not_supported" } }));
        return;
    }
    // Started only after a success, so a refused request leaves the code button on for another
    // try. Naming this screen as the delegate brings the ticks to leftSeconds.
    VLAccountEngine::sharedInstance()->scheduledTimerRepeatsDuringDelegate(kCountdownSeconds, this);
    VLAccountHUD::showSuccess(
        this, VLLocalizedString(QStringLiteral("account_register_mobile_verify_code_already_sent")));
    gotoNextController();
}

// Sets the whole button state from the seconds given, so it can be called repeatedly and in any
// order. With 42 the code button is off and shows 42 in its waiting text; with 0 or less it is on
// again with its normal title.
void VLRegisterPhoneViewController::leftSeconds(int seconds)
{
    VLNavigationController *navigation = navigationOf(this);
    if (seconds > 0) {
        m_getVerifyCodeBtn->setEnabled(false);
        m_getVerifyCodeBtn->setText(VLStringWithFormat(
            VLLocalizedString(QStringLiteral("account_register_mobile_waiting_for_next_fetching")),
            { seconds }));
        // Made once per countdown, not at each tick. It leads to the next screen without asking
        // for another code.
        if (!m_goOn) {
            m_goOn = VLNavigationBarUtils::createGoOnButtonWithTargetClickAction(
                this, [this] { gotoNextController(); });
            m_goOn->setObjectName(QStringLiteral("goOnButton"));
            m_goOn->setParent(this);
            VLNavigationController::setRightBarWidget(this, m_goOn);
            // The bar is refreshed only while this screen is on top, so a tick for a covered
            // screen does not disturb the bar of the one above.
            if (navigation && navigation->topViewController() == this)
                navigation->barWidgetsChanged();
        }
    } else {
        m_getVerifyCodeBtn->setEnabled(true);
        m_getVerifyCodeBtn->setText(
            VLLocalizedString(QStringLiteral("account_register_mobile_get_verify_code")));
        if (m_goOn) {
            VLNavigationController::setRightBarWidget(this, nullptr);
            if (navigation && navigation->topViewController() == this)
                navigation->barWidgetsChanged();
            // Taken off the bar before it is deleted. Clearing the pointer at once lets the next
            // countdown make a new button without waiting for the deferred deletion.
            m_goOn->deleteLater();
            m_goOn = nullptr;
        }
    }
}

void VLRegisterPhoneViewController::gotoNextController()
{
    if (VLNavigationController *navigation = navigationOf(this))
        navigation->pushViewController(new VLVerifyCodeViewController);
}

bool VLRegisterPhoneViewController::textFieldShouldReturn(QLineEdit *field)
{
    // Return waits for the countdown like the button does.
    if (field == m_phoneNum && m_getVerifyCodeBtn->isEnabled())
        getVerifyCodeButtonClick();
    return true;
}

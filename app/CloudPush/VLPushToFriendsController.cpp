/*
 * Runs the form that shares an item with other people, from entering recipients to reporting the
 * outcome. Each recipient is a token that carries a VLPerson: typed text is checked as the token
 * is added, a picked contact comes with its person ready. send() checks the input step by step,
 * turns the persons into addresses and hands them to the sender, whose answer closes the form or
 * shows a failure. The status panel is also the lock against a second send while one is under way.
 */
#include "app/CloudPush/VLPushToFriendsController.h"

#include "app/Base/VLActivityIndicatorView.h"
#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLCountryCodeController.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "app/CloudPush/VLPerson.h"
#include "app/CloudPush/VLPushToFriendsSender.h"
#include "core/Core/VLViewController.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLAlertView.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLRegex.h"

#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace {
namespace pushtofriends {

const QString kEmailPattern = QStringLiteral(R"(^([a-zA-Z0-9_\.-])+@([a-zA-Z0-9_-])+((\.[a-zA-Z0-9_-]+)+)$)");
// Matches an empty text and lone signs as well, so tokenFieldWillAddToken() also counts the digits
// and checks where the "+" stands.
const QString kTypedNumberPattern = QStringLiteral("^([0-9-+]*)$");
const QString kNeedsCountryCodePattern = QStringLiteral(R"(^[\+\-\d]+$)");
const QString kNationalNumberPattern = QStringLiteral(R"(^\d{5,15}$)");
// How long a success or failure stays up; the spinner has no time limit.
constexpr double kStatusSeconds = 1.0;

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool isEmail(const QString &text)
{
    return VLRegex::matches(text, kEmailPattern);
}

// A picked number without its separators: "-", "(", ")" and blanks.
QString cleanedPhone(QString phone)
{
    // A leading "+" is kept, because the callers tell a country prefix by it: "+86 (10) 555-0100"
    // becomes "+86105550100".
    phone.remove(QLatin1Char('-')).remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    phone.removeIf([](QChar c) { return c.isSpace(); });
    return phone;
}

} // namespace pushtofriends
} // namespace

VLPushToFriendsController::VLPushToFriendsController(QWidget *parent)
    : VLBaseViewController(parent)
{
    setObjectName(QStringLiteral("pushToFriends"));
    setWindowTitle(VLLocalizedString("cloud_push_to_friends"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, Qt::white);
    setPalette(colours);

    m_tokenField = new VLTokenField(this);
    m_tokenField->setObjectName(QStringLiteral("recipients"));
    m_tokenField->setDelegate(this);
    // Typing one of these ends a recipient. None of them can occur in an e-mail address or number
    // that the form accepts, so no valid entry is cut in two.
    m_tokenField->setTokenizingCharacters(QStringLiteral(",; "));
    connect(m_tokenField, &VLTokenField::contactButtonClicked, this,
        &VLPushToFriendsController::showContactsPicker);

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #d0d3d8;"));

    // A placeholder rather than the hint as text: the message rules give the same result.
    m_messageView = new QPlainTextEdit(this);
    m_messageView->setObjectName(QStringLiteral("message"));
    m_messageView->setFrameShape(QFrame::NoFrame);
    m_messageView->setPlaceholderText(VLLocalizedString("cloud_push_message"));
    m_messageView->setTabChangesFocus(true);
    QFont font = m_messageView->font();
    font.setPointSize(15);
    m_messageView->setFont(font);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_tokenField);
    layout->addWidget(line);
    layout->addWidget(m_messageView, 1);

    VLNavigationController::setLeftBarWidget(
        this, VLNavigationBarUtils::createBackButtonWithTargetClickAction(this, [this] { back(); }));
    QWidget *sendButton = VLNavigationBarUtils::getRightButtonWithTitleTargetClickAction(
        VLLocalizedString("send"), this, [this] { send(); });
    sendButton->setObjectName(QStringLiteral("sendButton"));
    VLNavigationController::setRightBarWidget(this, sendButton);
}

VLPushToFriendsController::~VLPushToFriendsController() = default;

VLPushToFriendsController *VLPushToFriendsController::present(VLPushToFriendsSender *sender)
{
    auto *form = new VLPushToFriendsController;
    form->setCloudPush(sender);
    auto *navigation = new VLNavigationController(form);
    VLNavigationBarUtils::setNavigationBarWithTitle(form, VLLocalizedString("cloud_push_to_friends"));
    VLBrowserHost *browser = sender ? sender->browser() : nullptr;
    // Without a sender or its browser the sheet is presented over no view.
    navigation->presentFormSheet(browser ? browser->browserView() : nullptr);
    // Closing the sheet itself (Escape) closes the form as its back button does.
    connect(navigation->formSheet(), &QDialog::finished, form, &VLPushToFriendsController::back);
    form->m_tokenField->setFocus(Qt::OtherFocusReason);
    return form;
}

void VLPushToFriendsController::setCloudPush(VLPushToFriendsSender *sender)
{
    m_cloudPush = sender;
    // As a child the sender lives until the form is deleted, so it is there for a send at any time
    // while the form is open. After this call nobody else should delete it early.
    if (sender)
        sender->setParent(this);
}

VLNavigationController *VLPushToFriendsController::navigation() const
{
    // Walks up the parents, since the form may sit several widgets below its navigation
    // controller. A form shown by itself has none, and the callers must handle null.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        if (auto *navigation = qobject_cast<VLNavigationController *>(w))
            return navigation;
    }
    return nullptr;
}

void VLPushToFriendsController::back()
{
    if (m_closing)
        return;
    // Set before anything is closed: the sheet's finished signal is connected to this method, so
    // dismissing the sheet can lead back here.
    m_closing = true;
    if (m_picker)
        m_picker->reject();
    if (VLNavigationController *stack = navigation()) {
        stack->dismissFormSheet();
        // Deferred, because back() can run inside a signal of the sheet or a click on a button in
        // it, and deleting them at once would pull the object away under its own handler. The form
        // is a descendant of the navigation controller and goes with it.
        stack->deleteLater();
    } else {
        deleteLater();
    }
}

QList<VLPerson> VLPushToFriendsController::persons() const
{
    QList<VLPerson> list;
    // One person for each token, in the field's order; a token whose object isn't a VLPerson would
    // give an empty person.
    for (const VLToken *token : m_tokenField->tokens())
        list << token->representedObject().value<VLPerson>();
    return list;
}

QString VLPushToFriendsController::countryCode() const
{
    // Read from the preferences at each call and not kept, so a code set while the form is open
    // counts at the next send.
    return VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyCountryCode).toString();
}

bool VLPushToFriendsController::tokenFieldWillAddToken(VLTokenField *field, VLToken *token)
{
    // Passes without the limit and format checks below: showContactsPicker() has tested the limit
    // before opening the picker, and propertySelected() lets only phones and e-mails through.
    if (token->representedObject().canConvert<VLPerson>())
        return true; // picked from the contacts
    if (field->tokens().size() >= kMaxRecipients) {
        showFailure("cloud_push_friends_count_limit");
        return false;
    }
    const QString title = token->title();
    QString digits = title;
    digits.remove(QLatin1Char('-')).remove(QLatin1Char('+'));
    // A "+" may stand only at the start (lastIndexOf() gives 0, or -1 for none), and more than 4
    // digits must be left without the signs. "+86-1381" leaves "861381" and passes; "12-34" leaves
    // 4 digits and "1+23456" has its "+" at position 1, so both are refused.
    const bool number = VLRegex::matches(title, pushtofriends::kTypedNumberPattern)
        && title.lastIndexOf(QLatin1Char('+')) <= 0 && digits.size() > 4;
    if (!pushtofriends::isEmail(title) && !number) {
        showFailure("cloud_push_address_hint");
        return false;
    }
    // Typed text is stored as the name, with phone and e-mail missing; this is why
    // needsCountryCode() and convertToFinalAddress() look for numbers in names too.
    token->setRepresentedObject(QVariant::fromValue(VLPerson(title)));
    return true;
}

void VLPushToFriendsController::tokenFieldDidAddToken(VLTokenField *, VLToken *token)
{
    // Gives a token that arrived without a person one made from its title, so that persons() finds
    // a name in it.
    if (!token->representedObject().canConvert<VLPerson>())
        token->setRepresentedObject(QVariant::fromValue(VLPerson(token->title())));
}

bool VLPushToFriendsController::tokenFieldWillRemoveToken(VLTokenField *, VLToken *)
{
    return true;
}

void VLPushToFriendsController::showContactsPicker()
{
    // Tested before the picker opens, as a picked contact isn't counted again when its token is
    // added.
    if (m_tokenField->tokens().size() >= kMaxRecipients) {
        showFailure("cloud_push_friends_count_limit");
        return;
    }
    contacts();
}

void VLPushToFriendsController::contacts()
{
    // A picker that still exists is presented again. The signal is connected once, as the picker
    // is made, so one choice isn't handled twice.
    if (!m_picker) {
        m_picker = new VLContactPicker(this);
        m_picker->setAttribute(Qt::WA_DeleteOnClose);
        connect(
            m_picker, &VLContactPicker::propertySelected, this, &VLPushToFriendsController::propertySelected);
    }
    m_picker->present();
}

void VLPushToFriendsController::propertySelected(
    int cardIndex, VLContactPicker::Property property, int identifier)
{
    // The index is checked against the picker's cards before at(), which must not be called out of
    // range.
    if (!m_picker || cardIndex < 0 || cardIndex >= m_picker->cards().size())
        return;
    // The picker stays open after a wrong kind of entry, and the message appears over it, so the
    // user can choose another one.
    if (property != VLContactPicker::Phone && property != VLContactPicker::Email) {
        showFailure("cloud_push_must_email_or_mobile");
        return;
    }
    const VLPerson person = VLPerson::convertFromWithPropertyAndIdentifier(
        m_picker->cards().at(cardIndex), property, identifier);
    m_tokenField->addTokenWithTitle(person.name(), QVariant::fromValue(person));
    // Closed last, once the person has been copied out of the picker's cards.
    m_picker->accept();
}

bool VLPushToFriendsController::needsCountryCode() const
{
    // With a code set there is nothing to ask. Without one, a picked phone or a typed name of
    // digits and signs such as "555-0100" needs it, while a list of e-mail addresses alone can go
    // without.
    if (!pushtofriends::isBlank(countryCode()))
        return false;
    for (const VLPerson &person : persons()) {
        if (!pushtofriends::isBlank(person.phone())
            || VLRegex::matches(person.name(), pushtofriends::kNeedsCountryCodePattern))
            return true;
    }
    return false;
}

void VLPushToFriendsController::showCountryCodeAlert()
{
    auto *alert = new VLAlertView(this, VLLocalizedString("cloud_push_country_code_setting"),
        VLLocalizedString("cloud_push_country_code_setting_message"), QString(),
        { VLLocalizedString("cloud_push_country_code_setting_right_now") });
    // The alert may be answered after the form is gone, so the callback holds a guarded pointer.
    // Index 0 is the button that leads to the country code page; the stopped send isn't resumed,
    // and the user presses send again.
    QPointer<VLPushToFriendsController> self(this);
    alert->show([self](int index) {
        if (!self || index != 0)
            return;
        if (VLNavigationController *stack = self->navigation())
            stack->pushViewController(new VLCountryCodeController);
    });
}

QString VLPushToFriendsController::message() const
{
    const QString text = m_messageView->toPlainText();
    const QString hint = VLLocalizedString("cloud_push_message");
    // The hint never counts as a message: nothing but blanks or the hint gives null, which means
    // no message to the sender. Text typed after the hint loses the hint but keeps its own leading
    // blank.
    if (pushtofriends::isBlank(text) || text == hint)
        return {};
    if (text.startsWith(hint)) {
        const QString rest = text.mid(hint.size());
        return pushtofriends::isBlank(rest) ? QString() : rest;
    }
    return text;
}

void VLPushToFriendsController::send()
{
    if (isSpinning())
        return; // one share at a time: a second tap would send it twice
    // Text still being typed has to become a token first, so that the checks below see it as a
    // recipient.
    m_tokenField->endEditing();
    if (!m_tokenField->lineEdit()->text().isEmpty())
        return; // a refused recipient is left to correct: the send would silently leave it out
    // Comes before the conversion, which puts the code in front of each number and relies on it
    // being set. An empty recipient list needs no code and goes on to the next check.
    if (needsCountryCode()) {
        showCountryCodeAlert();
        return;
    }
    if (m_tokenField->tokens().isEmpty()) {
        showFailure("cloud_push_add_friends");
        return;
    }
    const QString message = this->message();
    // Counts UTF-16 units, so a character outside the basic plane, such as many emoji, takes two.
    if (message.size() > kMaxMessageLength) {
        showFailure("cloud_push_message_limit");
        return;
    }
    // Shown before the sender is called, so isSpinning() already blocks a second tap while the
    // answer is awaited.
    showStatus(Status::Spinner, "cloud_push_sharing");
    const QStringList addresses = convertToFinalAddress();
    // Fails only when no recipient gave an address at all; otherwise the send goes on with those
    // that did. The foreign numbers are looked up just to choose the message.
    if (addresses.isEmpty()) {
        showFailure(hasOtherCountryMobiles().isEmpty() ? "cloud_push_share_fail"
                                                       : "cloud_push_not_supprot_other_country");
        return;
    }
    if (!m_cloudPush) {
        handleSendResult(CloudResult::of(CloudOutcome::NotSignedIn));
        return;
    }
    // The form can be closed before the answer arrives; the guarded pointer then drops the answer.
    QPointer<VLPushToFriendsController> self(this);
    m_cloudPush->sendToFriends(addresses, message, [self](const CloudResult &result) {
        if (self)
            self->handleSendResult(result);
    });
}

QStringList VLPushToFriendsController::convertToFinalAddress() const
{
    using namespace pushtofriends;
    const QString code = countryCode();
    const QString plusCode = QLatin1Char('+') + code;
    QStringList addresses;
    for (const VLPerson &person : persons()) {
        // The first usable entry wins, in the order e-mail, phone, name. An e-mail that fails the
        // pattern falls through to the phone.
        if (!isBlank(person.email()) && isEmail(person.email())) {
            addresses << person.email();
        } else if (!isBlank(person.phone())) {
            QString number = cleanedPhone(person.phone());
            // With code "86", "+86 555-01234" is cleaned to "+8655501234", loses "+86" and is sent
            // as "86-55501234". A "+" still in front after this step marks another country.
            if (number.startsWith(plusCode))
                number = number.mid(plusCode.size());
            if (number.startsWith(QLatin1Char('+')))
                continue; // another country's number
            addresses << code + QLatin1Char('-') + number;
        } else if (!isBlank(person.name())) {
            const QString typed = person.name();
            if (isEmail(typed)) {
                addresses << typed;
                continue;
            }
            QString number = typed;
            // Both prefixes are one character longer than the code, so one cut serves both: with
            // "86", "86-5550100" and "+865550100" each leave "5550100". Without a prefix the
            // hyphens go, so "555-0100" gives the same number.
            if (typed.startsWith(code + QLatin1Char('-')) || typed.startsWith(plusCode))
                number = typed.mid(code.size() + 1);
            else
                number.remove(QLatin1Char('-'));
            // A typed number of another country still has its "+" here, fails the pattern of 5 to
            // 15 digits and is left out.
            if (VLRegex::matches(number, kNationalNumberPattern))
                addresses << code + QLatin1Char('-') + number;
        }
    }
    return addresses;
}

QStringList VLPushToFriendsController::hasOtherCountryMobiles() const
{
    using namespace pushtofriends;
    const QString plusCode = QLatin1Char('+') + countryCode();
    auto foreign = [&](const QString &number) {
        // With code "86", "+44205550100" is foreign, while "+865550100" and a number without "+"
        // are not. With no code the prefix would be a bare "+" and nothing would count as foreign;
        // send() has asked for the code before that matters.
        return number.startsWith(QLatin1Char('+')) && !number.startsWith(plusCode);
    };
    QStringList numbers;
    for (const VLPerson &person : persons()) {
        if (!isBlank(person.phone())) {
            if (foreign(cleanedPhone(person.phone())))
                numbers << person.phone();
        } else if (isBlank(person.email()) && !isEmail(person.name()) && foreign(person.name())) {
            // Numbers are listed as stored, separators included, not in the cleaned form used for
            // the test.
            numbers << person.name();
        }
    }
    return numbers;
}

void VLPushToFriendsController::handleSendResult(const CloudResult &result)
{
    if (result.ok()) {
        // The form closes at once; the status stays a moment over the browser behind it.
        VLBrowserHost *browser = m_cloudPush ? m_cloudPush->browser() : nullptr;
        // Without a browser this stays null, and showStatus() falls back to the picker or the
        // form.
        QWidget *behind = browser ? browser->browserView() : nullptr;
        showStatus(Status::Success, "cloud_push_share_success", behind);
        back();
    } else if (result.outcome == CloudOutcome::SendingLimit) {
        // Reaching the sending limit has a message of its own; every other failure, a missing
        // sign-in included, gets the general one.
        showFailure("cloud_push_out_of_sending_limit");
    } else {
        showFailure("cloud_push_share_fail");
    }
}

bool VLPushToFriendsController::isSpinning() const
{
    // The flag alone isn't enough: once the panel is gone or hidden, a flag left set must not
    // block sending.
    return m_spinning && m_hud && !m_hud->isHidden();
}

void VLPushToFriendsController::showStatus(Status status, const char *key, QWidget *over)
{
    m_spinning = status == Status::Spinner;
    // A status meant for no special place goes over the open picker, where the user is looking, or
    // else over the form.
    QWidget *parent
        = over ? over : (m_picker && m_picker->isVisible() ? static_cast<QWidget *>(m_picker) : this);
    // Each status gets a panel of its own, sized for it. One left over the form goes at once; one
    // left over the browser goes by itself.
    if (m_hud && (m_hud->parentWidget() == this || m_hud->parentWidget() == m_picker))
        delete m_hud;
    m_hud = new VLProgressHUD(parent);
    m_hud->setObjectName(QStringLiteral("pushToFriendsStatus"));
    // Captures nothing of the form, so a panel left over the browser can still delete itself after
    // the form is gone. Deletion is deferred because the panel itself makes this call.
    m_hud->hudWasHidden = [](VLProgressHUD *hidden) { hidden->deleteLater(); };
    if (status == Status::Spinner) {
        auto *spinner = new VLActivityIndicatorView;
        spinner->setFixedSize(37, 37);
        spinner->setColor(Qt::white);
        spinner->startAnimating();
        m_hud->setCustomView(spinner);
    } else {
        auto *icon = new QLabel;
        icon->setPixmap(VLImage::named(status == Status::Success ? QStringLiteral("Account_Notice_Success")
                                                                 : QStringLiteral("Account_Notice_Failure"))
                            .pixmap());
        m_hud->setCustomView(icon);
    }
    m_hud->setLabelText(VLLocalizedString(key));
    m_hud->show(true);
    // A spinner stays until the next status replaces it, since nobody knows beforehand when the
    // sender answers.
    if (status != Status::Spinner)
        m_hud->hideAfterDelay(true, pushtofriends::kStatusSeconds);
}

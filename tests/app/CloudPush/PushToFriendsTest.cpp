// The people form over a running browser, driven as a person would: typing and picking
// recipients, the country-code alert and list, the message rules, the addresses that go out, and
// what the form shows for each answer.
#include "app/Base/VLCountryCodeController.h"
#include "app/CloudPush/VLCloudAppMenuItemTarget.h"
#include "app/CloudPush/VLPerson.h"
#include "app/CloudPush/VLPushToFriendsController.h"
#include "app/VLAppDelegate.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Exception/UncaughtExceptionHandler.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLContactsFile.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLUserDefaults.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/app/Support/CloudServicesFixture.h"
#include "tests/support/VLWaitFor.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <optional>

namespace {

QString localized(const char *key)
{
    return VLLocalizedString(key);
}

// The first card has name parts, a formatted phone number, an e-mail address and an organisation,
// which the picker lists as four details. The second has no N line, so it has a display name but
// no name parts, and its token ends up with an empty title.
const char kPeopleFormContacts[] = "BEGIN:VCARD\r\n"
                                   "VERSION:3.0\r\n"
                                   "N:Zhang;San;Feng;;\r\n"
                                   "FN:San Feng Zhang\r\n"
                                   "TEL;TYPE=CELL:+86 138-0000 0000\r\n"
                                   "EMAIL;TYPE=WORK:san@example.com\r\n"
                                   "ORG:Wudang\r\n"
                                   "END:VCARD\r\n"
                                   "BEGIN:VCARD\r\n"
                                   "VERSION:4.0\r\n"
                                   "FN:Nameless\r\n"
                                   "EMAIL:nameless@example.com\r\n"
                                   "END:VCARD\r\n";

// Runs the form over a browser in English with nobody signed in. Call openForm() before the
// helpers that touch the form: apart from status(), they use the pointer without checking it.
class PushToFriendsTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        // Set before the browser starts, so its interface is built in a known language whatever
        // the machine's own is.
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { QStringLiteral("en") }, QStringLiteral("AppleLanguages"));
        startBrowser();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override
    {
        // The pointer is null when the form has already closed itself; otherwise this closes a
        // form that the test left open.
        if (form)
            form->back();
        // Objects released with deleteLater() go only when their deferred delete event is
        // delivered. Delivering it now destroys them while the browser still exists, before the
        // base class takes that down.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        BrowserControllerTest::TearDown();
    }

    void openForm()
    {
        auto *target = new VLCloudAppMenuItemTarget(browser);
        target->setPushType(QStringLiteral("link"));
        target->setUrl(QStringLiteral("https://example.com/shared"));
        target->setUrlTitle(QStringLiteral("Shared"));
        form = VLPushToFriendsController::present(target);
        // An ASSERT in a helper returns from the helper only, so a test carries on with whatever
        // state this one reached.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
        form->window()->activateWindow();
        // Keyboard focus takes effect only in an active window. Without this wait the line edit
        // might not start editing and the typed keys would be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(form->window()));
        form->tokenField()->lineEdit()->setFocus();
        ASSERT_TRUE(waitFor([&] { return form->tokenField()->isEditing(); }));
    }
    // Text becomes a recipient when a separator follows it; the tests use comma, semicolon and
    // space. Without one it stays in the line until the form is sent.
    void type(const QString &typed) { QTest::keyClicks(form->tokenField()->lineEdit(), typed); }
    void clearRecipients()
    {
        // The token list is read again on each turn, because removing a token changes it.
        while (!form->tokenField()->tokens().isEmpty())
            form->tokenField()->removeToken(form->tokenField()->tokens().last());
        // A refused recipient stays behind as text, and would otherwise be joined to the next one
        // typed.
        form->tokenField()->lineEdit()->clear();
    }
    // Puts a person into the field directly, past both the contact picker and the check on typed
    // text. That is how a recipient such as "12 34" or "not an address" can reach the address
    // conversion.
    void addPicked(const QString &name, const QString &phone, const QString &email)
    {
        VLPerson person(name);
        person.setPhone(phone);
        person.setEmail(email);
        ASSERT_NE(form->tokenField()->addTokenWithTitle(name, QVariant::fromValue(person)), nullptr);
    }
    void clickSend()
    {
        // The object name belongs to a container widget; the button that takes the click is a
        // child of it.
        QWidget *holder = form->window()->findChild<QWidget *>(QStringLiteral("sendButton"));
        ASSERT_NE(holder, nullptr);
        auto *button = holder->findChild<QAbstractButton *>();
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The status panel's text while it is up, else empty.
    QString status() const
    {
        VLProgressHUD *hud = form ? form->progressHUD() : nullptr;
        return hud && hud->isVisible() ? hud->labelText() : QString();
    }
    // The country-code alert while it is up.
    QMessageBox *countryAlert() const
    {
        // Matched by its text as well as its visibility, so another message box over the form is
        // not taken for this one.
        for (QMessageBox *box : form->window()->findChildren<QMessageBox *>()) {
            if (box->isVisible() && box->text() == localized("cloud_push_country_code_setting"))
                return box;
        }
        return nullptr;
    }
    VLNavigationController *navigation() const
    {
        // Climbs the parent chain to the nearest navigation controller, the one that holds the
        // form and on which the country list is pushed. The result is null if the form has no such
        // ancestor.
        for (QWidget *w = form->parentWidget(); w; w = w->parentWidget()) {
            if (auto *stack = qobject_cast<VLNavigationController *>(w))
                return stack;
        }
        return nullptr;
    }
    static void setCountryCode(const QString &code)
    {
        VLPreferences::sharedInstance()->setPreferenceForKey(code, VLPrefKeyCountryCode);
    }
    void clickRow(QListWidget *list, int row)
    {
        QListWidgetItem *item = list->item(row);
        ASSERT_NE(item, nullptr);
        // The click position is in viewport coordinates, and a row scrolled out of sight has its
        // rectangle outside the viewport, so the click would miss it.
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }

    // Opens the picker with the contact button and picks the detail of the person (rows as
    // listed); the picker then goes.
    void pickFromContacts(int person, int detail)
    {
        // The contact button is waited for after the focus returns to the line, since an earlier
        // pick moved the focus to the picker.
        form->tokenField()->lineEdit()->setFocus();
        ASSERT_TRUE(waitFor([&] { return form->tokenField()->contactButton()->isVisible(); }));
        QTest::mouseClick(form->tokenField()->contactButton(), Qt::LeftButton);
        // A guarded pointer, because the picker may be deleted once a detail is chosen. The last
        // wait therefore accepts either a null pointer or a hidden picker.
        QPointer<VLContactPicker> picker = form->contactPicker();
        ASSERT_TRUE(picker);
        ASSERT_TRUE(waitFor([&] { return picker->isVisible(); }));
        clickRow(picker->peopleList(), person);
        clickRow(picker->propertyList(), detail);
        ASSERT_TRUE(waitFor([&] { return !picker || !picker->isVisible(); }));
    }

    // Becomes null by itself when the form is destroyed, which the tests use as the sign that it
    // has closed.
    QPointer<VLPushToFriendsController> form;
};

// The form in the sheet a desktop's screen leaves it, in both languages: its bar, recipients and
// message lie whole inside the sheet, and the bar's words are in sight.
TEST_F(PushToFriendsTest, TheFormFitsItsSheetOnSmallAndLargeScreens)
{
    const QRect desktops[] = { QRect(0, 0, 800, 600), QRect(0, 0, 1024, 768), QRect(0, 0, 1366, 768) };
    for (const QString &language : { QStringLiteral("en"), QStringLiteral("zh-Hans") }) {
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            QStringList { language }, QStringLiteral("AppleLanguages"));
        for (const QRect &available : desktops) {
            const QString name
                = QStringLiteral("%1x%2-%3").arg(available.width()).arg(available.height()).arg(language);
            SCOPED_TRACE(name.toStdString());
            // The form is built anew for each size, after the language was set, so its words and
            // layout belong to that language.
            openForm();
            VLNavigationController *stack = navigation();
            ASSERT_NE(stack, nullptr);
            // The size is computed from the desktop given in the table, so the result does not
            // depend on the screen of the machine running the test.
            const QSize size = VLNavigationController::formSheetSizeFor(available);
            stack->formSheet()->resize(size);
            // The new size reaches the stack through the sheet's layout. Measuring before it
            // arrives would compare the parts with the old geometry.
            ASSERT_TRUE(waitFor([&] { return stack->size() == size; }));
            const QRect inside = stack->rect();
            QList<QWidget *> parts { stack->navigationBar(), form->tokenField(), form->messageView() };
            for (QAbstractButton *button : stack->navigationBar()->findChildren<QAbstractButton *>()) {
                // Hidden buttons are left out, since they take no room in the bar and their
                // geometry says nothing about what a person sees.
                if (button->isVisible())
                    parts.append(button);
            }
            for (QWidget *part : parts) {
                // The parts sit at different depths of the widget tree, so each corner is
                // translated into the stack's coordinates before the rectangles are compared.
                const QRect at(part->mapTo(stack, QPoint(0, 0)), part->size());
                EXPECT_TRUE(inside.contains(at))
                    << part->metaObject()->className() << " at (" << at.x() << ", " << at.y() << ") "
                    << at.width() << "x" << at.height();
                if (auto *button = qobject_cast<QAbstractButton *>(part)) {
                    // A button narrower than its text would show the words cut off, even though
                    // its rectangle lies inside the sheet.
                    EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()))
                        << button->text().toStdString();
                }
            }
            // The pictures are for looking at only, for example "people-form-800x600-en.png" under
            // the working directory. Neither call's result is checked, so a failed write does not
            // fail the test.
            QDir().mkpath(QStringLiteral("artifacts"));
            stack->window()->grab().save(QStringLiteral("artifacts/people-form-%1.png").arg(name));
            form->back();
            // The next turn overwrites the pointer, so the old form has to be gone before another
            // one is opened.
            ASSERT_TRUE(waitFor([&] { return form.isNull(); }));
        }
    }
}

TEST_F(PushToFriendsTest, TypedRecipientsMustBeAnAddressOrANumber)
{
    openForm();
    // An accepted text is kept exactly as typed, with its "+" and dashes, as both the token's
    // title and the person's name. Rewriting it into a number with a country code happens later,
    // in convertToFinalAddress().
    struct Case {
        const char *typed;
        bool accepted;
    };
    const Case cases[] = {
        { "ann@example.com", true },
        { "a.b-c_d@mail.example.co", true },
        { "ann@example", false }, // no dot after the "@"
        { "13800000000", true },
        { "+8613800000000", true },
        { "86-13800000000", true },
        { "+86-13800000000", true }, // accepted here; no address comes of it (see below)
        { "1380", false }, // 4 digits
        { "+-1-3-8-0", false }, // 4 digits once "-" and "+" go
        { "138+00000000", false }, // a "+" after the first character
        { "++8613800000000", false },
        { "hello", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        clearRecipients();
        // The comma ends the recipient and sets off the check; it does not become part of the
        // title.
        type(QString::fromUtf8(c.typed) + QLatin1Char(','));
        if (c.accepted) {
            EXPECT_EQ(form->tokenField()->tokenTitles(), QStringList { QString::fromUtf8(c.typed) });
            EXPECT_EQ(form->tokenField()->tokens().first()->representedObject().value<VLPerson>().name(),
                QString::fromUtf8(c.typed));
        } else {
            EXPECT_TRUE(form->tokenField()->tokens().isEmpty());
            EXPECT_EQ(status(), localized("cloud_push_address_hint"));
        }
    }
}

TEST_F(PushToFriendsTest, ASixthRecipientIsRefusedTypedOrPicked)
{
    openForm();
    // Mixes space, semicolon and comma as separators and ends with one, so that the fifth
    // recipient becomes a token too. Five is the most the form takes.
    type(QStringLiteral("a@example.com b@example.com c@example.com;d@example.com,13800000000 "));
    ASSERT_EQ(form->tokenField()->tokens().size(), 5);
    type(QStringLiteral("f@example.com,"));
    EXPECT_EQ(form->tokenField()->tokens().size(), 5);
    EXPECT_EQ(status(), localized("cloud_push_friends_count_limit"));

    // The next refusal shows the same words, so the status of this one is hidden first. Otherwise
    // the check below would pass on the text left over.
    form->progressHUD()->hide(false);
    ASSERT_TRUE(form->tokenField()->contactButton()->isVisible());
    QTest::mouseClick(form->tokenField()->contactButton(), Qt::LeftButton);
    EXPECT_EQ(status(), localized("cloud_push_friends_count_limit"));
    // The limit is checked before the picker is created, so there is no picker at all rather than
    // a hidden one.
    EXPECT_FALSE(form->contactPicker());

    // One fewer, and the picker opens.
    form->tokenField()->lineEdit()->clear(); // the refused text
    // Backspace removes the last token only when the line is empty; with the refused text still
    // there it would delete a character instead.
    QTest::keyClick(form->tokenField()->lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(form->tokenField()->tokens().size(), 4);
    QTest::mouseClick(form->tokenField()->contactButton(), Qt::LeftButton);
    ASSERT_TRUE(form->contactPicker());
    EXPECT_TRUE(waitFor([&] { return form->contactPicker()->isVisible(); }));
}

TEST_F(PushToFriendsTest, APickedNumberOrAddressBecomesATokenAndOtherDetailsAreRefused)
{
    const QString path = QDir(homePath()).filePath(QStringLiteral("contacts.vcf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kPeopleFormContacts);
    file.close();
    // The picker takes its people from this file, so the path is stored before the form is opened.
    VLContactsFile::rememberPath(path);
    openForm();

    QTest::mouseClick(form->tokenField()->contactButton(), Qt::LeftButton);
    QPointer<VLContactPicker> picker = form->contactPicker();
    ASSERT_TRUE(picker);
    ASSERT_TRUE(waitFor([&] { return picker->isVisible(); }));
    ASSERT_EQ(picker->peopleList()->count(), 2);
    // The picker lists people in its own order: this card comes second in the file but first in
    // the list. The row numbers used below follow the list.
    EXPECT_EQ(picker->peopleList()->item(0)->text(), QStringLiteral("Nameless"));
    clickRow(picker->peopleList(), 1); // San Feng Zhang: name, phone, e-mail, organisation
    ASSERT_EQ(picker->propertyList()->count(), 4);

    // Rows 0 and 3 are the name and the organisation, neither of which can receive anything. The
    // picker stays open after each so that another detail can be chosen.
    clickRow(picker->propertyList(), 0);
    EXPECT_EQ(form->progressHUD()->labelText(), localized("cloud_push_must_email_or_mobile"));
    EXPECT_TRUE(form->progressHUD()->isVisible());
    clickRow(picker->propertyList(), 3);
    EXPECT_TRUE(picker->isVisible());
    EXPECT_TRUE(form->tokenField()->tokens().isEmpty());

    clickRow(picker->propertyList(), 1);
    ASSERT_TRUE(waitFor([&] { return !picker || !picker->isVisible(); }));
    ASSERT_EQ(form->tokenField()->tokens().size(), 1);
    const VLPerson picked = form->tokenField()->tokens().first()->representedObject().value<VLPerson>();
    EXPECT_EQ(form->tokenField()->tokens().first()->title(), QStringLiteral("San Feng Zhang"));
    // The number is carried as the card writes it; spaces and dashes go only when the final
    // address is made.
    EXPECT_EQ(picked.phone(), QStringLiteral("+86 138-0000 0000"));
    // Only the chosen detail is copied: the card has an e-mail address too, but the phone row was
    // the one picked.
    EXPECT_TRUE(picked.email().isNull());

    // In a Chinese locale the family name comes first; a card without name parts gives an empty
    // title but keeps its address.
    VLUserDefaults::standardUserDefaults().setObjectForKey(
        QStringList { QStringLiteral("zh-Hans") }, QStringLiteral("AppleLanguages"));
    // Row 2 of this person is the e-mail address, as row 1 is the phone. The other person has just
    // a name and an address, so there the address is row 1.
    pickFromContacts(1, 2);
    pickFromContacts(0, 1);
    EXPECT_EQ(form->tokenField()->tokenTitles(),
        (QStringList { QStringLiteral("San Feng Zhang"), QStringLiteral("Zhang Feng San"), QString() }));
    EXPECT_EQ(form->tokenField()->tokens().last()->representedObject().value<VLPerson>().email(),
        QStringLiteral("nameless@example.com"));

    // The code is needed for the phone token only: "+86 138-0000 0000" loses its prefix and
    // punctuation and gets "86-" in front, while the two e-mail addresses pass through unchanged.
    setCountryCode(QStringLiteral("86"));
    EXPECT_EQ(form->convertToFinalAddress(),
        (QStringList { "86-13800000000", "san@example.com", "nameless@example.com" }));
}

TEST_F(PushToFriendsTest, AddressesWithCountryCode86)
{
    setCountryCode(QStringLiteral("86"));
    openForm();
    // Each case sets exactly one of typed, phone and email. The last two fields are the results of
    // two separate calls, so a case can give no address and still name no foreign number.
    struct Case {
        const char *typed; // a typed recipient, or null for a picked one
        const char *phone;
        const char *email;
        const char *address; // null: none goes out
        const char *foreign; // what hasOtherCountryMobiles() names, or null
    };
    // The usual path is to drop the punctuation, take off a leading "+86" and put "86-" in front:
    // "(+86) 138 0000 0000" becomes "13800000000" and then "86-13800000000". A number with another
    // country's prefix gives no address and is reported instead, written as it was entered.
    const Case cases[] = {
        { nullptr, "+86 138-0000 0000", nullptr, "86-13800000000", nullptr },
        { nullptr, "(+86) 138 0000 0000", nullptr, "86-13800000000", nullptr },
        { nullptr, "0138-0000-0000", nullptr, "86-013800000000", nullptr }, // the leading zero stays
        { nullptr, "12 34", nullptr, "86-1234", nullptr }, // picked numbers get no digit check
        { nullptr, "+1 (555) 010-0199", nullptr, nullptr, "+1 (555) 010-0199" },
        { nullptr, nullptr, "Mary@Example.org", "Mary@Example.org", nullptr },
        { nullptr, nullptr, "not an address", nullptr, nullptr },
        { "13800000000", nullptr, nullptr, "86-13800000000", nullptr },
        { "86-13800000000", nullptr, nullptr, "86-13800000000", nullptr },
        { "+8613800000000", nullptr, nullptr, "86-13800000000", nullptr },
        { "138-0000-0000", nullptr, nullptr, "86-13800000000", nullptr },
        { "+86-13800000000", nullptr, nullptr, nullptr, nullptr }, // a "-" is left after "+86"
        { "+15550100199", nullptr, nullptr, nullptr, "+15550100199" },
        { "1234567890123456", nullptr, nullptr, nullptr, nullptr }, // 16 digits
        { "ann@example.com", nullptr, nullptr, "ann@example.com", nullptr },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : (c.phone ? c.phone : c.email));
        clearRecipients();
        if (c.typed)
            type(QString::fromUtf8(c.typed) + QLatin1Char(','));
        else
            addPicked(QStringLiteral("Someone"), c.phone ? QString::fromUtf8(c.phone) : QString(),
                c.email ? QString::fromUtf8(c.email) : QString());
        // The recipient has to be in the field before the conversion is judged. The 16-digit
        // number, for one, is accepted as a token and fails only when its address is made.
        ASSERT_EQ(form->tokenField()->tokens().size(), 1);
        EXPECT_EQ(form->convertToFinalAddress(),
            c.address ? QStringList { QString::fromUtf8(c.address) } : QStringList());
        EXPECT_EQ(form->hasOtherCountryMobiles(),
            c.foreign ? QStringList { QString::fromUtf8(c.foreign) } : QStringList());
    }

    // Nothing usable: a foreign number alone is said to be one; anything else is a failure.
    clearRecipients();
    // The only recipient is a foreign number, so the address list is empty and the list of foreign
    // numbers is not. That pairing selects the specific message.
    addPicked(QStringLiteral("Abroad"), QStringLiteral("+1 555 0100"), QString());
    clickSend();
    EXPECT_EQ(status(), localized("cloud_push_not_supprot_other_country"));
    // The form refuses before anything is sent, so no spinner may be left running.
    EXPECT_FALSE(form->isSpinning());
    clearRecipients();
    // Passes the check on typing but converts to no address, and it is not foreign either, so just
    // the general failure is left to show.
    type(QStringLiteral("+86-13800000000,"));
    clickSend();
    EXPECT_EQ(status(), localized("cloud_push_share_fail"));
    EXPECT_FALSE(form->isSpinning());
    EXPECT_TRUE(form->isVisible());
}

TEST_F(PushToFriendsTest, TheMessageRules)
{
    openForm();
    const QString hint = localized("cloud_push_message");
    // The hint is the text the empty message box shows. It is taken off the front of a message, so
    // the hint followed by "word" gives "word", and the hint followed by blanks counts as nothing
    // written.
    struct Case {
        QString typed;
        QString message; // null: no message
    };
    const Case cases[] = {
        { QString(), QString() },
        { QStringLiteral(" \n\t"), QString() },
        { hint, QString() },
        { hint + QStringLiteral("  "), QString() },
        { hint + QStringLiteral("word"), QStringLiteral("word") },
        { QStringLiteral(" see this "), QStringLiteral(" see this ") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        form->messageView()->setPlainText(c.typed);
        EXPECT_EQ(form->message(), c.message);
        // A null QString compares equal to an empty one, so the line above cannot tell them apart;
        // "no message" has to be null.
        EXPECT_EQ(form->message().isNull(), c.message.isNull());
    }

    // Thirty characters go; a thirty-first is refused before anything is sent.
    type(QStringLiteral("ann@example.com,"));
    // Removes the text of the last case above, which would otherwise be counted together with the
    // 31 characters.
    form->messageView()->clear();
    form->messageView()->setFocus();
    QTest::keyClicks(form->messageView(), QString(31, QLatin1Char('m')));
    clickSend();
    EXPECT_EQ(status(), localized("cloud_push_message_limit"));
    EXPECT_FALSE(form->isSpinning());
    form->messageView()->setFocus();
    // Brings the text from 31 characters down to 30, the longest that may go. The focus was set
    // again because the click on the send button may have taken it.
    QTest::keyClick(form->messageView(), Qt::Key_Backspace);
    ASSERT_EQ(form->message().size(), 30);
    clickSend();
    // Rules out the length refusal only. Nobody is signed in, so this send does not succeed, and
    // its own status is the subject of another test.
    EXPECT_NE(status(), localized("cloud_push_message_limit"));
}

TEST_F(PushToFriendsTest, NoRecipientsIsRefusedAndAddressesAloneNeedNoCountryCode)
{
    openForm();
    clickSend();
    EXPECT_EQ(status(), localized("cloud_push_add_friends"));
    // The check for recipients comes before the one for a country code, so an empty form never
    // asks for the code.
    EXPECT_EQ(countryAlert(), nullptr);

    type(QStringLiteral("ann@example.com,"));
    clickSend();
    // An e-mail address needs no country code, so none is asked for although none has been set in
    // this test.
    EXPECT_EQ(countryAlert(), nullptr);
    EXPECT_NE(status(), localized("cloud_push_add_friends"));
}

TEST_F(PushToFriendsTest, TheCountryAlertLeadsToTheListAndThenTheSendGoesOn)
{
    openForm();
    // No separator follows, so this is still plain text in the line when the send button is
    // pressed.
    type(QStringLiteral("13800000000"));
    clickSend(); // the typed text becomes a token first
    EXPECT_EQ(form->tokenField()->tokenTitles(), QStringList { "13800000000" });
    ASSERT_TRUE(waitFor([&] { return countryAlert() != nullptr; }));
    QMessageBox *box = countryAlert();
    EXPECT_EQ(box->informativeText(), localized("cloud_push_country_code_setting_message"));
    // The send stops at the question, so the form must not look busy while the alert is up.
    EXPECT_FALSE(form->isSpinning());
    // The alert offers just one way on, to the list of codes; there is no cancel button to press.
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons().first()->text(), localized("cloud_push_country_code_setting_right_now"));
    QTest::mouseClick(box->buttons().first(), Qt::LeftButton);

    VLNavigationController *navigation = this->navigation();
    ASSERT_NE(navigation, nullptr);
    // The list may be pushed only after the click has been handled, so the test waits until it is
    // the top controller.
    ASSERT_TRUE(
        waitFor([&] { return qobject_cast<VLCountryCodeController *>(navigation->topViewController()); }));
    auto *list = qobject_cast<VLCountryCodeController *>(navigation->topViewController());
    // Starts at -1 so that a missing entry is caught below. The row is looked up by its code
    // because its position depends on how the list is ordered.
    int china = -1;
    for (int row = 0; row < VLCountryCodeController::countryCodes().size(); ++row) {
        if (VLCountryCodeController::countryCodes().at(row).second == QLatin1String("86"))
            china = row;
    }
    ASSERT_GE(china, 0);
    ASSERT_NE(list->listView(), nullptr);
    clickRow(list->listView(), china);
    // The choice is stored as soon as the row is clicked, before the list is left.
    EXPECT_EQ(VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyCountryCode).toString(), "86");
    QTest::mouseClick(list->backButton(), Qt::LeftButton);
    // The form stays in the stack beneath the list, so going back shows the same object with its
    // recipients still in place.
    ASSERT_TRUE(waitFor([&] { return navigation->topViewController() == form; }));
    EXPECT_EQ(form->tokenField()->tokenTitles(), QStringList { "13800000000" });

    // The same click as before now passes without a question, since the code has been stored; the
    // plain number becomes "86-13800000000".
    clickSend();
    EXPECT_EQ(countryAlert(), nullptr);
    EXPECT_EQ(form->convertToFinalAddress(), QStringList { "86-13800000000" });
}

TEST_F(PushToFriendsTest, EachAnswerShowsItsStatusAndOnlySuccessCloses)
{
    openForm();
    type(QStringLiteral("ann@example.com,"));
    form->messageView()->setPlainText(QStringLiteral("hello"));
    struct Case {
        CloudResult result;
        const char *status;
    };
    // The results are handed to the form directly, with no send behind them, so each outcome can
    // be checked without a service. The limit has words of its own; the other failures share one
    // message.
    for (const Case &c :
        { Case { CloudResult::of(CloudOutcome::SendingLimit), "cloud_push_out_of_sending_limit" },
            Case { CloudResult::of(CloudOutcome::ServiceRefused), "cloud_push_share_fail" },
            Case { CloudResult::of(CloudOutcome::NoAnswer), "cloud_push_share_fail" },
            Case { CloudResult::of(CloudOutcome::NotSignedIn), "cloud_push_share_fail" },
            Case { CloudResult::fromEngine(-21), "cloud_push_share_fail" } }) {
        SCOPED_TRACE(cloudOutcomeName(c.result.outcome));
        form->handleSendResult(c.result);
        EXPECT_EQ(status(), localized(c.status));
        EXPECT_FALSE(form->isSpinning());
        // After a failure the form, its recipient and its message must survive, so the person can
        // send again without typing anything anew.
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->tokenField()->tokenTitles(), QStringList { "ann@example.com" });
        EXPECT_EQ(form->message(), QStringLiteral("hello"));
    }
    // A failure status goes by itself after a second.
    EXPECT_TRUE(waitFor([&] { return status().isEmpty(); }, 5000));

    // Taken while the form still exists, because after success there is no form left to ask for
    // its window.
    QPointer<QWidget> sheet = form->window();
    form->handleSendResult(CloudResult::of(CloudOutcome::Ok));
    // Both must go: a form destroyed inside a sheet that stayed open would leave an empty window
    // behind.
    ASSERT_TRUE(waitFor([&] { return !form && !sheet; }));
    QStringList shown;
    auto statuses = [&] {
        // With the form gone, the success message is shown on the browser's own view and found
        // there by object name. The status() helper is of no use here, since it returns an empty
        // text once the form is null.
        return browser->browserView()->findChildren<VLProgressHUD *>(QStringLiteral("pushToFriendsStatus"));
    };
    for (VLProgressHUD *hud : statuses()) {
        if (hud->isVisible())
            shown << hud->labelText();
    }
    EXPECT_EQ(shown, QStringList { localized("cloud_push_share_success") });
    // The panel must be deleted, not just hidden: findChildren() would still return a hidden one.
    EXPECT_TRUE(waitFor([&] { return statuses().isEmpty(); }, 5000));
}

// Nobody is signed in: the target refuses before the facade, and the form hears of it.
TEST_F(PushToFriendsTest, ARefusalBeforeTheFacadeClearsTheSpinner)
{
    openForm();
    type(QStringLiteral("ann@example.com,"));
    clickSend();
    // Waits for the refusal to come back to the form, since the spinner may still be turning when
    // the click returns.
    EXPECT_TRUE(waitFor([&] { return !form->isSpinning(); }));
    EXPECT_EQ(status(), localized("cloud_push_share_fail"));
    EXPECT_TRUE(form->isVisible());
    // The question would otherwise stay open over the browser while the fixture is taken down.
    dismissAlerts(); // the target's sign-in question
}

// The whole road: the running browser signed in at the account fake, the form, the send-to
// target, the cloud facade on the real engine against the file-sync fake, and the share endpoint
// of the transfer fake, whose verdict the form shows.
class PushToFriendsShareTest : public CloudServicesTest<VLCoreTestHome> {
protected:
    PushToFriendsShareTest()
        : CloudServicesTest(QStringLiteral("sender@example.com"), QStringLiteral("pw-sender"),
            CloudFakes().withPush().withTransfer())
    { }

    void SetUp() override
    {
        CloudServicesTest::SetUp();
        // Registered before the steps that can fail, so the process-wide state is put back even
        // when an ASSERT ends SetUp early.
        addCleanup([] {
            UninstallUncaughtExceptionHandler();
            VLSingleton::reopenAfterTermination();
        });
        ASSERT_TRUE(startCloudServices());

        delegate = std::make_unique<VLAppDelegate>();
        ASSERT_TRUE(delegate->applicationDidFinishLaunching());
        // Borrowed from the delegate and not to be deleted here; do not use it once the delegate
        // has been reset.
        browser = delegate->browserController();
        ASSERT_NE(browser, nullptr);

        ASSERT_TRUE(signInAtAccounts(kDeadlineMs));
        // Signing in at the account service is not enough for a send: the cloud side has to take
        // over the same user and open its push engine, which happens some time later.
        ASSERT_TRUE(VLWait::waitFor(
            [&] { return cloud()->pushUser() == uid && cloud()->isPushEngineOpen(); }, kDeadlineMs));
        // With a code stored, phone recipients go straight out instead of bringing up the
        // country-code question.
        VLPreferences::sharedInstance()->setPreferenceForKey(QStringLiteral("86"), VLPrefKeyCountryCode);
    }
    void TearDown() override
    {
        // The order matters: the form goes while its browser exists, the application is told to
        // terminate before it is destroyed, and the services end last. The checks cover a SetUp
        // that stopped before the delegate or the form was made.
        if (form)
            form->back();
        if (delegate)
            delegate->applicationWillTerminate();
        delegate.reset();
        CloudServicesTest::TearDown();
    }

    // Opens the form for a link, adds the recipients and the message, and sends.
    void send(const QString &recipients, const QString &message)
    {
        // Ends at the click and does not wait for the answer; that wait is left to the test. Each
        // recipient in the text needs its separator, though text without one is still picked up by
        // the send.
        auto *target = new VLCloudAppMenuItemTarget(browser);
        target->setPushType(QStringLiteral("link"));
        target->setUrl(QStringLiteral("https://example.com/shared"));
        target->setUrlTitle(QStringLiteral("Shared page"));
        form = VLPushToFriendsController::present(target);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form->window()));
        form->tokenField()->lineEdit()->setFocus();
        QTest::keyClicks(form->tokenField()->lineEdit(), recipients);
        form->messageView()->setFocus();
        QTest::keyClicks(form->messageView(), message);
        QWidget *holder = form->window()->findChild<QWidget *>(QStringLiteral("sendButton"));
        ASSERT_NE(holder, nullptr);
        QTest::mouseClick(holder->findChild<QAbstractButton *>(), Qt::LeftButton);
        // Checked straight after the click without waiting, so the form has to look busy before
        // the click returns.
        EXPECT_TRUE(form->isSpinning());
        EXPECT_EQ(form->progressHUD()->labelText(), localized("cloud_push_sharing"));
    }

    // Bound of every wait: the engine, the fakes and the databases each sync the disk, which takes
    // seconds a sync while other programs write to it; a passing case does not wait for it.
    static constexpr int kDeadlineMs = VLWait::kEngineDeadlineMs;
    std::unique_ptr<VLAppDelegate> delegate;
    VLBrowserController *browser = nullptr;
    QPointer<VLPushToFriendsController> form;
};

TEST_F(PushToFriendsShareTest, TheShareReachesTheServiceAndTheFormCloses)
{
    // Comma and space both separate recipients here. The second and third are the same phone
    // number in two spellings, one with "+86" and one with dashes.
    send(QStringLiteral("ann@example.com, +8613800000000 138-0000-0000 "), QStringLiteral("see this"));
    // A second tap while the first send waits sends nothing more.
    QTest::mouseClick(
        form->window()->findChild<QWidget *>(QStringLiteral("sendButton"))->findChild<QAbstractButton *>(),
        Qt::LeftButton);
    // The form closes only on success, so its disappearance shows that the answer has arrived and
    // was good.
    ASSERT_TRUE(VLWait::waitFor([&] { return !form; }, kDeadlineMs));
    // One share for two clicks: the second was ignored while the first was under way.
    ASSERT_EQ(transfer.shares().size(), 1);
    const QJsonObject share = transfer.shares().first().request;
    // Targets keep the order of typing and duplicates are not merged, so both spellings arrive as
    // "86-13800000000".
    EXPECT_EQ(share.value(QStringLiteral("targets")).toVariant().toStringList(),
        (QStringList { "ann@example.com", "86-13800000000", "86-13800000000" }));
    EXPECT_EQ(share.value(QStringLiteral("message")).toString(), QStringLiteral("see this"));
    EXPECT_EQ(share.value(QStringLiteral("type")).toString(), QStringLiteral("link"));
    QStringList shown;
    for (VLProgressHUD *hud :
        browser->browserView()->findChildren<VLProgressHUD *>(QStringLiteral("pushToFriendsStatus")))
        shown << hud->labelText();
    EXPECT_EQ(shown, QStringList { localized("cloud_push_share_success") });
}

TEST_F(PushToFriendsShareTest, TheSendingLimitKeepsTheFormWithItsRecipients)
{
    VLFakeTransferService::Script limit;
    // Scripted before the send, so the fake already answers the share request with this code when
    // it comes. The form turns it into the message about the sending limit.
    limit.resultCode = QByteArray("420");
    transfer.script(QStringLiteral("share"), limit);
    send(QStringLiteral("ann@example.com,"), QString());
    ASSERT_TRUE(VLWait::waitFor([&] { return !form->isSpinning(); }, kDeadlineMs));
    EXPECT_EQ(form->progressHUD()->labelText(), localized("cloud_push_out_of_sending_limit"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->tokenField()->tokenTitles(), QStringList { "ann@example.com" });
    // The refusal came from the service and not from a check in the form: the request arrived, and
    // it was not tried again.
    ASSERT_EQ(transfer.shares().size(), 1);
    // A missing field and an empty text both compare equal to QString(), so this accepts either
    // form of "no message".
    EXPECT_EQ(transfer.shares().first().request.value(QStringLiteral("message")).toString(), QString());
}

} // namespace

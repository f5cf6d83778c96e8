// The contacts file: vCard 3 and 4 cards as address books export them (folded lines, groups,
// escapes, "tel:" values, several numbers and addresses per card, several cards per file).
#include "platform/VLContactPicker.h"
#include "platform/VLContactsFile.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>

#include <gtest/gtest.h>

namespace {

// The tests count on the fixture for a home to write in and for user defaults that hold no
// remembered path yet.
class ContactsFileTest : public VLTestHome { };

// Values in card order, so that a whole list is compared at once and a wrong order fails too.
QStringList cardValues(const QList<VLContactValue> &list)
{
    QStringList out;
    for (const VLContactValue &v : list)
        out << v.value;
    return out;
}

// Labels in the same order as cardValues, so equal positions speak of the same entry.
QStringList cardLabels(const QList<VLContactValue> &list)
{
    QStringList out;
    for (const VLContactValue &v : list)
        out << v.label;
    return out;
}

// Lines end in CRLF. The card folds one line with a blank and one with a tab, puts a group
// ("item1.") before a property, and escapes a comma and a line break; the doubled backslashes here
// are single ones in the card.
const char kCardVersion3[]
    = "BEGIN:VCARD\r\n"
      "VERSION:3.0\r\n"
      "N:Zhang;San;Feng;Dr.;\r\n"
      "FN:Dr. San Feng Zhang\r\n"
      "TEL;TYPE=CELL,VOICE:+86 138-0000 \r\n"
      " 0000\r\n"
      "TEL;TYPE=HOME:(010) 6000-0000\r\n"
      "item1.EMAIL;TYPE=INTERNET,WORK:san.zhang@work.example\r\n"
      "EMAIL;TYPE=INTERNET:san@home.example\r\n"
      "ORG:Wudang\\, Inc.;Research\r\n"
      "NOTE:first line\\nsecond line that is long enough to be \r\n"
      "\tfolded with a tab\r\n"
      "PHOTO;ENCODING=b;TYPE=JPEG:MIICajCCAdOgAwIBAgICBEUwDQYJKoZIhvcNAQEEBQAwdzELMAkGA1UEBhMCVVMx\r\n"
      "END:VCARD\r\n";

// Lines end in a bare LF. The card has a quoted type list that holds a comma, numbers written as
// "tel:" values, one of them with an extension after a semicolon, and an address with empty parts.
const char kCardVersion4[] = "BEGIN:VCARD\n"
                             "VERSION:4.0\n"
                             "N:O'Brien;Mary;;;\n"
                             "FN:Mary O'Brien\n"
                             "TEL;VALUE=uri;TYPE=\"cell,voice\";PREF=1:tel:+1-555-010-0199\n"
                             "TEL;VALUE=uri;TYPE=work:tel:+1-555-010-0100;ext=12\n"
                             "EMAIL;TYPE=work:mary@example.org\n"
                             "ADR;TYPE=home:;;12 Main St;Springfield;;01101;USA\n"
                             "END:VCARD\n";

TEST_F(ContactsFileTest, AVersion3CardGivesItsNamePartsNumbersAndAddresses)
{
    const QList<VLContactCard> cards = VLContactsFile::parse(kCardVersion3);
    ASSERT_EQ(cards.size(), 1);
    const VLContactCard &card = cards.first();
    // N lists the last name first, then the first and the middle one. Its "Dr." is expected only
    // in the formatted name, which comes from FN.
    EXPECT_EQ(card.lastName, QStringLiteral("Zhang"));
    EXPECT_EQ(card.firstName, QStringLiteral("San"));
    EXPECT_EQ(card.middleName, QStringLiteral("Feng"));
    EXPECT_EQ(card.formattedName, QStringLiteral("Dr. San Feng Zhang"));
    // The folded number is joined without the fold's blank (the blank before the fold stays).
    EXPECT_EQ(cardValues(card.phones), (QStringList { "+86 138-0000 0000", "(010) 6000-0000" }));
    // A label is the TYPE value as the card spells it, with several types kept together in one
    // string.
    EXPECT_EQ(cardLabels(card.phones), (QStringList { "CELL,VOICE", "HOME" }));
    EXPECT_EQ(cardValues(card.emails), (QStringList { "san.zhang@work.example", "san@home.example" }));
    ASSERT_EQ(card.others.size(), 2); // the photo is not read
    EXPECT_EQ(card.others.at(0).label, QStringLiteral("org"));
    // The semicolon parts the components, which are joined again with a comma and a blank. The
    // escaped comma belongs to the first component: "Wudang\, Inc." and "Research" become "Wudang,
    // Inc., Research".
    EXPECT_EQ(card.others.at(0).value, QStringLiteral("Wudang, Inc., Research"));
    EXPECT_EQ(card.others.at(1).value,
        QStringLiteral("first line\nsecond line that is long enough to be folded with a tab"));
}

TEST_F(ContactsFileTest, AVersion4CardGivesTelValuesWithoutTheirScheme)
{
    const QList<VLContactCard> cards = VLContactsFile::parse(kCardVersion4);
    ASSERT_EQ(cards.size(), 1);
    const VLContactCard &card = cards.first();
    EXPECT_EQ(card.firstName, QStringLiteral("Mary"));
    EXPECT_EQ(card.lastName, QStringLiteral("O'Brien"));
    EXPECT_TRUE(card.middleName.isEmpty());
    // Only the scheme goes. The ";ext=12" stands after the colon, so it is part of the value and
    // not a parameter.
    EXPECT_EQ(cardValues(card.phones), (QStringList { "+1-555-010-0199", "+1-555-010-0100;ext=12" }));
    // The quotes around the type list are dropped, and neither VALUE nor PREF shows up in the
    // label.
    EXPECT_EQ(cardLabels(card.phones), (QStringList { "cell,voice", "work" }));
    EXPECT_EQ(cardValues(card.emails), QStringList { "mary@example.org" });
    ASSERT_EQ(card.others.size(), 1);
    // Empty address parts are left out with their separators: of the seven parts, the first two
    // and the fifth are empty, which leaves four.
    EXPECT_EQ(card.others.first().value, QStringLiteral("12 Main St, Springfield, 01101, USA"));
}

TEST_F(ContactsFileTest, SeveralCardsOfAFileComeInOrderAndTheDisplayNameFallsBack)
{
    const QByteArray file = QByteArray("junk before the first card\r\n") + kCardVersion3
        + "BEGIN:VCARD\r\nVERSION:4.0\r\nEMAIL:only@example.net\r\nEND:VCARD\r\n" + kCardVersion4
        + "BEGIN:VCARD\nVERSION:3.0\nN:;Lone;;;\nTEL:12345\n"; // never ended: kept
    const QList<VLContactCard> cards = VLContactsFile::parse(file);
    ASSERT_EQ(cards.size(), 4);
    EXPECT_EQ(cards.at(0).displayName(), QStringLiteral("Dr. San Feng Zhang"));
    // With neither FN nor N, the e-mail address serves as the display name.
    EXPECT_EQ(cards.at(1).displayName(), QStringLiteral("only@example.net"));
    EXPECT_TRUE(cards.at(1).firstName.isEmpty() && cards.at(1).lastName.isEmpty());
    EXPECT_EQ(cards.at(2).displayName(), QStringLiteral("Mary O'Brien"));
    // This card has no FN and an empty last name, so the name is built from the first name alone,
    // with no stray blank.
    EXPECT_EQ(cards.at(3).displayName(), QStringLiteral("Lone"));
    // The number shows that the properties of an unended card are kept along with its name.
    EXPECT_EQ(cardValues(cards.at(3).phones), QStringList { "12345" });
}

TEST_F(ContactsFileTest, TheChosenFileIsReadAndRememberedAcrossARestart)
{
    const QString path = QDir(homePath()).filePath(QStringLiteral("people.vcf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(kCardVersion4);
    out.close();

    QList<VLContactCard> cards;
    EXPECT_FALSE(VLContactsFile::read(path + QStringLiteral(".missing"), &cards));
    ASSERT_TRUE(VLContactsFile::read(path, &cards));
    ASSERT_EQ(cards.size(), 1);

    EXPECT_TRUE(VLContactsFile::rememberedPath().isNull());
    VLContactsFile::rememberPath(path);
    VLUserDefaults::resetStandardUserDefaults(); // as a new run reads the defaults again
    EXPECT_EQ(VLContactsFile::rememberedPath(), path);
}

// With no file remembered (or one that went), the picker asks for one at once; the chosen file
// fills the lists and is remembered, so the next picker opens on it without asking.
TEST_F(ContactsFileTest, ThePickerAsksForAFileOnceAndThenOpensOnIt)
{
    const QString path = QDir(homePath()).filePath(QStringLiteral("people.vcf"));
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(kCardVersion3) + kCardVersion4);
    out.close();
    VLContactsFile::rememberPath(path + QStringLiteral(".gone"));

    {
        // The inner block destroys this picker before the next one is made, so the second can know
        // the file only from the remembered path.
        VLContactPicker picker;
        picker.present();
        ASSERT_TRUE(VLWait::waitFor([&] { return picker.isVisible(); }));
        EXPECT_TRUE(picker.noteLabel()->isVisible());
        auto *dialog = picker.findChild<QFileDialog *>(QStringLiteral("contactsFileDialog"));
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(VLWait::waitFor([&] { return dialog->isVisible(); }));
        dialog->selectFile(path);
        // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so the
        // file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept(); // as its Open button does
        // Checked without waiting: the file must be read and the list filled by the time accept()
        // returns.
        ASSERT_EQ(picker.peopleList()->count(), 2);
        EXPECT_FALSE(picker.noteLabel()->isVisible());
        EXPECT_EQ(VLContactsFile::rememberedPath(), path);
    }

    VLContactPicker again;
    again.present();
    ASSERT_TRUE(VLWait::waitFor([&] { return again.isVisible(); }));
    // No file dialog may exist at all, not even a hidden one.
    EXPECT_EQ(again.findChild<QFileDialog *>(), nullptr);
    ASSERT_EQ(again.peopleList()->count(), 2);
    // People in alphabetical order, the first one shown with its details.
    EXPECT_EQ(again.peopleList()->item(0)->text(), QStringLiteral("Dr. San Feng Zhang"));
    EXPECT_EQ(again.peopleList()->item(1)->text(), QStringLiteral("Mary O'Brien"));
    // The details belong to the first person, whose others are the organisation and the note: 1 +
    // 2 + 2 + 2 = 7 rows.
    EXPECT_EQ(again.propertyList()->count(), 1 + 2 + 2 + 2); // name, phones, e-mails, others
}

} // namespace

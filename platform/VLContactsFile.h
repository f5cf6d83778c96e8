#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The stand-in for the system address book: contacts read from a vCard file (versions 3 and 4;
// 2.1 cards are read where they use the same forms) that the user chose once. Folded lines,
// several cards per file, property groups ("item1.TEL"), backslash escapes and "tel:" values are
// understood; pictures and other binary values are not read. Pure functions; any thread.
struct VLContactValue {
    QString label; // the TYPE parameter as written ("cell", "HOME,VOICE"); empty when absent
    QString value;
};

struct VLContactCard {
    // From N (family;given;additional;prefix;suffix), each part as written (escapes undone).
    QString firstName;
    QString middleName;
    QString lastName;
    QString formattedName; // FN
    QList<VLContactValue> phones; // TEL, in file order: an entry's identifier is its position
    QList<VLContactValue> emails; // EMAIL, in file order
    // Every other text property worth showing (organisation, address, note, web address, ...):
    // label is the property's name, value its text with the structured parts joined by ", ".
    QList<VLContactValue> others;

    // FN, else the name parts joined, else the first e-mail address or phone number.
    QString displayName() const;
};

class VLContactsFile {
public:
    VLContactsFile() = delete;

    // Reads the cards of a vCard text (UTF-8; CRLF or LF line ends). Lines outside
    // BEGIN:VCARD ... END:VCARD are ignored; a card that never ends is kept.
    static QList<VLContactCard> parse(const QByteArray &data);

    // Reads the file at path; false (with the cards empty) when it cannot be read or is larger
    // than maxFileSize.
    static bool read(const QString &path, QList<VLContactCard> *cards);
    static constexpr qint64 maxFileSize = 32 * 1024 * 1024;

    // The file the user chose, remembered in the user defaults under "contacts_vcard_path";
    // null when none was chosen.
    static QString rememberedPath();
    static void rememberPath(const QString &path);
};

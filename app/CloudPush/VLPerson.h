#pragma once

#include "platform/VLContactPicker.h"

#include <QMetaType>
#include <QString>

// One recipient of the people form: a contact picked from the contacts file (its name, and the
// one phone number or e-mail address chosen), or a typed recipient (name only: the typed text).
// A value; each token of the form carries one. A null field is a missing value.
class VLPerson {
public:
    VLPerson() = default;
    explicit VLPerson(const QString &name)
        : m_name(name)
    { }

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString email() const { return m_email; }
    void setEmail(const QString &email) { m_email = email; }
    QString phone() const { return m_phone; }
    void setPhone(const QString &phone) { m_phone = phone; }

    // The first non-blank of name, e-mail and phone; null when all are blank.
    QString displayName() const;
    // The e-mail when non-blank, else the phone when non-blank, else null.
    QString validContact() const;
    // "{name:%@; email:%@; phone:%@}", a missing value written "(null)".
    QString description() const;

    // Equal when name, phone and e-mail are each equal; a missing value equals nothing, not even
    // another missing value.
    bool operator==(const VLPerson &other) const;
    bool operator!=(const VLPerson &other) const { return !(*this == other); }

    // The person for a picked phone number or e-mail address of a card: the name from the card's
    // name parts (last, middle, first in a Chinese locale, else first, middle, last), and the
    // chosen entry (identifier: its position) as phone or e-mail. Other properties give a person
    // with the name only.
    static VLPerson convertFromWithPropertyAndIdentifier(
        const VLContactCard &card, VLContactPicker::Property property, int identifier);

private:
    QString m_name;
    QString m_email;
    QString m_phone;
};

Q_DECLARE_METATYPE(VLPerson)

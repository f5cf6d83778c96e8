/*
 * Chooses what a recipient shows and is reached by, compares recipients, and builds one from a
 * contact card. A text of blanks alone is passed over, but a chosen text comes back as stored,
 * untrimmed. Null and empty texts are told apart when comparing and describing.
 */
#include "app/CloudPush/VLPerson.h"

#include "core/Utils/SystemUtils.h"
#include "platform/VLContactsFile.h"

namespace {
namespace person {

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

bool presentAndEqual(const QString &a, const QString &b)
{
    // QString's == finds a null and an empty string equal, so null is tested by itself. A person
    // made from a card lacks a phone or an e-mail, and so doesn't equal even its own copy.
    return !a.isNull() && !b.isNull() && a == b;
}

QString orNull(const QString &text)
{
    return text.isNull() ? QStringLiteral("(null)") : text;
}

} // namespace person
} // namespace

QString VLPerson::displayName() const
{
    for (const QString *field : { &m_name, &m_email, &m_phone }) {
        if (!person::isBlank(*field))
            return *field;
    }
    return {};
}

QString VLPerson::validContact() const
{
    if (!person::isBlank(m_email))
        return m_email;
    return person::isBlank(m_phone) ? QString() : m_phone;
}

QString VLPerson::description() const
{
    return QStringLiteral("{name:%1; email:%2; phone:%3}")
        .arg(person::orNull(m_name), person::orNull(m_email), person::orNull(m_phone));
}

bool VLPerson::operator==(const VLPerson &other) const
{
    return person::presentAndEqual(m_name, other.m_name) && person::presentAndEqual(m_phone, other.m_phone)
        && person::presentAndEqual(m_email, other.m_email);
}

VLPerson VLPerson::convertFromWithPropertyAndIdentifier(
    const VLContactCard &card, VLContactPicker::Property property, int identifier)
{
    auto part = [](const QString &text) { return person::isBlank(text) ? QString() : text; };
    const QString first = part(card.firstName);
    const QString middle = part(card.middleName);
    const QString last = part(card.lastName);
    const QString joined = SystemUtils::isChinese() ? QStringLiteral("%1 %2 %3").arg(last, middle, first)
                                                    : QStringLiteral("%1 %2 %3").arg(first, middle, last);
    // A missing part leaves two blanks in a row, or blanks at an end: first "Ann" and last "Lee"
    // without a middle name join with two blanks between them and become "Ann Lee".
    VLPerson person(QString(joined).replace(QStringLiteral("  "), QStringLiteral(" ")).trimmed());
    // An identifier outside the card's list leaves the person with the name alone.
    if (property == VLContactPicker::Phone && identifier >= 0 && identifier < card.phones.size())
        person.setPhone(card.phones.at(identifier).value);
    else if (property == VLContactPicker::Email && identifier >= 0 && identifier < card.emails.size())
        person.setEmail(card.emails.at(identifier).value);
    return person;
}

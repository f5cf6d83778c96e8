/*
 * Turns vCard bytes into cards and keeps the path of the chosen file in the user defaults. read()
 * limits the size and hands the bytes to parse(), which joins folded lines, splits each into name,
 * types and value, and lets addProperty() store it in the newest card. Values stay escaped until
 * addProperty(), because structured ones must be split at their real semicolons before the escapes
 * are undone. Lines that do not parse are skipped.
 */
#include "platform/VLContactsFile.h"

#include "platform/VLUserDefaults.h"

#include <QFile>
#include <QStringList>

namespace {
namespace vcard {

const QString kRememberedPathKey = QStringLiteral("contacts_vcard_path");

// One content line: "[group.]NAME[;param...]:value".
struct ContentLine {
    QString name; // upper case, without its group
    QStringList types; // the TYPE values, as written
    QString value; // still escaped
};

// Splits at sep where it is neither escaped by a backslash nor inside double quotes.
QStringList splitUnescaped(const QString &text, QChar sep, bool honourQuotes)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // The backslash is copied along with the character it protects, so pieces are still
        // escaped: a\;b;c gives a\;b and c, and unescape() later makes the first a;b.
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            current += c;
            current += text.at(++i);
        } else if (honourQuotes && c == QLatin1Char('"')) {
            quoted = !quoted;
            current += c;
        } else if (c == sep && !quoted) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // The last piece is added even when empty, so the result has at least one element;
    // parseContentLine() relies on this when it takes the first.
    parts << current;
    return parts;
}

QString unescape(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text.at(++i);
        out += (next == QLatin1Char('n') || next == QLatin1Char('N')) ? QChar(QLatin1Char('\n')) : next;
    }
    return out;
}

QString unquote(QString text)
{
    // The length test keeps a lone quote character from counting as both the opening and the
    // closing one.
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool parseContentLine(const QString &line, ContentLine *out)
{
    // The value starts after the first colon outside a quoted parameter value.
    int colon = -1;
    bool quoted = false;
    for (int i = 0; i < line.size() && colon < 0; ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (line.at(i) == QLatin1Char(':') && !quoted)
            colon = i;
    }
    // -1 means there is no colon, 0 that nothing stands before it; neither line has a name.
    if (colon <= 0)
        return false;
    // For item1.TEL;TYPE="cell,voice":123 the head is item1.TEL and TYPE="cell,voice". The name
    // becomes TEL, and the quoted comma does not split, so there is a single type, cell,voice.
    QStringList head = splitUnescaped(line.left(colon), QLatin1Char(';'), true);
    QString name = head.takeFirst().trimmed().toUpper();
    // Without a dot lastIndexOf() gives -1, so the name is taken from 0, that is, whole.
    name = name.mid(name.lastIndexOf(QLatin1Char('.')) + 1);
    if (name.isEmpty())
        return false;
    out->name = name;
    // parse() reuses one ContentLine for the whole text, so the types of the previous line must
    // go.
    out->types.clear();
    for (const QString &param : std::as_const(head)) {
        // A parameter with a name other than TYPE, such as PREF=1, is dropped.
        const int equals = param.indexOf(QLatin1Char('='));
        if (equals < 0) {
            // The older bare form: "TEL;CELL:...".
            out->types << param.trimmed();
        } else if (param.left(equals).trimmed().compare(QLatin1String("TYPE"), Qt::CaseInsensitive) == 0) {
            for (const QString &type : splitUnescaped(param.mid(equals + 1), QLatin1Char(','), true))
                out->types << unquote(type.trimmed());
        }
    }
    out->value = line.mid(colon + 1);
    return true;
}

// The content lines of the text with folded lines joined: a line that begins with a blank or a
// tab continues the one before it, without that first character.
QStringList unfoldedLines(const QByteArray &data)
{
    QStringList lines;
    const QStringList raw = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (QString line : raw) {
        // The carriage return goes first; otherwise it would end up inside a value when the next
        // line is joined on.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))))
            lines.last() += line.mid(1);
        else
            lines << line;
    }
    return lines;
}

QString joinedParts(const QString &value, const QString &separator)
{
    QStringList parts;
    // Quotes are plain text in a value, unlike in parameters. Empty parts are left out: ";;5 High
    // St;Leeds;;;" becomes "5 High St, Leeds".
    for (const QString &part : splitUnescaped(value, QLatin1Char(';'), false)) {
        const QString text = unescape(part).trimmed();
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(separator);
}

bool isShownOther(const QString &name)
{
    // The names are in upper case to match those from parseContentLine(). A property neither
    // listed here nor handled by addProperty() is ignored.
    static const QStringList shown { QStringLiteral("ORG"), QStringLiteral("TITLE"), QStringLiteral("ROLE"),
        QStringLiteral("NICKNAME"), QStringLiteral("ADR"), QStringLiteral("URL"), QStringLiteral("NOTE"),
        QStringLiteral("BDAY"), QStringLiteral("ANNIVERSARY"), QStringLiteral("IMPP") };
    return shown.contains(name);
}

void addProperty(const ContentLine &line, VLContactCard *card)
{
    const QString label = line.types.join(QLatin1Char(','));
    if (line.name == QLatin1String("N")) {
        const QStringList parts = splitUnescaped(line.value, QLatin1Char(';'), false);
        // Trailing parts may be missing: "Doe;Jane" gives last name Doe, first name Jane and an
        // empty middle name.
        auto part = [&](int index) { return index < parts.size() ? unescape(parts.at(index)) : QString(); };
        card->lastName = part(0);
        card->firstName = part(1);
        card->middleName = part(2);
    } else if (line.name == QLatin1String("FN")) {
        card->formattedName = unescape(line.value).trimmed();
    } else if (line.name == QLatin1String("TEL")) {
        QString number = unescape(line.value).trimmed();
        if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            number = number.mid(4);
        // Empty numbers are not stored, so an identifier counts only the entries kept, not the TEL
        // lines in the file.
        if (!number.isEmpty())
            card->phones << VLContactValue { label, number };
    } else if (line.name == QLatin1String("EMAIL")) {
        const QString address = unescape(line.value).trimmed();
        if (!address.isEmpty())
            card->emails << VLContactValue { label, address };
    } else if (isShownOther(line.name)) {
        // Only these two are split at semicolons; in a NOTE or URL a semicolon is part of the
        // text.
        const bool structured = line.name == QLatin1String("ADR") || line.name == QLatin1String("ORG");
        const QString text
            = structured ? joinedParts(line.value, QStringLiteral(", ")) : unescape(line.value).trimmed();
        if (!text.isEmpty())
            card->others << VLContactValue { line.name.toLower(), text };
    }
}

} // namespace vcard
} // namespace

QString VLContactCard::displayName() const
{
    if (!formattedName.isEmpty())
        return formattedName;
    QStringList parts;
    for (const QString &part : { firstName, middleName, lastName }) {
        // addProperty() stores the N parts untrimmed, so blanks are removed here to avoid double
        // spaces in the joined name.
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    }
    if (!parts.isEmpty())
        return parts.join(QLatin1Char(' '));
    if (!emails.isEmpty())
        return emails.first().value;
    return phones.isEmpty() ? QString() : phones.first().value;
}

QList<VLContactCard> VLContactsFile::parse(const QByteArray &data)
{
    QList<VLContactCard> cards;
    bool inCard = false;
    vcard::ContentLine line;
    for (const QString &text : vcard::unfoldedLines(data)) {
        if (!vcard::parseContentLine(text, &line))
            continue;
        const QString value = line.value.trimmed();
        if (line.name == QLatin1String("BEGIN")
            && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            // A BEGIN inside a card that is still open starts no new one; the lines after it go to
            // the same card.
            if (!inCard)
                cards << VLContactCard();
            inCard = true;
        } else if (line.name == QLatin1String("END")
            && value.compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
            inCard = false;
        } else if (inCard) {
            // last() is valid because inCard turns true only once a card has been added.
            vcard::addProperty(line, &cards.last());
        }
    }
    return cards;
}

bool VLContactsFile::read(const QString &path, QList<VLContactCard> *cards)
{
    cards->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxFileSize)
        return false;
    // Asking for one byte more than allowed reveals data over the limit even when size() reported
    // less, as for a file that is still growing.
    const QByteArray data = file.read(maxFileSize + 1);
    if (data.size() > maxFileSize)
        return false;
    *cards = parse(data);
    return true;
}

QString VLContactsFile::rememberedPath()
{
    return VLUserDefaults::standardUserDefaults().stringForKey(vcard::kRememberedPathKey);
}

void VLContactsFile::rememberPath(const QString &path)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(path, vcard::kRememberedPathKey);
}

/*
 * Looks up texts and resource files by language, trying the given language, its shorter forms and
 * then English. A text lookup takes each candidate's table from a process-wide cache; on a miss
 * the file is read, decoded and run through a small recursive-free parser, and the result is kept,
 * even when empty. One mutex guards that cache from the lookup until the text is copied out.
 * Resource paths take the same candidates but are not cached. After the preferred language or the
 * files change, reset() makes the next lookup read again.
 */
#include "platform/VLLocalization.h"

#include "platform/VLBundle.h"
#include "platform/VLLanguage.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <algorithm>
#include <mutex>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcLocalization, "vl.platform.localization")

class StringsParser {
public:
    explicit StringsParser(QString text)
        : m_text(std::move(text))
    { }

    // Succeeds only when the text ends between two entries. Entries go into the table as they are
    // read, so after a failure it holds those before the bad one; parseStringsTable() drops them.
    // A key that occurs twice keeps its last value.
    bool parse(QHash<QString, QString> &table)
    {
        while (skipSpaceAndComments()) {
            if (atEnd())
                return true;
            const std::optional<QString> key = token();
            if (!key || !skipSpaceAndComments() || atEnd())
                return false;
            // The short form "key"; maps the key to itself, so a lookup finds it here and does not
            // go on to English.
            if (peek() == QLatin1Char(';')) {
                ++m_pos;
                table.insert(*key, *key);
                continue;
            }
            if (peek() != QLatin1Char('='))
                return false;
            ++m_pos;
            if (!skipSpaceAndComments() || atEnd())
                return false;
            const std::optional<QString> value = token();
            if (!value || !skipSpaceAndComments() || atEnd() || peek() != QLatin1Char(';'))
                return false;
            ++m_pos;
            table.insert(*key, *value);
        }
        // The loop condition fails only on an unterminated block comment; a clean end returns from
        // inside the loop.
        return false;
    }

    // One-based line of the place where parsing stopped, which can lie well after the mistake: a
    // missing closing quote is noticed only at a later quote or at the end of the text.
    int line() const { return m_text.left(m_pos).count(QLatin1Char('\n')) + 1; }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this gives a null character, which matches no quote, digit or comment sign, so
    // callers can look ahead without a bounds check.
    QChar peek(qsizetype ahead = 0) const
    {
        return m_pos + ahead < m_text.size() ? m_text.at(m_pos + ahead) : QChar();
    }

    // False on an unterminated block comment.
    bool skipSpaceAndComments()
    {
        while (!atEnd()) {
            if (peek().isSpace()) {
                ++m_pos;
            } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('/')) {
                const qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_pos);
                // A line comment on the last line may lack its newline; the position then moves to
                // the end of the text.
                m_pos = end < 0 ? m_text.size() : end + 1;
            } else if (peek() == QLatin1Char('/') && peek(1) == QLatin1Char('*')) {
                const qsizetype end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0)
                    return false;
                m_pos = end + 2;
            } else {
                break;
            }
        }
        return true;
    }

    // Gives -1 for anything but a hexadecimal digit, which quoted() uses as its stop sign.
    static int hexValue(QChar c)
    {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return u - '0';
        if (u >= 'a' && u <= 'f')
            return u - 'a' + 10;
        if (u >= 'A' && u <= 'F')
            return u - 'A' + 10;
        return -1;
    }

    // The slash counts as a bare character, so comment signs inside a bare word belong to it: a//b
    // is one word. Only at the start of a token do they open a comment, because parse() skips
    // comments first.
    static bool isBareCharacter(QChar c)
    {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("_$+/:.-").contains(c);
    }

    // Expects the position on the token's first character, with space and comments already
    // skipped. A quoted token may be empty (""), but a bare word needs at least one character;
    // otherwise there is no token and the parse fails.
    std::optional<QString> token()
    {
        const QChar first = peek();
        if (first == QLatin1Char('"') || first == QLatin1Char('\''))
            return quoted(first);
        const qsizetype start = m_pos;
        while (!atEnd() && isBareCharacter(peek()))
            ++m_pos;
        if (m_pos == start)
            return std::nullopt;
        return m_text.mid(start, m_pos - start);
    }

    std::optional<QString> quoted(QChar quote)
    {
        // Steps over the opening quote. Only the same kind of quote closes the string, so 'say
        // "x"' needs no escapes, and raw newlines are kept as text.
        ++m_pos;
        QString result;
        while (!atEnd()) {
            const QChar c = m_text.at(m_pos++);
            if (c == quote)
                return result;
            if (c != QLatin1Char('\\')) {
                result += c;
                continue;
            }
            if (atEnd())
                return std::nullopt;
            const QChar escape = m_text.at(m_pos++);
            switch (escape.unicode()) {
            case 'a':
                result += QChar(7);
                break;
            case 'b':
                result += QChar(8);
                break;
            case 'f':
                result += QChar(12);
                break;
            case 'n':
                result += QChar(10);
                break;
            case 'r':
                result += QChar(13);
                break;
            case 't':
                result += QChar(9);
                break;
            case 'v':
                result += QChar(11);
                break;
            case 'u':
            case 'U': {
                char16_t unit = 0;
                int digits = 0;
                for (; digits < 4 && hexValue(peek()) >= 0; ++digits)
                    unit = char16_t(unit * 16 + hexValue(m_text.at(m_pos++)));
                if (digits == 0)
                    return std::nullopt;
                result += QChar(unit);
                break;
            }
            default:
                // The first octal digit is already read, so at most two more follow: \101 goes 1,
                // 1*8+0 = 8, 8*8+1 = 65, "A". The largest, \777, is 511 and fits the unit.
                if (escape >= QLatin1Char('0') && escape <= QLatin1Char('7')) {
                    int value = escape.unicode() - '0';
                    for (int digits = 1;
                         digits < 3 && peek() >= QLatin1Char('0') && peek() <= QLatin1Char('7'); ++digits)
                        value = value * 8 + (m_text.at(m_pos++).unicode() - '0');
                    result += QChar(char16_t(value));
                } else {
                    result += escape; // \" \' \\ and any other character stand for themselves
                }
            }
        }
        // The text ended before the closing quote.
        return std::nullopt;
    }

    QString m_text;
    qsizetype m_pos = 0;
};

std::optional<QString> decodeTable(const QByteArray &data)
{
    QStringConverter::Encoding encoding = QStringConverter::Utf8;
    if (data.startsWith("\xFF\xFE"))
        encoding = QStringConverter::Utf16LE;
    else if (data.startsWith("\xFE\xFF"))
        encoding = QStringConverter::Utf16BE;
    QStringDecoder decoder(encoding); // skips a byte-order mark
    // The result must be a QString and not auto: decode() returns a proxy that does its work on
    // conversion, and hasError() below is meaningful only after that.
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// The cache of parsed tables by language tag; the mutex must be held for each access to the map.
struct Tables {
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> byLanguage;
};

Tables &tables()
{
    static Tables instance;
    return instance;
}

// Called with the tables' mutex held.
const QHash<QString, QString> &tableLocked(Tables &all, const QString &language)
{
    // The reference returned points into the map, so it holds only while the mutex stays locked
    // and until the next insertion or clear. The caller finishes with one table before asking for
    // the next.
    auto it = all.byLanguage.find(language);
    if (it == all.byLanguage.end()) {
        QHash<QString, QString> table;
        const QString path = VLBundle::pathForResource(
            language + QStringLiteral(".lproj/Localizable"), QStringLiteral("strings"));
        if (!path.isEmpty()) {
            // Stays false when the file does not open, so that case and a failed parse share one
            // warning.
            bool ok = false;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                table = VLLocalization::parseStringsTable(file.readAll(), &ok);
            if (!ok)
                qCWarning(lcLocalization) << "unreadable strings table" << path;
        }
        // An absent or unreadable table is stored as an empty one, so the files are not searched,
        // nor the warning repeated, at each lookup until reset().
        it = all.byLanguage.insert(language, table);
    }
    return *it;
}

} // namespace

QHash<QString, QString> VLLocalization::parseStringsTable(const QByteArray &data, bool *ok)
{
    QHash<QString, QString> table;
    const std::optional<QString> text = decodeTable(data);
    bool parsed = false;
    if (text) {
        StringsParser parser(*text);
        parsed = parser.parse(table);
        if (!parsed)
            qCWarning(lcLocalization) << "strings table does not parse near line" << parser.line();
    }
    if (ok)
        *ok = parsed;
    return parsed ? table : QHash<QString, QString>();
}

namespace {

// The language, its shorter forms ("zh-Hans-CN", "zh-Hans", "zh"), then English.
QStringList languageCandidates(const QString &language)
{
    QStringList candidates;
    // Cuts the tag at its last hyphen each round: "zh-Hant-HK", "zh-Hant", "zh". With no hyphen
    // left the index is -1, which max() turns into 0; the tag becomes empty and the loop ends.
    for (QString tag = language; !tag.isEmpty();
         tag.truncate(std::max<qsizetype>(tag.lastIndexOf(QLatin1Char('-')), 0)))
        candidates.append(tag);
    // For an English tag "en" may appear twice; that costs a second lookup and changes no result.
    candidates.append(QStringLiteral("en"));
    return candidates;
}

} // namespace

QString VLLocalization::localizedStringForLanguage(const QString &key, const QString &language)
{
    const QStringList candidates = languageCandidates(language);
    Tables &all = tables();
    // Held through the whole search, file reading included, so reset() on another thread cannot
    // clear a table in use. The text is copied into the return value before the lock goes.
    std::lock_guard<std::mutex> lock(all.mutex);
    // Tables load as the search reaches them: English is read only once a key is missing from the
    // earlier candidates. An entry with an empty value counts as found.
    for (const QString &candidate : std::as_const(candidates)) {
        const QHash<QString, QString> &table = tableLocked(all, candidate);
        const auto found = table.constFind(key);
        if (found != table.cend())
            return *found;
    }
    return key;
}

QString VLLocalization::localizedString(const QString &key)
{
    return localizedStringForLanguage(key, VLLanguage::preferredLanguage());
}

QString VLLocalization::localizedResourcePathForLanguage(
    const QString &name, const QString &type, const QString &language)
{
    // A name with a slash already states its directory, so no language directory is put before it.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return VLBundle::pathForResource(name, type);
    for (const QString &candidate : languageCandidates(language)) {
        const QString path = VLBundle::pathForResource(candidate + QStringLiteral(".lproj/") + name, type);
        if (!path.isEmpty())
            return path;
    }
    return VLBundle::pathForResource(name, type);
}

QString VLLocalization::localizedResourcePath(const QString &name, const QString &type)
{
    return localizedResourcePathForLanguage(name, type, VLLanguage::preferredLanguage());
}

// Texts already handed out are copies and stay valid; widgets showing them must ask again to
// change.
void VLLocalization::reset()
{
    Tables &all = tables();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.byLanguage.clear();
}

#include "platform/VLLocalization.h"

#include "platform/VLBundle.h"
#include "platform/VLLanguage.h"
#include "platform/VLNumber.h"
#include "platform/VLPropertyList.h"

#include <QFile>
#include <QLoggingCategory>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <optional>

#include <locale.h>

namespace {

Q_LOGGING_CATEGORY(lcLocalization, "vl.platform.localization")

// ---------------------------------------------------------------------------------------------
// Strings tables

class StringsParser {
public:
    explicit StringsParser(QString text)
        : m_text(std::move(text))
    { }

    bool parse(QHash<QString, QString> &table)
    {
        while (skipSpaceAndComments()) {
            if (atEnd())
                return true;
            const std::optional<QString> key = token();
            if (!key || !skipSpaceAndComments() || atEnd())
                return false;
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
        return false;
    }

    int line() const { return m_text.left(m_pos).count(QLatin1Char('\n')) + 1; }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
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

    static bool isBareCharacter(QChar c)
    {
        return (c.unicode() < 0x80 && c.isLetterOrNumber()) || QStringLiteral("_$+/:.-").contains(c);
    }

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
    QString text = decoder.decode(data);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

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
    auto it = all.byLanguage.find(language);
    if (it == all.byLanguage.end()) {
        QHash<QString, QString> table;
        const QString path = VLBundle::pathForResource(
            language + QStringLiteral(".lproj/Localizable"), QStringLiteral("strings"));
        if (!path.isEmpty()) {
            bool ok = false;
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                table = VLLocalization::parseStringsTable(file.readAll(), &ok);
            if (!ok)
                qCWarning(lcLocalization) << "unreadable strings table" << path;
        }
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

QString VLLocalization::localizedStringForLanguage(const QString &key, const QString &language)
{
    QStringList candidates;
    for (QString tag = language; !tag.isEmpty();
         tag.truncate(std::max<qsizetype>(tag.lastIndexOf(QLatin1Char('-')), 0)))
        candidates.append(tag);
    candidates.append(QStringLiteral("en"));

    Tables &all = tables();
    std::lock_guard<std::mutex> lock(all.mutex);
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

void VLLocalization::reset()
{
    Tables &all = tables();
    std::lock_guard<std::mutex> lock(all.mutex);
    all.byLanguage.clear();
}

// -------------------------------------------------------------------------------------------------
// Formatting

namespace {

// printf in the C locale, whatever the process locale (the application object sets it from the
// environment): "." as the decimal point and the C library's rounding (exact halves to even, as
// on the original platform), which Qt's own formatter does not share.
template <typename T> QString cFormat(const QByteArray &spec, T value)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const locale_t previous = uselocale(cLocale);
    QByteArray buffer(64, Qt::Uninitialized);
    int length = std::snprintf(buffer.data(), buffer.size(), spec.constData(), value);
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = std::snprintf(buffer.data(), buffer.size(), spec.constData(), value);
    }
    uselocale(previous);
    return length < 0 ? QString() : QString::fromLatin1(buffer.constData(), length);
}

struct Conversion {
    int argumentIndex = -1; // 0-based position; -1 for the next argument
    QString flags;
    int width = -1; // -1: none
    int precision = -1;
    QString length;
    QChar type;
};

class Formatter {
public:
    Formatter(const QString &format, const QVariantList &arguments)
        : m_format(format)
        , m_arguments(arguments)
    { }

    QString run()
    {
        QString out;
        out.reserve(m_format.size());
        while (m_pos < m_format.size()) {
            const QChar c = m_format.at(m_pos);
            if (c != QLatin1Char('%')) {
                out += c;
                ++m_pos;
                continue;
            }
            const qsizetype start = m_pos++;
            std::optional<Conversion> conversion = parseConversion();
            if (!conversion) {
                out += QStringView(m_format).mid(start, m_pos - start); // not a conversion: kept as it is
                continue;
            }
            out += convert(*conversion);
        }
        return out;
    }

private:
    QChar peek() const { return m_pos < m_format.size() ? m_format.at(m_pos) : QChar(); }

    int readNumber()
    {
        int value = 0;
        while (peek().isDigit() && peek().unicode() < 0x80) {
            value = std::min(value * 10 + (peek().unicode() - '0'), 100000);
            ++m_pos;
        }
        return value;
    }

    std::optional<QVariant> nextArgument(int index)
    {
        const int position = index >= 0 ? index : m_next++;
        if (position < 0 || position >= m_arguments.size())
            return std::nullopt;
        return m_arguments.at(position);
    }

    std::optional<Conversion> parseConversion()
    {
        Conversion conversion;
        // Positional form: digits followed by "$".
        const qsizetype numberStart = m_pos;
        const int number = readNumber();
        if (m_pos > numberStart && peek() == QLatin1Char('$') && number > 0) {
            conversion.argumentIndex = number - 1;
            ++m_pos;
        } else {
            m_pos = numberStart;
        }
        while (QStringLiteral("-+ #0'").contains(peek())) {
            if (peek() != QLatin1Char('\'')) // grouping: numbers are never grouped here
                conversion.flags += peek();
            ++m_pos;
        }
        if (peek() == QLatin1Char('*')) {
            ++m_pos;
            const int width = nextArgument(-1).value_or(QVariant(0)).toInt();
            if (width < 0)
                conversion.flags += QLatin1Char('-');
            conversion.width = int(std::min<qint64>(std::abs(qint64(width)), 100000));
        } else if (peek().isDigit()) {
            conversion.width = readNumber();
        }
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            if (peek() == QLatin1Char('*')) {
                ++m_pos;
                const int precision = nextArgument(-1).value_or(QVariant(0)).toInt();
                conversion.precision = precision < 0 ? -1 : std::min(precision, 100000);
            } else {
                conversion.precision = readNumber();
            }
        }
        for (const char *length : { "hh", "ll", "h", "l", "q", "L", "z", "t", "j" }) {
            if (QStringView(m_format).mid(m_pos).startsWith(QLatin1String(length))) {
                conversion.length = QLatin1String(length);
                m_pos += conversion.length.size();
                break;
            }
        }
        const QChar type = peek();
        if (type.isNull() || !QStringLiteral("%@dDiuUoOxXfFeEgGaAsScCp").contains(type))
            return std::nullopt;
        ++m_pos;
        conversion.type = type;
        return conversion;
    }

    static QString padded(const QString &text, const Conversion &conversion)
    {
        if (conversion.width <= text.size())
            return text;
        const QString fill(conversion.width - text.size(), QLatin1Char(' '));
        return conversion.flags.contains(QLatin1Char('-')) ? text + fill : fill + text;
    }

    // The C conversion specification with the given length and type.
    static QByteArray cSpec(const Conversion &conversion, const char *length, char type)
    {
        QByteArray spec = "%" + conversion.flags.toLatin1();
        if (conversion.width >= 0)
            spec += QByteArray::number(conversion.width);
        if (conversion.precision >= 0)
            spec += "." + QByteArray::number(conversion.precision);
        return spec + length + type;
    }

    static qlonglong signedValue(const QVariant &value, const QString &length)
    {
        const qlonglong number = value.metaType().id() == QMetaType::Double
            ? VLSaturatingInteger(value.toDouble())
            : value.toLongLong();
        if (length == QLatin1String("hh"))
            return qint8(number);
        if (length == QLatin1String("h"))
            return qint16(number);
        if (length.isEmpty())
            return qint32(number);
        return number;
    }

    static qulonglong unsignedValue(const QVariant &value, const QString &length)
    {
        const qulonglong number = value.metaType().id() == QMetaType::ULongLong
            ? value.toULongLong()
            : qulonglong(signedValue(value, QStringLiteral("ll")));
        if (length == QLatin1String("hh"))
            return quint8(number);
        if (length == QLatin1String("h"))
            return quint16(number);
        if (length.isEmpty())
            return quint32(number);
        return number;
    }

    static QString description(const QVariant &value)
    {
        if (!value.isValid())
            return QStringLiteral("(null)");
        const QString text = VLPropertyList::scalarText(value);
        return text.isNull() ? value.toString() : text;
    }

    QString convert(const Conversion &conversion)
    {
        const char type = conversion.type.toLatin1();
        if (type == '%')
            return QStringLiteral("%");
        const std::optional<QVariant> argument = nextArgument(conversion.argumentIndex);
        if (!argument)
            return {};
        const QVariant &value = *argument;
        switch (type) {
        case '@':
            return padded(description(value), conversion);
        case 's':
        case 'S': {
            QString text = value.toString();
            if (conversion.precision >= 0)
                text.truncate(conversion.precision);
            return padded(text, conversion);
        }
        case 'c':
        case 'C': {
            const QString text = value.metaType().id() == QMetaType::QString
                ? value.toString().left(1)
                : QString(QChar(char16_t(value.toUInt())));
            return padded(text, conversion);
        }
        case 'd':
        case 'D':
        case 'i':
            return cFormat(cSpec(conversion, "ll", 'd'),
                signedValue(value, type == 'D' ? QStringLiteral("l") : conversion.length));
        case 'u':
        case 'U':
        case 'o':
        case 'O':
        case 'x':
        case 'X': {
            const char cType = type == 'U' ? 'u' : type == 'O' ? 'o' : type;
            const QString length = (type == 'U' || type == 'O') ? QStringLiteral("l") : conversion.length;
            return cFormat(cSpec(conversion, "ll", cType), unsignedValue(value, length));
        }
        case 'p':
            return padded(QStringLiteral("0x") + QString::number(value.toULongLong(), 16), conversion);
        default: // f F e E g G a A
            return cFormat(cSpec(conversion, "", type), value.toDouble());
        }
    }

    const QString &m_format;
    const QVariantList &m_arguments;
    qsizetype m_pos = 0;
    int m_next = 0;
};

} // namespace

QString VLStringWithFormat(const QString &format, const QVariantList &arguments)
{
    return Formatter(format, arguments).run();
}

/*
 * Expands a printf-like format text in one left-to-right pass. The formatter copies plain
 * characters, parses each "%" into a Conversion, fetches its argument and appends the result.
 * Numbers go to the C library through a rebuilt specification, while texts, characters and
 * pointers are padded here. The read position and the next-argument counter are shared by all
 * steps, so the order in which width, precision and value are fetched matters.
 */
#include "platform/VLStringFormat.h"

#include "platform/VLNumber.h"
#include "platform/VLPropertyList.h"
#include "platform/VLVariant.h"

#include <QByteArray>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <locale.h>

namespace {

// printf in the C locale, whatever the process locale (the application object sets it from the
// environment): "." as the decimal point and the C library's rounding (exact halves to even, as
// on the original platform), which Qt's own formatter does not share.
template <typename T> QString cFormat(const QByteArray &spec, T value)
{
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    // uselocale() changes the calling thread only, so other threads keep their locale; the
    // previous one must be restored before returning.
    const locale_t previous = uselocale(cLocale);
    QByteArray buffer(64, Qt::Uninitialized);
    int length = std::snprintf(buffer.data(), buffer.size(), spec.constData(), value);
    // snprintf() returns the full length without the closing zero, even when it cut the text. A
    // result of 100 characters doesn't fit the 64 bytes, so the buffer grows to 101 and the call
    // is repeated.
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
                // The parser stops in front of the character it couldn't accept, so "%5y" copies
                // "%5" here and the loop then copies "y".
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
        // isDigit() also accepts digits of other scripts, for which subtracting '0' would be
        // wrong, hence the ASCII test. The cap keeps the product within int; digits beyond it are
        // still consumed.
        while (peek().isDigit() && peek().unicode() < 0x80) {
            value = std::min(value * 10 + (peek().unicode() - '0'), 100000);
            ++m_pos;
        }
        return value;
    }

    std::optional<QVariant> nextArgument(int index)
    {
        // A positional index leaves the counter alone: "%2$@ %@" gives the second argument, then
        // the first.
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
            // Without a "$" the digits were a width or a "0" flag, so they are read again: "%05d"
            // becomes flag "0" and width 5.
            m_pos = numberStart;
        }
        while (QStringLiteral("-+ #0'").contains(peek())) {
            if (peek() != QLatin1Char('\'')) // grouping: numbers are never grouped here
                conversion.flags += peek();
            ++m_pos;
        }
        if (peek() == QLatin1Char('*')) {
            ++m_pos;
            // A "*" takes its argument before the value does, and a missing one counts as 0.
            const int width = nextArgument(-1).value_or(QVariant(0)).toInt();
            if (width < 0)
                conversion.flags += QLatin1Char('-');
            // As in C, a negative width means left alignment: -8 becomes flag "-" with width 8.
            // The 64-bit step is needed because the absolute value of the smallest int doesn't fit
            // an int.
            conversion.width = int(std::min<qint64>(std::abs(qint64(width)), 100000));
        } else if (peek().isDigit()) {
            conversion.width = readNumber();
        }
        if (peek() == QLatin1Char('.')) {
            ++m_pos;
            if (peek() == QLatin1Char('*')) {
                ++m_pos;
                const int precision = nextArgument(-1).value_or(QVariant(0)).toInt();
                // A negative ".*" precision counts as none given, whereas a bare "." reads as 0.
                conversion.precision = precision < 0 ? -1 : std::min(precision, 100000);
            } else {
                conversion.precision = readNumber();
            }
        }
        // Two-letter lengths come before their one-letter beginnings; otherwise "%hhd" would match
        // "h" and then be refused at the second "h".
        for (const char *length : { "hh", "ll", "h", "l", "q", "L", "z", "t", "j" }) {
            if (QStringView(m_format).mid(m_pos).startsWith(QLatin1String(length))) {
                conversion.length = QLatin1String(length);
                m_pos += conversion.length.size();
                break;
            }
        }
        const QChar type = peek();
        // A null type means that the text ended inside the conversion, so the "%" of "100%" is
        // kept.
        if (type.isNull() || !QStringLiteral("%@dDiuUoOxXfFeEgGaAsScCp").contains(type))
            return std::nullopt;
        ++m_pos;
        conversion.type = type;
        return conversion;
    }

    static QString padded(const QString &text, const Conversion &conversion)
    {
        // Pads with spaces even under the "0" flag, and counts UTF-16 units. A width of -1 is
        // never above the size, so it adds nothing.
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
        // A plain cast of a double outside the integer range is undefined in C++, so reals go
        // through the helper. The narrowing below then wraps: 200 under "hh" gives -56.
        const qlonglong number
            = VLVariant::isReal(value) ? VLSaturatingInteger(value.toDouble()) : value.toLongLong();
        if (length == QLatin1String("hh"))
            return qint8(number);
        if (length == QLatin1String("h"))
            return qint16(number);
        // No length means 32 bits; every length other than "hh" and "h" keeps all 64.
        if (length.isEmpty())
            return qint32(number);
        return number;
    }

    static qulonglong unsignedValue(const QVariant &value, const QString &length)
    {
        // Only a true unsigned 64-bit value is read directly, as its upper half would not fit the
        // signed path. Others keep their sign bits until cut: -1 under "%x" ends as ffffffff.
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
        // Handled before an argument is fetched, so "%%" uses none up.
        if (type == '%')
            return QStringLiteral("%");
        const std::optional<QVariant> argument = nextArgument(conversion.argumentIndex);
        // An absent argument gives nothing at all, not even padding, while an invalid QVariant
        // that is present reads as "(null)" under "%@".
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
            // A string gives its first UTF-16 unit; other values are taken as a character code, so
            // 65 gives "A".
            const QString text = value.metaType().id() == QMetaType::QString
                ? value.toString().left(1)
                : QString(QChar(char16_t(value.toUInt())));
            return padded(text, conversion);
        }
        case 'd':
        case 'D':
        case 'i':
            // The value is already cut to its size, so "ll" is always passed on: it matches the
            // 64-bit variadic argument whatever length the format asked for.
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

    // References, not copies: a Formatter must not outlive the format and arguments it was built
    // from.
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

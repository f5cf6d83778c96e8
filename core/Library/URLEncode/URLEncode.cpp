/*
 * Percent-encodes and decodes texts and raw bytes, keeping no state between calls. Texts go
 * through escape() and percentDecode(), which return a null QString on failure but a non-null
 * empty one for empty input, so isNull() tells the two apart. The byte functions build on each
 * other: form encoding, then a second escape of that result, then a step that restores the tildes.
 */
#include "core/Library/URLEncode/URLEncode.h"

#include "core/Utils/VLHexDigit.h"

#include <QStringDecoder>

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.'
        || c == '_' || c == '~';
}

// The byte is unsigned because its upper half indexes the table: 0xE9 gives 14 and 9, so "%E9",
// while a negative char would index before the table's start.
void appendEscape(QString &out, unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out += QLatin1Char('%');
    out += QLatin1Char(digits[byte >> 4]);
    out += QLatin1Char(digits[byte & 0x0F]);
}

// A text with an unpaired surrogate has no UTF-8 form; encoding it would silently change it.
bool hasUtf8Form(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

// Escapes every UTF-8 byte except the unreserved characters and those in `keep`.
QString escape(const QString &text, char keep)
{
    if (!hasUtf8Form(text))
        return QString();
    QString out = QLatin1String("");
    const QByteArray bytes = text.toUtf8();
    out.reserve(bytes.size());
    for (const char c : bytes) {
        if (isUnreserved(c) || (keep != '\0' && c == keep))
            out += QLatin1Char(c);
        else
            appendEscape(out, static_cast<unsigned char>(c));
    }
    return out;
}

// Replaces every escape by its byte and checks that the bytes form UTF-8. Literal characters are
// whole code points, so an escaped lead byte followed by a literal character fails as it should.
QString percentDecode(const QString &text)
{
    if (!hasUtf8Form(text))
        return QString();
    const QByteArray source = text.toUtf8();
    QByteArray bytes;
    bytes.reserve(source.size());
    for (qsizetype i = 0; i < source.size(); ++i) {
        if (source[i] != '%') {
            bytes += source[i];
            continue;
        }
        // Both digits must be there: "%4" has size 2 and i + 2 is 2, so it fails, while "%41" with
        // size 3 goes on.
        if (i + 2 >= source.size())
            return QString();
        const int high = VLHexDigitValue(char16_t(static_cast<unsigned char>(source[i + 1])));
        const int low = VLHexDigitValue(char16_t(static_cast<unsigned char>(source[i + 2])));
        if (high < 0 || low < 0)
            return QString();
        bytes += char(high * 16 + low);
        i += 2;
    }
    // Stateless makes a sequence cut off at the end, such as a lone "%C3", an error instead of
    // something held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    if (decoded.isNull())
        decoded = QLatin1String("");
    return decoded;
}

} // namespace

namespace NSString_URLEncode {

QString encodeForURL(const QString &text)
{
    return escape(text, '\0');
}

QString encodeForURLReplacingSpacesWithPlus(const QString &text)
{
    QString withPlus = text;
    withPlus.replace(QLatin1Char(' '), QLatin1Char('+'));
    return escape(withPlus, '+');
}

QString decodeFromURL(const QString &text)
{
    QString decoded = percentDecode(text);
    if (decoded.isNull())
        return decoded;
    return decoded.replace(QLatin1Char('+'), QLatin1Char(' '));
}

} // namespace NSString_URLEncode

namespace NSData_URLEncode {

QString stringWithoutURLEncoding(const QByteArray &data)
{
    QString out = QLatin1String("");
    out.reserve(data.size());
    for (const char c : data) {
        if (isUnreserved(c) && c != '~')
            out += QLatin1Char(c);
        else
            appendEscape(out, static_cast<unsigned char>(c));
    }
    // Only an encoded blank can match: a literal "%" has already become "%25", so the bytes "%20"
    // stand here as "%2520".
    return out.replace(QLatin1String("%20"), QLatin1String("+"));
}

QString encodeForURL(const QByteArray &data)
{
    // Every "+" here stands for a blank, since a "+" byte came out as "%2B". A blank thus goes
    // from "+" to "%20" to "%2520".
    QString once = stringWithoutURLEncoding(data);
    return NSString_URLEncode::encodeForURL(once.replace(QLatin1Char('+'), QLatin1String("%20")));
}

QString encodeForOauthBaseString(const QByteArray &data)
{
    // A "~" byte becomes "%7E", then "%257E". The three bytes "%7E" end as "%25257E", which does
    // not match, so only real tildes are turned back.
    return encodeForURL(data).replace(QLatin1String("%257E"), QLatin1String("~"));
}

} // namespace NSData_URLEncode

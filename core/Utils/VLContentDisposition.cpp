#include "core/Utils/VLContentDisposition.h"

#include "core/Utils/VLFreeFileName.h"

#include <QStringDecoder>

#include <cctype>
#include <cstring>
#include <optional>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// A token character of HTTP (RFC 9110).
bool isTokenChar(char c)
{
    return c > ' ' && c < 0x7f && !std::strchr("()<>@,;:\\\"/[]?={}", c);
}

struct Value {
    QByteArray bytes;
    bool quoted = false;
};

// Reads the header once, front to back.
class Reader {
public:
    explicit Reader(const QByteArray &text)
        : m_text(text)
    { }

    bool atEnd() const { return m_at >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text.at(m_at); }
    void skipBlanks()
    {
        while (!atEnd() && isBlank(peek()))
            ++m_at;
    }
    QByteArray token()
    {
        const qsizetype from = m_at;
        while (!atEnd() && isTokenChar(peek()))
            ++m_at;
        return m_text.mid(from, m_at - from);
    }
    // After the opening quote: the text up to the closing one, escapes read; none when the header
    // ends first.
    std::optional<QByteArray> quotedRest()
    {
        QByteArray out;
        while (!atEnd()) {
            char c = m_text.at(m_at++);
            if (c == '"')
                return out;
            if (c == '\\' && !atEnd())
                c = m_text.at(m_at++);
            out += c;
        }
        return std::nullopt;
    }
    // Up to the next ";" (or the end), blanks around it dropped.
    QByteArray bareValue()
    {
        const qsizetype from = m_at;
        while (!atEnd() && peek() != ';')
            ++m_at;
        return m_text.mid(from, m_at - from).trimmed();
    }
    // On past the next ";" outside a quoted string: what is left of a parameter that cannot be read.
    void skipParameter()
    {
        bool quoted = false;
        while (!atEnd()) {
            const char c = m_text.at(m_at++);
            if (quoted && c == '\\' && !atEnd())
                ++m_at;
            else if (c == '"')
                quoted = !quoted;
            else if (c == ';' && !quoted)
                return;
        }
    }
    void skip() { ++m_at; }

private:
    const QByteArray &m_text;
    qsizetype m_at = 0;
};

// The value of the parameter the reader stands on (after its "="); none when it cannot be read.
// The reader ends past the parameter.
std::optional<Value> readValue(Reader &reader)
{
    reader.skipBlanks();
    Value value;
    if (reader.peek() == '"') {
        reader.skip();
        const std::optional<QByteArray> quoted = reader.quotedRest();
        if (!quoted)
            return std::nullopt;
        value.bytes = *quoted;
        value.quoted = true;
        reader.skipBlanks();
        if (!reader.atEnd() && reader.peek() != ';') {
            // Text after the closing quote ("foo.html".txt): which name was meant cannot be told.
            reader.skipParameter();
            return std::nullopt;
        }
        reader.skip();
        return value;
    }
    // A token, as servers send them: with blanks, commas or brackets inside, still up to the ";".
    value.bytes = reader.bareValue();
    reader.skip();
    if (value.bytes.isEmpty() || value.bytes.contains('"'))
        return std::nullopt;
    return value;
}

// The text of UTF-8 bytes; none when they are not UTF-8.
std::optional<QString> utf8Text(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    return utf8.hasError() ? std::nullopt : std::optional<QString>(text);
}

// Text of bytes that are UTF-8 where they are, else ISO-8859-1.
QString textOf(const QByteArray &bytes)
{
    return utf8Text(bytes).value_or(QString::fromLatin1(bytes));
}

// An extended value (RFC 8187): charset'language'percent-encoded; null when it cannot be read.
QString extendedText(const Value &value)
{
    if (value.quoted)
        return QString();
    const QByteArray &bytes = value.bytes;
    const qsizetype firstQuote = bytes.indexOf('\'');
    const qsizetype secondQuote = firstQuote < 0 ? -1 : bytes.indexOf('\'', firstQuote + 1);
    if (secondQuote < 0)
        return QString();
    const QByteArray charset = bytes.left(firstQuote).toLower();
    const QByteArray encoded = bytes.mid(secondQuote + 1);
    for (qsizetype i = 0; i < encoded.size(); ++i) {
        const char c = encoded.at(i);
        if (static_cast<unsigned char>(c) >= 0x80)
            return QString();
        if (c == '%'
            && !(i + 2 < encoded.size() && std::isxdigit(static_cast<unsigned char>(encoded.at(i + 1)))
                && std::isxdigit(static_cast<unsigned char>(encoded.at(i + 2)))))
            return QString();
    }
    const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
    if (charset == "iso-8859-1")
        return QString::fromLatin1(decoded);
    return charset == "utf-8" ? utf8Text(decoded).value_or(QString()) : QString();
}

} // namespace

QString VLContentDisposition::fileName(const QByteArray &header)
{
    Reader reader(header);
    reader.skipBlanks();
    if (reader.token().isEmpty())
        return QString();
    reader.skipBlanks();
    if (!reader.atEnd() && reader.peek() != ';')
        return QString();
    reader.skip();

    std::optional<Value> plain;
    std::optional<Value> extended;
    while (!reader.atEnd()) {
        reader.skipBlanks();
        if (reader.peek() == ';') {
            reader.skip();
            continue;
        }
        const QByteArray name = reader.token().toLower();
        reader.skipBlanks();
        if (name.isEmpty() || reader.peek() != '=') {
            reader.skipParameter();
            continue;
        }
        reader.skip();
        const std::optional<Value> value = readValue(reader);
        if (name == "filename" && !plain)
            plain = value ? value : Value();
        else if (name == "filename*" && !extended)
            extended = value ? value : Value();
    }
    if (extended) {
        const QString name = VLFreeFileName::lastComponent(extendedText(*extended));
        if (!name.isEmpty())
            return name;
    }
    return plain ? VLFreeFileName::lastComponent(textOf(plain->bytes)) : QString();
}

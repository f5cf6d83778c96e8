/*
 * Converts between QVariant trees and XML property lists, and keeps such files on disk. Writing
 * goes from toXml() through the recursive appendValue(), which builds the whole text in memory
 * before write() or writeInBackground() touches the disk. Reading goes from the file writer's
 * content through Reader, a recursive descent over the XML tokens that gives a null QVariant on
 * the first error. kindOf() is the one place that sorts types, shared by the writer, normalized()
 * and scalarText(), so that they agree on what can be written. readKeptDictionary() adds the care
 * for files that the program rewrites: a bad one is moved away, not lost.
 */
#include "platform/VLPropertyList.h"

#include "platform/VLAppHome.h"
#include "platform/VLFileWriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

Q_LOGGING_CATEGORY(lcPropertyList, "vl.platform.plist")

// ---------------------------------------------------------------------------------------------
// Writing: byte for byte what Foundation writes (tab indentation, sorted keys, only & < > escaped,
// base64 lines of 76 characters less 8 per indentation level, reals as "%.17g").

const char kXmlHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                          "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                          "<plist version=\"1.0\">\n";

void appendIndent(QByteArray &out, int indent)
{
    out.append(indent, '\t');
}

// XML 1.0 cannot carry most control characters, not even as character references, and a lone
// surrogate has no UTF-8 form: such text is refused rather than written into an unreadable file.
bool isWritableText(const QString &text)
{
    if (!QStringView(text).isValidUtf16())
        return false;
    // U+FFFE and U+FFFF lie outside the characters XML allows, just as the control characters do.
    return std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF;
    });
}

// The check runs before anything is appended, so refused text leaves out as it was.
bool appendEscaped(QByteArray &out, const QString &text)
{
    if (!isWritableText(text))
        return false;
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '\r':
            // An XML reader turns a raw CR into LF; the character reference keeps the value.
            escaped += QLatin1String("&#13;");
            break;
        default:
            // Quotation marks pass unchanged: the text goes between tags and not into attributes,
            // where they would have to be escaped.
            escaped += c;
        }
    }
    out.append(escaped.toUtf8());
    return true;
}

QByteArray realText(double value)
{
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    // The general format would give "0" here. Negative zero compares equal to 0.0, so it is
    // written without its sign.
    if (value == 0.0)
        return "0.0";
    // The shortest form printf("%.17g") gives, independent of the process locale.
    char buffer[32];
    // Seventeen significant digits are enough to read any double back exactly; 0.1 becomes
    // "0.10000000000000001". The longest result has 24 characters (sign, 17 digits, point,
    // "e-308"), so the buffer cannot run out. to_chars() adds no terminating null, hence the
    // explicit length below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return QByteArray(buffer, result.ptr - buffer);
}

void appendData(QByteArray &out, const QByteArray &data, int indent)
{
    const QByteArray base64 = data.toBase64();
    // At indent 0 a line holds 76 characters, at indent 2 it holds 60. The cap at 8 keeps the
    // length from falling below 12; without it, deep nesting would bring it to zero or less and
    // the loop would not advance.
    const int lineLength = 76 - 8 * std::min(indent, 8);
    for (qsizetype pos = 0; pos < base64.size(); pos += lineLength) {
        appendIndent(out, indent);
        out.append(base64.mid(pos, lineLength));
        out.append('\n');
    }
}

// The property-list type that a QVariant is written as.
enum class Kind {
    Dictionary,
    Array,
    String,
    Boolean,
    SignedInteger,
    UnsignedInteger,
    Real,
    Date,
    Data,
    None
};

// Goes by the type that the variant holds, not by what it could be converted to: a QString "1" is
// a String and not an integer. An invalid variant falls to None, like any type not listed, and
// cannot be written.
Kind kindOf(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dictionary;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QString:
        return Kind::String;
    case QMetaType::Bool:
        return Kind::Boolean;
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return Kind::SignedInteger;
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return Kind::UnsignedInteger;
    case QMetaType::Float:
    case QMetaType::Double:
        return Kind::Real;
    case QMetaType::QDateTime:
        return Kind::Date;
    case QMetaType::QByteArray:
        return Kind::Data;
    default:
        return Kind::None;
    }
}

// Declared ahead because containers and values call each other.
bool appendValue(QByteArray &out, const QVariant &value, int indent);

// The opening tag follows the indentation that appendValue() has already written; only the closing
// tag needs its own. On failure out keeps the part written so far, which toXml() throws away.
bool appendDictionary(QByteArray &out, const QVariantMap &map, int indent)
{
    if (map.isEmpty()) {
        out.append("<dict/>\n");
        return true;
    }
    out.append("<dict>\n");
    // QVariantMap iterates in key order, which is what sorts the keys in the output.
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        appendIndent(out, indent + 1);
        out.append("<key>");
        if (!appendEscaped(out, it.key()))
            return false;
        out.append("</key>\n");
        if (!appendValue(out, it.value(), indent + 1))
            return false;
    }
    appendIndent(out, indent);
    out.append("</dict>\n");
    return true;
}

bool appendArray(QByteArray &out, const QVariantList &list, int indent)
{
    if (list.isEmpty()) {
        out.append("<array/>\n");
        return true;
    }
    out.append("<array>\n");
    for (const QVariant &element : list) {
        // The element indents itself one level deeper, so no indentation is written here.
        if (!appendValue(out, element, indent + 1))
            return false;
    }
    appendIndent(out, indent);
    out.append("</array>\n");
    return true;
}

// Writes one value on its own line or lines, indentation and final newline included. One value
// that cannot be written makes each enclosing call return false, so the whole tree fails rather
// than losing an entry.
bool appendValue(QByteArray &out, const QVariant &value, int indent)
{
    appendIndent(out, indent);
    switch (kindOf(value)) {
    case Kind::Dictionary: {
        // A QVariantHash has no order of its own; turning it into a map sorts its keys before they
        // are written.
        const QVariantMap map = value.toMap();
        return appendDictionary(out, map, indent);
    }
    case Kind::Array:
        return appendArray(out, value.toList(), indent);
    case Kind::String:
        out.append("<string>");
        if (!appendEscaped(out, value.toString()))
            return false;
        out.append("</string>\n");
        return true;
    case Kind::Boolean:
        out.append(value.toBool() ? "<true/>\n" : "<false/>\n");
        return true;
    case Kind::SignedInteger:
        out.append("<integer>" + QByteArray::number(value.toLongLong()) + "</integer>\n");
        return true;
    case Kind::UnsignedInteger:
        out.append("<integer>" + QByteArray::number(value.toULongLong()) + "</integer>\n");
        return true;
    case Kind::Real:
        out.append("<real>" + realText(value.toDouble()) + "</real>\n");
        return true;
    case Kind::Date: {
        const QDateTime date = value.toDateTime();
        // An invalid date has no text form, so it fails the write instead of leaving an empty
        // <date>.
        if (!date.isValid())
            return false;
        // The Z in the format is a literal letter and converts nothing, so the date must be in UTC
        // first: 12:00 at two hours ahead of UTC is written as 10:00:00Z. Milliseconds are
        // dropped.
        out.append("<date>" + date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")).toLatin1()
            + "</date>\n");
        return true;
    }
    case Kind::Data:
        out.append("<data>\n");
        // The base64 lines stand at the same indentation as the <data> tags around them, not one
        // level deeper.
        appendData(out, value.toByteArray(), indent);
        appendIndent(out, indent);
        out.append("</data>\n");
        return true;
    case Kind::None:
        break;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Reading, with the rules of Foundation's reader: a key must be followed by a value, <data/> and
// an empty <integer>, <real> or <date> are errors, integers may be hexadecimal ("0x"), reals may
// be "nan" and the infinities, dates carry whole seconds in UTC ("Z").

class Reader {
public:
    explicit Reader(const QByteArray &xml)
        : m_xml(xml)
    { }

    // Accepts a value inside <plist> or a bare value as the root element. Each failure gives a
    // null QVariant, even when part of the tree was already read.
    QVariant readDocument()
    {
        // Skips the XML declaration, the DOCTYPE and comments to reach the root element.
        if (!nextElementOrEnd() || !m_xml.isStartElement())
            return {};
        QVariant result;
        if (m_xml.name() == QLatin1String("plist")) {
            // <plist> holds exactly one value.
            if (!nextElementOrEnd() || !m_xml.isStartElement() || !readValue(result, 0))
                return {};
            // The next element boundary after the value must be the end of <plist>; a second value
            // there is a start element and fails the read.
            if (!nextElementOrEnd() || !m_xml.isEndElement())
                return {};
        } else if (!readValue(result, 0)) {
            return {};
        }
        // Running on to the end of the input makes the parser see what follows the root, so
        // trailing content or a broken ending turns into a failure instead of going unnoticed.
        while (!m_xml.atEnd()) {
            if (!skipInsignificant())
                return {};
        }
        return m_xml.hasError() ? QVariant() : result;
    }

private:
    // The outermost value has depth 0 and each container adds one. The limit bounds the recursion,
    // so that a deeply nested file fails to read instead of using up the stack.
    static constexpr int kMaxDepth = 512;

    // Advances past comments, processing instructions, the DTD and white space; false on any
    // other token that is not an element boundary or the end of the document.
    bool skipInsignificant()
    {
        const QXmlStreamReader::TokenType token = m_xml.readNext();
        switch (token) {
        case QXmlStreamReader::StartDocument:
        case QXmlStreamReader::EndDocument:
        case QXmlStreamReader::Comment:
        case QXmlStreamReader::DTD:
        case QXmlStreamReader::ProcessingInstruction:
            return true;
        case QXmlStreamReader::Characters:
            return m_xml.isWhitespace();
        default:
            return false;
        }
    }

    // Moves to the next start or end element; false on text, errors or the end of input.
    bool nextElementOrEnd()
    {
        while (!m_xml.atEnd()) {
            const QXmlStreamReader::TokenType token = m_xml.readNext();
            switch (token) {
            case QXmlStreamReader::StartElement:
            case QXmlStreamReader::EndElement:
                return true;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::ProcessingInstruction:
                // This continues the loop around the switch and so fetches the next token.
                continue;
            case QXmlStreamReader::Characters:
                if (m_xml.isWhitespace())
                    continue;
                return false;
            // Covers the end of the document and the parser's invalid token, among others.
            default:
                return false;
            }
        }
        return false;
    }

    bool elementText(QString &text)
    {
        // Leaves the reader on the end element, as readValue() promises its callers. A child
        // element inside the text raises a parser error, which the next line reports as failure.
        text = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        return !m_xml.hasError();
    }

    // Called on a start element; leaves the reader on its end element.
    bool readValue(QVariant &out, int depth)
    {
        if (depth > kMaxDepth)
            return false;
        const QStringView name = m_xml.name();
        if (name == QLatin1String("dict"))
            return readDictionary(out, depth);
        if (name == QLatin1String("array"))
            return readArray(out, depth);
        // The name is a view into the reader's own storage and does not outlast the next token, so
        // it is copied before elementText() moves on. The container checks above need no copy,
        // since they compare before reading further.
        const QString tag = name.toString();
        if (tag == QLatin1String("true") || tag == QLatin1String("false")) {
            QString text;
            // Both <true/> and <true> </true> pass; any other text inside is an error.
            if (!elementText(text) || !text.trimmed().isEmpty())
                return false;
            out = QVariant(tag == QLatin1String("true"));
            return true;
        }
        QString text;
        if (!elementText(text))
            return false;
        // A string keeps its leading and trailing white space, while numbers and dates below are
        // trimmed.
        if (tag == QLatin1String("string")) {
            out = text;
            return true;
        }
        if (tag == QLatin1String("integer"))
            return parseInteger(text.trimmed(), out);
        if (tag == QLatin1String("real"))
            return parseReal(text.trimmed(), out);
        if (tag == QLatin1String("date"))
            return parseDate(text.trimmed(), out);
        if (tag == QLatin1String("data"))
            return parseData(text, out);
        // An unknown element fails the whole read instead of being skipped.
        return false;
    }

    // Reads the children of a container up to its end element, calling readChild on the start
    // element of each.
    template <typename ReadChild> bool readChildren(ReadChild readChild)
    {
        // Works only if readChild leaves the reader on the end of what it read. The next end
        // element met here is then that of the container itself and not of a child.
        while (nextElementOrEnd()) {
            if (m_xml.isEndElement())
                return true;
            if (!readChild())
                return false;
        }
        // Stray text between the children or input that stops too early ends up here.
        return false;
    }

    bool readDictionary(QVariant &out, int depth)
    {
        QVariantMap map;
        // Each call starts on a <key> and consumes the value after it too, so keys and values
        // cannot get out of step. A key without a value meets the end of the dictionary, which is
        // not a start element, and fails.
        const bool read = readChildren([&] {
            QString key;
            QVariant value;
            if (m_xml.name() != QLatin1String("key") || !elementText(key) || !nextElementOrEnd()
                || !m_xml.isStartElement() || !readValue(value, depth + 1))
                return false;
            // When a key occurs twice, the later value replaces the earlier one.
            map.insert(key, value);
            return true;
        });
        // On failure this holds the entries read so far; callers must go by the returned bool.
        out = map;
        return read;
    }

    bool readArray(QVariant &out, int depth)
    {
        QVariantList list;
        const bool read = readChildren([&] {
            QVariant value;
            if (!readValue(value, depth + 1))
                return false;
            list.append(value);
            return true;
        });
        out = list;
        return read;
    }

    // Takes the sign and the hexadecimal prefix off first and parses the rest as an unsigned
    // magnitude, so that the full range of both 64-bit types is reachable. "-0x10" leaves "10" in
    // base 16, a magnitude of 16, and gives -16.
    static bool parseInteger(const QString &text, QVariant &out)
    {
        QString digits = text;
        bool negative = false;
        if (digits.startsWith(QLatin1Char('-')) || digits.startsWith(QLatin1Char('+'))) {
            negative = digits.startsWith(QLatin1Char('-'));
            digits = digits.mid(1).trimmed();
        }
        int base = 10;
        if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
            base = 16;
            digits = digits.mid(2);
        }
        // Refuses a lone sign, a bare "0x" and a second sign such as "--5", which the conversion
        // below might otherwise take for its own.
        if (digits.isEmpty() || digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-')))
            return false;
        bool ok = false;
        const qulonglong magnitude = digits.toULongLong(&ok, base);
        if (!ok)
            return false;
        if (!negative) {
            // Signed is preferred and unsigned is used only above its range: 9223372036854775807
            // gives a qlonglong, 9223372036854775808 a qulonglong.
            if (magnitude <= qulonglong(std::numeric_limits<qlonglong>::max()))
                out = qlonglong(magnitude);
            else
                out = magnitude;
            return true;
        }
        // The magnitude of the smallest qlonglong, one more than that of the largest.
        const qulonglong limit = qulonglong(std::numeric_limits<qlonglong>::max()) + 1;
        if (magnitude > limit)
            return false;
        // Negating that smallest value's magnitude as a qlonglong would overflow, so it is given
        // directly.
        out = magnitude == limit ? std::numeric_limits<qlonglong>::min() : -qlonglong(magnitude);
        return true;
    }

    static bool parseReal(const QString &text, QVariant &out)
    {
        const QString lower = text.toLower();
        if (lower == QLatin1String("nan")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        // These spellings are matched in any letter case, on the lowered copy of the text.
        for (const char *positive : { "+infinity", "infinity", "inf", "+inf" }) {
            if (lower == QLatin1String(positive)) {
                out = std::numeric_limits<double>::infinity();
                return true;
            }
        }
        if (lower == QLatin1String("-infinity") || lower == QLatin1String("-inf")) {
            out = -std::numeric_limits<double>::infinity();
            return true;
        }
        bool ok = false;
        // QString's conversion uses the C locale, so the decimal separator is a point whatever the
        // user's settings are. Empty text fails.
        const double value = text.toDouble(&ok);
        if (!ok)
            return false;
        out = value;
        return true;
    }

    static bool parseDate(const QString &text, QVariant &out)
    {
        // Built once and then only matched against, which several threads may do at the same time.
        static const QRegularExpression pattern(
            QStringLiteral("^(-?\\d+)-(\\d\\d)-(\\d\\d)T(\\d\\d):(\\d\\d):(\\d\\d)Z$"));
        const QRegularExpressionMatch match = pattern.match(text);
        if (!match.hasMatch())
            return false;
        const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
        const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
        const QDateTime date(day, time, Qt::UTC);
        // The pattern checks only the digits' layout. A day that does not exist, such as
        // 2023-02-30, matches it and is refused here.
        if (!date.isValid())
            return false;
        out = date;
        return true;
    }

    static bool parseData(const QString &text, QVariant &out)
    {
        QByteArray base64 = text.toLatin1();
        // The strict decoding below stops at any character outside the base64 alphabet, so the
        // line breaks and tabs that appendData() writes must go first.
        base64.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
        const auto decoded = QByteArray::fromBase64Encoding(base64, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return false;
        out = decoded.decoded;
        return true;
    }

    QXmlStreamReader m_xml;
};

} // namespace

QVariant VLPropertyList::read(const QString &path)
{
    const std::optional<QByteArray> content = VLFileWriter::contentOf(path);
    return content ? fromXml(*content) : QVariant();
}

QVariant VLPropertyList::fromXml(const QByteArray &xml)
{
    return Reader(xml).readDocument();
}

QVariantMap VLPropertyList::readKeptDictionary(const QString &path)
{
    // A missing file is normal, for instance at a first start, and must not be taken for an
    // unreadable one and moved aside.
    if (!exists(path))
        return {};
    const QVariant value = read(path);
    // Covers both a failed read, which gives a null variant, and a well-formed list whose root is
    // something other than a dictionary.
    if (value.metaType().id() != QMetaType::QVariantMap) {
        moveAside(path);
        return {};
    }
    // The content may have come from a write still waiting, with no file on disk yet to change. A
    // failure here is only logged, and the values are still used.
    if (QFileInfo::exists(path) && !VLAppHome::makeFilePrivate(path))
        qCWarning(lcPropertyList) << "could not make" << path << "private to the user";
    return value.toMap();
}

QString VLPropertyList::moveAside(const QString &path)
{
    const QString base = path + QStringLiteral(".unreadable-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    QString target = base;
    // exists() follows links and answers false for a link whose target is gone, so links are
    // checked for separately. A second file moved within the same second gets "-2".
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    // QFile::rename() does not overwrite an existing target, so a name taken since the loop makes
    // it fail and an earlier copy is kept.
    if (!QFile::rename(path, target)) {
        qCWarning(lcPropertyList) << "could not read" << path << "nor move it aside to" << target;
        return {};
    }
    qCWarning(lcPropertyList) << "could not read" << path << "; moved it aside to" << target
                              << "and started without it";
    return target;
}

namespace {

// A folder made here holds the program's own files: private like them. One that exists is left as
// it is.
bool ensureFolderOf(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is made only if nothing has that name; the answer then depends on a directory
    // really being there.
    return QFileInfo::exists(folder) || QFileInfo(VLAppHome::ensurePrivateFolder(folder)).isDir();
}

} // namespace

bool VLPropertyList::write(const QVariant &value, const QString &path)
{
    bool ok = false;
    // Conversion comes first, so a value that cannot be written leaves the folder and the existing
    // file untouched.
    const QByteArray xml = toXml(value, &ok);
    if (!ok || !ensureFolderOf(path))
        return false;
    return VLAppHome::writePrivateFile(path, xml);
}

bool VLPropertyList::writeInBackground(
    const QVariant &value, const QString &path, VLFileWriter::Answer answer)
{
    bool ok = false;
    // The value is turned into bytes before the call returns, so the writer never sees the
    // QVariant and later changes to it have no effect on the file.
    const QByteArray xml = toXml(value, &ok);
    if (!ok || !ensureFolderOf(path))
        return false;
    VLFileWriter::write(path, xml, std::move(answer));
    return true;
}

bool VLPropertyList::exists(const QString &path)
{
    return VLFileWriter::exists(path);
}

QByteArray VLPropertyList::toXml(const QVariant &value, bool *ok)
{
    QByteArray out(kXmlHeader);
    const bool written = appendValue(out, value, 0);
    if (ok)
        *ok = written;
    // Partial output is dropped. An empty result alone also tells of failure, because a successful
    // one holds at least the header.
    if (!written)
        return {};
    out.append("</plist>\n");
    return out;
}

QString VLPropertyList::scalarText(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::String:
    case Kind::SignedInteger:
    case Kind::UnsignedInteger:
        return value.toString();
    case Kind::Boolean:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case Kind::Real:
        // Differs from the file form: 0.1 gives "0.1" here but "0.10000000000000001" in
        // realText().
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    default:
        return {};
    }
}

// Follows the writer's rules without producing XML, so that a value in memory can be compared with
// one read back. One element that cannot be written makes the whole result invalid.
QVariant VLPropertyList::normalized(const QVariant &value)
{
    switch (kindOf(value)) {
    case Kind::Dictionary: {
        QVariantMap result;
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QVariant element = normalized(it.value());
            // An empty dictionary or array is still a valid variant and passes; only a refused
            // element stops the loop.
            if (!element.isValid() || !isWritableText(it.key()))
                return {};
            result.insert(it.key(), element);
        }
        return result;
    }
    case Kind::Array: {
        QVariantList result;
        for (const QVariant &element : value.toList()) {
            const QVariant normalizedElement = normalized(element);
            if (!normalizedElement.isValid())
                return {};
            result.append(normalizedElement);
        }
        return result;
    }
    case Kind::String:
        return isWritableText(value.toString()) ? value : QVariant();
    case Kind::Boolean:
    case Kind::Data:
        return value;
    case Kind::SignedInteger:
        return value.toLongLong();
    // Splits at the same limit as parseInteger(), so that the type agrees as well as the number:
    // an unsigned 5 becomes a qlonglong.
    case Kind::UnsignedInteger: {
        const qulonglong number = value.toULongLong();
        if (number <= qulonglong(std::numeric_limits<qlonglong>::max()))
            return qlonglong(number);
        return number;
    }
    case Kind::Real:
        return value.toDouble();
    case Kind::Date: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return {};
        const QDateTime utc = date.toUTC();
        const QTime time = utc.time();
        // Rebuilding the time without milliseconds cuts and does not round: 10:00:00.750 becomes
        // 10:00:00, as the written text would have it.
        return QDateTime(utc.date(), QTime(time.hour(), time.minute(), time.second()), Qt::UTC);
    }
    case Kind::None:
        break;
    }
    return {};
}

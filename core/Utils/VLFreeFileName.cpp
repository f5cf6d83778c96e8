/*
 * Turns a name chosen by someone else into a path for a new file directly inside a given folder.
 * freePathInFolder runs the whole sequence: safeComponent cleans and shortens the name, splitName
 * separates the extension, and firstFreeName tries candidates until neither the folder nor the
 * caller's own check claims one. Nothing is created on disk, and no state is kept between calls.
 */
#include "core/Utils/VLFreeFileName.h"

#include "core/Utils/VLFilePath.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kLongestKeptExtensionBytes = 32;

// Bidirectional embeddings, overrides and isolates.
bool isDirectionControl(QChar c)
{
    // Both ranges lie in the first plane, so one UTF-16 unit is enough to decide; half of a
    // surrogate pair falls in neither.
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

// Cuts text to at most bytes UTF-8 bytes without splitting a character.
QString cutToUtf8Bytes(const QString &text, int bytes)
{
    QString out;
    int used = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate takes the next unit with it. An emoji of two units needs four UTF-8
        // bytes, so with three bytes left it is dropped whole.
        const qsizetype width = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString character = text.mid(i, width);
        const int size = int(character.toUtf8().size());
        if (used + size > bytes)
            break;
        out += character;
        used += size;
        i += width - 1;
    }
    return out;
}

} // namespace

QString VLFreeFileName::lastComponent(const QString &path)
{
    QString name = path;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Section -1 is the text after the last slash: the whole name when there is no slash, and
    // empty for a path that ends in one.
    name = name.section(QLatin1Char('/'), -1);
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    return name;
}

QString VLFreeFileName::safeComponent(const QString &name, const Rules &rules)
{
    QString cleaned;
    // Tells whether the last character kept was a blank. Dropped characters leave it alone, so two
    // blanks with a control character between them still collapse into one.
    bool afterBlank = false;
    // By code point: format characters lie beyond the first plane too (the tag characters).
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate();
        const char32_t u = pair ? QChar::surrogateToUcs4(c, name.at(i + 1)) : c.unicode();
        const QChar::Category category = QChar::category(u);
        const qsizetype width = pair ? 2 : 1;
        const QStringView character = QStringView(name).mid(i, width);
        // Advances before the "continue" statements below; otherwise the second half of a dropped
        // pair would be read as a character of its own.
        i += width - 1;
        // Tabs and line feeds are control characters, so they go here and never count as blanks:
        // "a\tb" becomes "ab".
        if (category == QChar::Other_Control || isDirectionControl(c)
            || (rules.dropFormatCharacters && category == QChar::Other_Format))
            continue;
        const bool blank = QChar::isSpace(u);
        if (blank && afterBlank && rules.collapseBlanks)
            continue;
        afterBlank = blank;
        if (c == QLatin1Char('\\') || c == QLatin1Char('/'))
            cleaned += QLatin1Char('_');
        else
            cleaned += character;
    }
    if (rules.replaceReservedCharacters)
        cleaned = VLFilePath::stringRemovedWindowsIllegalCharacters(cleaned);
    cleaned = cleaned.trimmed();
    if (!rules.keepLeadingDots) {
        // ". profile" would lead with a blank once its dot went.
        while (cleaned.startsWith(QLatin1Char('.')))
            cleaned = cleaned.mid(1).trimmed();
    }
    // Measured last, on the text that would be returned. With a limit of 255 and the extension
    // "txt", the base may keep 255 - 1 - 3 = 251 bytes. A missing or overlong extension gets no
    // such room, and the name is cut as a whole.
    if (cleaned.toUtf8().size() > rules.maximumBytes) {
        QString base;
        QString extension;
        splitName(cleaned, &base, &extension);
        const int extensionBytes = int(extension.toUtf8().size());
        if (extension.isNull() || extensionBytes > kLongestKeptExtensionBytes)
            cleaned = cutToUtf8Bytes(cleaned, rules.maximumBytes);
        else
            cleaned = joinName(cutToUtf8Bytes(base, rules.maximumBytes - 1 - extensionBytes), extension);
    }
    // The fallback is returned as given, neither cleaned nor cut, so the rules must supply one
    // that is already a safe component.
    if (cleaned.isEmpty() || cleaned == QLatin1String(".") || cleaned == QLatin1String(".."))
        cleaned = rules.fallback;
    return cleaned;
}

void VLFreeFileName::splitName(const QString &name, QString *base, QString *extension)
{
    // Without a dot this is -1 and the loop does not run. "a.tar.gz" splits into "a.tar" and "gz";
    // in "..x" the last dot is at 1 with only a dot before it, so the whole name is the base.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    bool onlyDotsBefore = true;
    for (qsizetype i = 0; i < dot && onlyDotsBefore; ++i)
        onlyDotsBefore = name.at(i) == QLatin1Char('.');
    if (dot < 0 || onlyDotsBefore) {
        *base = name;
        *extension = QString();
    } else {
        *base = name.left(dot);
        *extension = name.mid(dot + 1);
    }
}

QString VLFreeFileName::joinName(const QString &base, const QString &extension)
{
    return extension.isNull() ? base : base + QLatin1Char('.') + extension;
}

QString VLFreeFileName::firstFreeName(const QString &base, const QString &extension,
    const std::function<bool(const QString &name)> &isTaken, bool counterOnly)
{
    if (!counterOnly) {
        const QString plain = joinName(base, extension);
        if (!isTaken(plain))
            return plain;
    }
    // There is no upper limit, so isTaken has to return false for some candidate or the search
    // does not end.
    for (int n = 1;; ++n) {
        const QString candidate = joinName(QStringLiteral("%1(%2)").arg(base).arg(n), extension);
        if (!isTaken(candidate))
            return candidate;
    }
}

bool VLFreeFileName::existsInFolder(const QString &folder, const QString &name)
{
    const QFileInfo info(QDir(folder).filePath(name));
    // exists() follows a link and is false when the target is gone; isSymLink() still sees the
    // link itself.
    return info.exists() || info.isSymLink();
}

QString VLFreeFileName::freePathInFolder(const QString &folder, const QString &name, const Rules &rules,
    const std::function<bool(const QString &name)> &isTaken)
{
    QString base;
    QString extension;
    splitName(safeComponent(name, rules), &base, &extension);
    // The folder is asked first, so isTaken hears only of names not found there. It may be empty,
    // and calling an empty std::function throws, hence the test before the call.
    return QDir(folder).filePath(firstFreeName(base, extension, [&](const QString &candidate) {
        return existsInFolder(folder, candidate) || (isTaken && isTaken(candidate));
    }));
}

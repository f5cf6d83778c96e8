#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Localised texts: one strings table per language in resources/<language>.lproj/Localizable.strings
// (the "key" = "value"; format, with /* */ and // comments and the usual backslash escapes).
// English ("en") and Simplified Chinese ("zh-Hans") are supplied. The table of the preferred
// language (VLLanguage) is used, falling back to English; a key found in neither gives the key
// itself (the empty-default rule: a missing text shows its key). A language with regional parts
// also tries its shorter forms first ("zh-Hans-CN" -> "zh-Hans"). Tables are read once and kept.
// Thread-safe.
class VLLocalization {
public:
    static QString localizedString(const QString &key);
    static QString localizedStringForLanguage(const QString &key, const QString &language);
    // The resource path of a localised file, "<language>.lproj/<name>.<type>", tried for the
    // preferred language (and its shorter forms) and then English, else the file found by name
    // anywhere among the resources; empty when there is none.
    static QString localizedResourcePath(const QString &name, const QString &type);
    static QString localizedResourcePathForLanguage(
        const QString &name, const QString &type, const QString &language);
    // Forgets the loaded tables (after the preferred language changed).
    static void reset();

    // Parses the text of a strings table: UTF-8 (or UTF-16 with a byte-order mark); entries
    // "key" = "value"; or "key"; (the value is then the key); keys and values quoted with " or '
    // or bare words of letters, digits and _$+/:.-; escapes \" \' \\ \n \t \r \a \b \f \v, \uXXXX
    // and \UXXXX (four hexadecimal digits, UTF-16 units) and octal \ooo. A file that does not
    // parse gives an empty table and *ok false (the whole table or nothing).
    static QHash<QString, QString> parseStringsTable(const QByteArray &data, bool *ok = nullptr);
};

inline QString VLLocalizedString(const QString &key)
{
    return VLLocalization::localizedString(key);
}

// For keys written in the code, which are plain ASCII.
inline QString VLLocalizedString(const char *key)
{
    return VLLocalization::localizedString(QString::fromLatin1(key));
}

#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QVariant>
#include <QVariantList>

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

// Formats an Objective-C style format text: %@ (any value as text), %d %i %ld %lld %u %lu %llu
// (integers), %f %.Nf (reals), %s, %x %X %02X and similar width/flag forms, %% and positional
// forms such as %1$@ and %2$d. Missing arguments format as empty text.
// Details: flags "-+ #0", a width or "*", a precision or ".*", the lengths hh h l ll q z t j L;
// %o %e %E %g %G %a %A %F %c %C %S %p as in C. Integers are cut to the length's size as C would
// pass them (%d and %u are 32-bit, %hhd 8-bit, %ld and %lld 64-bit), so %u of -1 gives 4294967295.
// Numbers are formatted as the C library does in the C locale, whatever the locale: "." and no
// grouping, and reals rounded exactly (an exact half to even: %.1f of 0.25 gives "0.2"). %@ gives "(null)"
// for an invalid QVariant (nil), "1"/"0" for booleans, the shortest exact form for reals and
// QVariant::toString() for anything else. Width and precision apply to %@ and %s as to C strings.
QString VLStringWithFormat(const QString &format, const QVariantList &arguments);

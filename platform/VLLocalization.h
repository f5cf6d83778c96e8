#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

// Localised texts: one strings table per language in resources/<language>.lproj/Localizable.strings
// (the "key" = "value"; format, with /* */ and // comments and the usual backslash escapes).
// English ("en") and Simplified Chinese ("zh-Hans") are supplied. The table of the preferred
// language (VLLanguage) is used, falling back to English; a key found in neither gives the key
// itself (the empty-default rule: a missing text shows its key). Thread-safe.
class VLLocalization {
public:
    static QString localizedString(const QString &key);
    static QString localizedStringForLanguage(const QString &key, const QString &language);
    // Forgets the loaded tables (after the preferred language changed).
    static void reset();
};

inline QString VLLocalizedString(const QString &key)
{
    return VLLocalization::localizedString(key);
}

// Formats an Objective-C style format text: %@ (any value as text), %d %i %ld %lld %u %lu %llu
// (integers), %f %.Nf (reals), %s, %x %X %02X and similar width/flag forms, %% and positional
// forms such as %1$@ and %2$d. Missing arguments format as empty text.
QString VLStringWithFormat(const QString &format, const QVariantList &arguments);

#pragma once

// Conversions between QString and ICU's UnicodeString for the platform's ICU-based classes.
// Both are UTF-16, so the conversion is a copy of the code units and ranges stay the same.
// Only for sources inside platform/: ICU is linked privately to it.

#include <QString>

#include <unicode/unistr.h>

namespace VLIcuText {

inline icu::UnicodeString toUnicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

inline QString fromUnicode(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace VLIcuText

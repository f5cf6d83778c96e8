#pragma once

#include <QString>
#include <QVariantList>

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

// Whether the text is empty or only white space.
inline bool VLIsBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

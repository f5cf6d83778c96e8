#pragma once

#include <QString>

// Whole-text matching of the program's own address tables (the page-controller table, the read
// mode's host list): patterns of the ICU dialect's plain subset (literals, ".", classes of
// characters and ranges, groups, "|", greedy and lazy quantifiers, "(?i:...)"), which PCRE2 reads
// as ICU does. Every page load asks these tables; keeping them on PCRE2, which Qt has loaded
// already, keeps ICU's regular-expression engine and its data out of a browser session that
// never needs them. "." stops at ICU's line ends (CR, LF, VT, FF, NEL, LS, PS). A pattern that
// does not compile matches nothing.
//
// Thread-safe; compiled patterns are kept for the life of the process (the tables are small).
namespace VLAddressPattern {

bool matches(const QString &text, const QString &pattern);

} // namespace VLAddressPattern

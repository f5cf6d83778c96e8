#pragma once

#include <QString>

// Pattern tests on text.
namespace VL_Regex {

// True when the whole text matches the regular expression (ICU dialect). A pattern that does not
// compile matches nothing.
bool matches(const QString &text, const QString &pattern);

// True when the text is "about:blank" or contains a web address anywhere: an optional http,
// https or rtsp scheme with optional user information, a host name ending in a known top-level
// domain (internationalised ones included) or a dotted IPv4 address, an optional port and path.
// The search is case-insensitive and not anchored, so "see example.com now" counts as an address:
// the address field uses this to tell an address typed among words from a search.
bool isUrl(const QString &text);

} // namespace VL_Regex

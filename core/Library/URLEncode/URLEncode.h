#pragma once

#include <QByteArray>
#include <QString>

// Percent-encoding of texts. Escapes are "%" and two upper-case hexadecimal digits per UTF-8 byte.
namespace NSString_URLEncode {

// Escapes everything except ASCII letters, digits and - . _ ~ (so also "%", "+", "/", "&", "=",
// the blank and every non-ASCII character). A null QString when the text has no UTF-8 form (a
// lone surrogate).
QString encodeForURL(const QString &text);

// Every blank becomes "+", then the text is escaped as by encodeForURL except that "+" stays as it
// is: a "+" that was in the text survives too.
QString encodeForURLReplacingSpacesWithPlus(const QString &text);

// Decodes every percent escape as UTF-8 first, then turns every "+" into a blank, so an escaped
// "%2B" becomes a blank as well. A null QString when an escape is malformed or the escaped bytes
// are not valid UTF-8.
QString decodeFromURL(const QString &text);

} // namespace NSString_URLEncode

// Percent-encoding of bytes, for form bodies and signature base strings.
namespace NSData_URLEncode {

// Form encoding: ASCII letters, digits, "-", "." and "_" stay, every other byte becomes an escape,
// then every "%20" becomes "+".
QString stringWithoutURLEncoding(const QByteArray &data);

// stringWithoutURLEncoding with the "+" signs back as "%20", escaped once more by
// NSString_URLEncode::encodeForURL: the result is encoded twice ("%" becomes "%25").
QString encodeForURL(const QByteArray &data);

// encodeForURL with every "%257E" (a doubly escaped "~") turned back into "~".
QString encodeForOauthBaseString(const QByteArray &data);

} // namespace NSData_URLEncode

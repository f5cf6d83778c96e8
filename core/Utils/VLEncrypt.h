#pragma once

#include <QString>

// Digests and hexadecimal forms of text.
namespace VLEncrypt {

// MD5 of the text's UTF-8 bytes up to the first zero byte, as 32 upper-case hexadecimal digits.
QString MD5HashString(const QString &text);

// Every UTF-8 byte of the text as two upper-case hexadecimal digits ("ab" -> "6162").
QString HexEncode(const QString &text);

// Reads the text two digits at a time; each pair gives the character with that code
// (U+0000 to U+00FF). An empty text gives an empty text. A text of odd length or with a
// character that is not a hexadecimal digit is refused: the result is a null QString.
QString HexDecode(const QString &text);

} // namespace VLEncrypt

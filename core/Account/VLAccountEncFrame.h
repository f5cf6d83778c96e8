#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

#include <optional>

// The encrypted frame of the profile query: "ENC:1" CR LF CR LF, then the text's UTF-8 encrypted
// with AES-128-ECB under the key text, the last block filled with zero bytes (a 32-byte text gives
// 41 bytes, a 33-byte one 57). The request body is "data=" and the frame's Base64, percent-encoded.
//
// An answer is a block of header lines, CR LF CR LF, and a body; its "ENC" header says whether the
// body is plain ("0") or encrypted ("1"). The split is at the first CR LF CR LF: a header block has
// no empty line, while a body (plain or encrypted) may hold those four bytes.
class VLAccountEncFrame {
public:
    static QByteArray generateRequestBody(const QByteArray &plain, const QString &key);
    // Every byte of the UTF-8 but the unreserved characters percent-encoded.
    static QString urlEncode(const QString &text);
    // "data=" and the encoded frame of plain.
    static QByteArray queryBody(const QByteArray &plain, const QString &key);

    // Header lines split at CR LF, each at ":"; the first two pieces (trimmed) are name and value,
    // a later line replaces an earlier one, a line without a colon is skipped.
    static QMap<QString, QString> vlHeadersFromHeadersData(const QByteArray &headers);
    // The answer's text, cut before its first NUL; nothing when it has no separator, its "ENC" is
    // neither "0" nor "1", an encrypted body is not whole blocks, or the text is not UTF-8.
    static std::optional<QString> extractResponse(const QByteArray &answer, const QString &key);
};

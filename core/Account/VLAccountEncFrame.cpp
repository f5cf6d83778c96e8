/*
 * Packs text into an encrypted form field and unpacks the framed answer. Going out, queryBody()
 * has the frame built and then encodes it for a form; coming in, extractResponse() splits header
 * from body, lets the "ENC" header decide on decryption and checks the text. No state is kept
 * between calls, so both directions need just the same key text.
 */
#include "core/Account/VLAccountEncFrame.h"

#include "core/Library/AES/AES.h"

#include <QStringDecoder>
#include <QUrl>

namespace {

const QByteArray kSeparator = "\r\n\r\n";

} // namespace

QByteArray VLAccountEncFrame::generateRequestBody(const QByteArray &plain, const QString &key)
{
    return QByteArray("ENC:1") + kSeparator + AES::AESEncryptWithKey(plain, key);
}

QString VLAccountEncFrame::urlEncode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QByteArray VLAccountEncFrame::queryBody(const QByteArray &plain, const QString &key)
{
    // Base64 may hold "+", "/" and "=", which have meanings of their own in a form body; "+" is
    // sent as "%2B".
    return "data=" + urlEncode(QString::fromLatin1(generateRequestBody(plain, key).toBase64())).toUtf8();
}

QMap<QString, QString> VLAccountEncFrame::vlHeadersFromHeadersData(const QByteArray &headers)
{
    QMap<QString, QString> result;
    const QStringList lines = QString::fromUtf8(headers).split(QStringLiteral("\r\n"));
    for (const QString &line : lines) {
        const QStringList pieces = line.split(QLatin1Char(':'));
        if (pieces.size() < 2)
            continue;
        result.insert(pieces.at(0).trimmed(), pieces.at(1).trimmed());
    }
    return result;
}

std::optional<QString> VLAccountEncFrame::extractResponse(const QByteArray &answer, const QString &key)
{
    const qsizetype split = answer.indexOf(kSeparator);
    if (split < 0)
        return std::nullopt;
    const QString enc = vlHeadersFromHeadersData(answer.left(split)).value(QStringLiteral("ENC"));
    QByteArray body = answer.mid(split + kSeparator.size());
    if (enc == QLatin1String("1")) {
        // AES works on blocks of 16 bytes, so an encrypted body of, say, 20 bytes cannot be
        // complete.
        if (body.size() % 16)
            return std::nullopt;
        body = AES::AESDecryptWithKey(body, key);
    } else if (enc != QLatin1String("0")) {
        return std::nullopt;
    }
    // Takes off the zero filling: a 33-byte text decrypts to 48 bytes, and the cut removes the
    // last 15. Plain bodies are cut in the same way.
    if (const qsizetype nul = body.indexOf('\0'); nul >= 0)
        body.truncate(nul);
    // Stateless makes a multi-byte character broken off at the end count as an error instead of
    // being held for more input. Decoding happens on the conversion to QString, so hasError() has
    // to be asked after it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

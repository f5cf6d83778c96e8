#include "core/Utils/VLEncrypt.h"

#include "core/Utils/VLHexDigit.h"

#include <QCryptographicHash>

namespace VLEncrypt {

QString MD5HashString(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

QString HexEncode(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toHex().toUpper());
}

// Reading pairs blindly would read past the end of an odd-length text and turn a non-digit into
// U+0000; both are refused, so that a caller can tell a broken text from a decoded one.
QString HexDecode(const QString &text)
{
    if (text.size() % 2 != 0)
        return QString();
    QString result(text.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.size(); ++i) {
        const int high = VLHexDigitValue(text[2 * i].unicode());
        const int low = VLHexDigitValue(text[2 * i + 1].unicode());
        if (high < 0 || low < 0)
            return QString();
        result[i] = QChar(char16_t(high * 16 + low));
    }
    return result;
}

} // namespace VLEncrypt

/*
 * Forwards the language query and computes SHA-256 digests; a text is hashed as its UTF-8 bytes,
 * so both hash functions agree.
 */
#include "core/Utils/Utils.h"

#include "platform/VLLanguage.h"

#include <QCryptographicHash>

QString Utils::userPreferredLanguage()
{
    return VLLanguage::preferredLanguage();
}

QString Utils::SHA256EncodeFromString(const QString &text)
{
    return SHA256EncodeFromData(text.toUtf8());
}

QString Utils::SHA256EncodeFromData(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

/*
 * Both functions hand the shared ECB core a key cut or filled to 16 bytes and ask for padding,
 * differing only in direction.
 */
#include "core/Library/AES/AES256.h"

#include "core/Library/AES/AESBlockCipher.h"

namespace AES256 {

std::optional<QByteArray> AES256EncryptWithKey(const QByteArray &data, const QString &key)
{
    return AESBlockCipher::ecb(data, AESBlockCipher::keyFromText(key), true, true);
}

std::optional<QByteArray> AES256DecryptWithKey(const QByteArray &data, const QString &key)
{
    return AESBlockCipher::ecb(data, AESBlockCipher::keyFromText(key), false, true);
}

} // namespace AES256

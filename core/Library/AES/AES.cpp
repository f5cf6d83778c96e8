#include "core/Library/AES/AES.h"

#include "core/Library/AES/AESBlockCipher.h"

namespace {

QByteArray blockCipher(const QByteArray &data, const QString &key, bool encrypt)
{
    QByteArray blocks = data;
    const qsizetype rest = blocks.size() % AESBlockCipher::kBlockSize;
    if (rest != 0)
        blocks.append(AESBlockCipher::kBlockSize - rest, '\0');
    // Without padding on whole blocks the cipher cannot fail short of running out of memory.
    return AESBlockCipher::ecb(blocks, AESBlockCipher::keyFromText(key), encrypt, false)
        .value_or(QByteArray());
}

} // namespace

namespace AES {

QByteArray AESEncryptWithKey(const QByteArray &data, const QString &key)
{
    return blockCipher(data, key, true);
}

QByteArray AESDecryptWithKey(const QByteArray &data, const QString &key)
{
    return blockCipher(data, key, false);
}

} // namespace AES

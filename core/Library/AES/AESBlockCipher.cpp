/*
 * Makes a fixed-size key from a text and runs libcrypto's cipher over a whole buffer in one pass
 * of init, update and final, where a failing step gives std::nullopt.
 */
#include "core/Library/AES/AESBlockCipher.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace AESBlockCipher {

QByteArray keyFromText(const QString &keyText)
{
    // left() counts bytes, not characters, so a character of several bytes may be cut at the end.
    // A 5-byte text gets 11 zero bytes below.
    QByteArray key = keyText.toUtf8().left(kKeySize);
    key.append(kKeySize - key.size(), '\0');
    return key;
}

std::optional<QByteArray> ecb(const QByteArray &data, const QByteArray &key, bool encrypt, bool padding)
{
    // libcrypto takes the length as an int, and the limit leaves room for the extra output block
    // as well.
    if (key.size() != kKeySize || data.size() > INT_MAX - kBlockSize)
        return std::nullopt;
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(
        EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto *keyBytes = reinterpret_cast<const unsigned char *>(key.constData());
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, keyBytes, nullptr, encrypt ? 1 : 0) != 1)
        return std::nullopt;
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);

    // The output never exceeds the input plus one block.
    QByteArray out(data.size() + kBlockSize, Qt::Uninitialized);
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), outBytes, &written,
            reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()))
        != 1)
        return std::nullopt;
    int finalWritten = 0;
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + written, &finalWritten) != 1)
        return std::nullopt;
    out.truncate(written + finalWritten);
    return out;
}

} // namespace AESBlockCipher

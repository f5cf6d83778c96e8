#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The AES-128 ECB core shared by the two AES forms (libcrypto).
namespace AESBlockCipher {

constexpr int kKeySize = 16;
constexpr int kBlockSize = 16;

// The 16-byte key of a key text: the first 16 bytes of its UTF-8 form, filled up with zero bytes
// (a null or empty text gives 16 zero bytes).
QByteArray keyFromText(const QString &keyText);

// Runs AES-128 in ECB mode over the data. With padding, PKCS#7 is added on encryption and checked
// and removed on decryption; without it the data must be a whole number of blocks.
// std::nullopt when the cipher reports a failure (a bad padding on decryption, for example).
std::optional<QByteArray> ecb(const QByteArray &data, const QByteArray &key, bool encrypt, bool padding);

} // namespace AESBlockCipher

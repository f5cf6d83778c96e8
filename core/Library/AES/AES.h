#pragma once

#include <QByteArray>
#include <QString>

// AES-128 in ECB mode without padding: the form of the account service's encrypted frames.
// The key is the first 16 bytes of the key text's UTF-8 form, filled up with zero bytes when
// shorter; a null key text is 16 zero bytes. Neither operation fails: empty data gives empty data.
namespace AES {

// A last block shorter than 16 bytes is filled up with zero bytes, so the result is the input
// length rounded up to a multiple of 16.
QByteArray AESEncryptWithKey(const QByteArray &data, const QString &key);

// Decrypts every 16-byte block and removes nothing: the zero fill of the encrypted text stays
// (callers carrying text cut it at the first zero byte). Data whose length is not a multiple of 16
// has its last block filled up with zero bytes before decryption, as on encryption.
QByteArray AESDecryptWithKey(const QByteArray &data, const QString &key);

} // namespace AES

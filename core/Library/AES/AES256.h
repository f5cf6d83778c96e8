#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// AES with PKCS#7 padding, the form of the encrypted account cache. Despite the name both run
// AES-128 in ECB mode: the key is the first 16 bytes of the key text's UTF-8 form, filled up with
// zero bytes when shorter (a longer key text is cut to 16 bytes, whatever its length).
// ECB and the fixed key are what the stored data and the service expect; keep them to that data.
namespace AES256 {

// The encrypted data (always one block more than the whole blocks of the input), or std::nullopt
// when the cipher fails.
std::optional<QByteArray> AES256EncryptWithKey(const QByteArray &data, const QString &key);

// The plain data, or std::nullopt when the cipher fails: data that is not a whole number of
// blocks, empty data, or a padding that does not check out (a wrong key, most of the time).
std::optional<QByteArray> AES256DecryptWithKey(const QByteArray &data, const QString &key);

} // namespace AES256

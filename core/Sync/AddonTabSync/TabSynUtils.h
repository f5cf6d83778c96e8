#pragma once

#include "core/Sync/AddonTabSync/TabItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The tabs document and the block encoding of the add-on sync service. Class functions without
// state, any thread.
//
// The document is UTF-8 JSON: {"ver", "app" "vltab", "columns", "values"}, one row per tab holding
// the Base64 of the title and then the Base64 of the address (title first, whatever "columns"
// lists). A block goes up as AES-128-ECB with PKCS#7 padding, zlib, Base64, percent-encoded as the
// form value "data"; a block comes down as zlib of AES-128-ECB with a zero-filled last block, no
// Base64. ECB under a shared key text is what the service speaks; it protects nothing against
// anyone who holds the key.
class TabSynUtils {
public:
    // The largest tabs document taken from the service.
    static constexpr qint64 kMaximumDocumentLength = 16 * 1024 * 1024;

    static QByteArray generateOriDataWithVersion(const QList<TabItem> &tabs, int version);
    // The tabs of a document; nullopt when it is not a JSON object. Rows that are not two strings
    // are skipped.
    static std::optional<QList<TabItem>> fromJsonToTabItems(const QByteArray &document);

    // The form body ("data=...") of one upload block; nullopt when the cipher or zlib fails.
    static std::optional<QByteArray> encodeBlockData(const QByteArray &block, const QString &key);
    // The bytes of one downloaded block of blockLength bytes, the zero fill of its last cipher
    // block removed; nullopt when the stream is damaged or inflates to more than such a block can
    // (a service must not make the client hold more than it asked for).
    static std::optional<QByteArray> decodeBlockData(
        const QByteArray &answer, const QString &key, qint64 blockLength);

    // 32 lower-case hexadecimal digits.
    static QString md5(const QByteArray &data);
    // The device id with every "-" removed.
    static QString deviceUDID();
};

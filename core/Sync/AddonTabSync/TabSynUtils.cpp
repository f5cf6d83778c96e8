/*
 * Builds and reads the tabs document as JSON and converts single blocks between document bytes and
 * their transfer form. Going up, a block is encrypted, deflated and written as form text; coming
 * down, it is inflated under a size limit, decrypted and stripped of its fill. The two directions
 * are not mirror images, so decodeBlockData cannot read what encodeBlockData returns.
 */
#include "core/Sync/AddonTabSync/TabSynUtils.h"

#include "core/Library/AES/AES.h"
#include "core/Library/AES/AES256.h"
#include "core/Library/URLEncode/URLEncode.h"
#include "core/Library/ZLib/ZStream.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/Utils/AppUtils.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The largest window zlib has (2^15 bytes), so a stream deflated with any smaller window inflates
// too.
constexpr int kTabZlibWindowBits = 15;
constexpr qint64 kTabCipherBlock = 16;

QString tabBase64Text(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString tabFromBase64Text(const QString &text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QJsonObject tabColumn(const QString &name)
{
    return { { QStringLiteral("column_name"), name },
        { QStringLiteral("column_type"), QStringLiteral("binary") } };
}

} // namespace

QByteArray TabSynUtils::generateOriDataWithVersion(const QList<TabItem> &tabs, int version)
{
    QJsonArray values;
    for (const TabItem &tab : tabs)
        values.append(QJsonArray { tabBase64Text(tab.title), tabBase64Text(tab.url) });
    const QJsonObject document { { QStringLiteral("ver"), version },
        { QStringLiteral("app"), QStringLiteral("vltab") },
        { QStringLiteral("columns"),
            QJsonArray { tabColumn(QStringLiteral("url")), tabColumn(QStringLiteral("title")) } },
        { QStringLiteral("values"), values } };
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

// Neither "ver" nor "app" is checked, and an object without a "values" array gives an empty list,
// not nullopt.
std::optional<QList<TabItem>> TabSynUtils::fromJsonToTabItems(const QByteArray &document)
{
    const QJsonDocument json = QJsonDocument::fromJson(document);
    if (!json.isObject())
        return std::nullopt;
    QList<TabItem> tabs;
    for (const QJsonValue &row : json.object().value(QStringLiteral("values")).toArray()) {
        // A row that is not an array becomes an empty one here, so the size test below skips it.
        const QJsonArray cells = row.toArray();
        if (cells.size() < 2 || !cells.at(0).isString() || !cells.at(1).isString())
            continue;
        tabs.append({ tabFromBase64Text(cells.at(0).toString()), tabFromBase64Text(cells.at(1).toString()) });
    }
    return tabs;
}

std::optional<QByteArray> TabSynUtils::encodeBlockData(const QByteArray &block, const QString &key)
{
    const std::optional<QByteArray> encrypted = AES256::AES256EncryptWithKey(block, key);
    if (!encrypted)
        return std::nullopt;
    const QByteArray packed = SynUtils::compress(*encrypted);
    // Even empty input deflates to a header and checksum, so an empty result can only mean
    // failure.
    if (packed.isEmpty())
        return std::nullopt;
    // Base64 may hold "+", "/" and "="; unescaped, a "+" would be read as a space in form data.
    return "data=" + NSString_URLEncode::encodeForURL(QString::fromLatin1(packed.toBase64())).toLatin1();
}

std::optional<QByteArray> TabSynUtils::decodeBlockData(
    const QByteArray &answer, const QString &key, qint64 blockLength)
{
    // The block's bytes, filled up to whole cipher blocks (and one whole block more, should the
    // service pad a block that ends on a boundary).
    const qint64 cap = (blockLength / kTabCipherBlock + 1) * kTabCipherBlock;
    QByteArray encrypted;
    if (answer.isEmpty()
        || ZStream::zdecompress(answer, encrypted, kTabZlibWindowBits, std::size_t(cap)) != 0)
        return std::nullopt;
    QByteArray plain = AES::AESDecryptWithKey(encrypted, key);
    qsizetype length = plain.size();
    // Cutting every trailing zero byte loses no text, since JSON writes that character only as an
    // escape.
    while (length > 0 && plain.at(length - 1) == '\0')
        --length;
    plain.truncate(length);
    return plain;
}

QString TabSynUtils::md5(const QByteArray &data)
{
    return SynUtils::md5(data);
}

QString TabSynUtils::deviceUDID()
{
    return AppUtils::deviceId().remove(QLatin1Char('-'));
}

#include "core/Sync/Utils/SynUtils.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLResultSet.h"
#include "core/Library/ZLib/ZStream.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"
#include "platform/VLUserDefaults.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QXmlStreamReader>

#include <sqlcipher/sqlite3.h>

#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

Q_LOGGING_CATEGORY(lcSyncDocument, "vl.core.syncdocument")

namespace {

constexpr int kZlibWindowBits = 15;
const QString kFolderReserved[] = { QStringLiteral("i"), QStringLiteral("sc"), QStringLiteral("ct") };
const QString kBookmarkReserved[] = { QStringLiteral("i"), QStringLiteral("sc"), QStringLiteral("m"),
    QStringLiteral("ct"), QStringLiteral("at"), QStringLiteral("ut"), QStringLiteral("b") };

QString sql(const char *format, const QVariantList &names)
{
    return VLStringWithFormat(QString::fromLatin1(format), names);
}

[[noreturn]] void raise(const char *reason)
{
    throw VLException(QStringLiteral("SynUtilsError"), QString::fromLatin1(reason));
}

bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

// The value as an attribute: characters XML 1.0 forbids dropped (a document holding one could never
// be read back), then the five special characters escaped, "&" first.
void appendAttribute(QString &out, const QString &name, const QString &value)
{
    out += name;
    out += QLatin1String("=\"");
    const QList<uint> codePoints = value.toUcs4();
    for (uint c : codePoints) {
        if (!isXmlChar(c))
            continue;
        switch (c) {
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        case '\'':
            out += QLatin1String("&apos;");
            break;
        case '"':
            out += QLatin1String("&quot;");
            break;
        default:
            if (c > 0xFFFF) {
                out += QChar(QChar::highSurrogate(c));
                out += QChar(QChar::lowSurrogate(c));
            } else {
                out += QChar(char16_t(c));
            }
        }
    }
    out += QLatin1String("\" ");
}

// The kind's reserved values: the stored JSON's string members of the kind's names laid over the
// defaults. Other members are not the sync service's and are not written.
template <std::size_t N>
void appendReserved(QString &out, const QString (&names)[N], const QVariantMap &defaults, const QString &json)
{
    const QJsonObject stored = QJsonDocument::fromJson(json.toUtf8()).object();
    for (const QString &name : names) {
        const QJsonValue value = stored.value(name);
        appendAttribute(out, name, value.isString() ? value.toString() : defaults.value(name).toString());
    }
}

std::vector<qint64> childrenInListingOrder(VLDatabase *db, qint64 id)
{
    auto rows
        = db->executeQuery(sql("select %@ from %@ where %@ = ? order by (%@ is not null), %@, %@",
                               { VLBookmarkColumnID, VLBookmarkTable, VLBookmarkColumnParentID,
                                   VLBookmarkColumnPosition, VLBookmarkColumnPosition, VLBookmarkColumnID }),
            { id });
    if (!rows)
        raise("select error");
    std::vector<qint64> ids;
    while (rows->next())
        ids.push_back(rows->longLongIntForColumnIndex(0));
    if (db->hadError())
        raise("select error");
    return ids;
}

QString reservedJson(const QXmlStreamAttributes &attributes, const QVariantMap &defaults)
{
    QJsonObject object;
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
        const QString name = it.key();
        object.insert(
            name, attributes.hasAttribute(name) ? attributes.value(name).toString() : it.value().toString());
    }
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QVariant attributeOrNull(const QXmlStreamAttributes &attributes, const QString &name)
{
    return attributes.hasAttribute(name) ? QVariant(attributes.value(name).toString()) : QVariant();
}

// The user of each hooked connection, alive as long as the process: SQLite keeps only a pointer.
std::mutex hookUsersMutex;
std::unordered_map<sqlite3 *, std::unique_ptr<QString>> hookUsers; // guarded by hookUsersMutex

void bookmarkRowChanged(void *user, int, const char *, const char *table, sqlite3_int64)
{
    if (std::strcmp(table, "bookmarks") == 0)
        SynUtils::setBMModifiedForUser(*static_cast<const QString *>(user));
}

QString modifiedKey(const QString &userId)
{
    return QStringLiteral("bookmark_modified_") + userId;
}

} // namespace

QVariantMap SynUtils::folderReservedDefaults()
{
    return { { QStringLiteral("i"), QStringLiteral("0") }, { QStringLiteral("sc"), QStringLiteral("0") },
        { QStringLiteral("ct"), QStringLiteral("0") } };
}

QVariantMap SynUtils::bookmarkReservedDefaults()
{
    QVariantMap defaults { { QStringLiteral("b"), QString(QLatin1String("")) } };
    for (const char *name : { "i", "sc", "m", "ct", "at", "ut" })
        defaults.insert(QString::fromLatin1(name), QStringLiteral("0"));
    return defaults;
}

QByteArray SynUtils::fromDBtoXML(VLDatabase *db)
{
    const QVariantMap folderDefaults = folderReservedDefaults();
    const QVariantMap bookmarkDefaults = bookmarkReservedDefaults();
    const QString selectRow = sql("select %@, %@, %@, %@, %@ from %@ where %@ = ?",
        { VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnType, VLBookmarkColumnVisits,
            VLBookmarkColumnReserved, VLBookmarkTable, VLBookmarkColumnID });

    QString out
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n");
    struct Entry {
        bool firstVisit;
        qint64 id;
    };
    std::vector<Entry> stack { { true, 0 } };
    std::unordered_set<qint64> visited { 0 };
    while (!stack.empty()) {
        Entry &top = stack.back();
        if (!top.firstVisit) {
            out += top.id == 0 ? QLatin1String("</favorites>") : QLatin1String("</f>");
            stack.pop_back();
            continue;
        }
        top.firstVisit = false;
        const qint64 id = top.id;
        if (id == 0) {
            out += QLatin1String("<favorites>\n");
        } else {
            auto row = db->executeQuery(selectRow, { id });
            if (!row || !row->next())
                raise("select error");
            const QString title = row->stringForColumnIndex(0);
            const QString reserved = row->stringForColumnIndex(4);
            if (row->intForColumnIndex(2) != 1) {
                out += QLatin1String("<e ");
                appendAttribute(out, QStringLiteral("t"), title);
                appendAttribute(out, QStringLiteral("u"), row->stringForColumnIndex(1));
                appendAttribute(out, QStringLiteral("v"), QString::number(row->longLongIntForColumnIndex(3)));
                appendReserved(out, kBookmarkReserved, bookmarkDefaults, reserved);
                out += QLatin1String(" />");
                stack.pop_back();
                continue;
            }
            out += QLatin1String("<f ");
            appendAttribute(out, QStringLiteral("t"), title);
            appendReserved(out, kFolderReserved, folderDefaults, reserved);
            out += QLatin1String(" >");
        }
        const std::vector<qint64> children = childrenInListingOrder(db, id);
        // Pushed last to first, so the first child is written first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (visited.insert(*it).second)
                stack.push_back({ true, *it });
        }
    }
    out += QLatin1String("</v2fav>");
    return out.toUtf8();
}

void SynUtils::parseXMLDataToDB(const QByteArray &data, VLDatabase *db)
{
    const QVariantMap folderDefaults = folderReservedDefaults();
    const QVariantMap bookmarkDefaults = bookmarkReservedDefaults();
    const QString insert = sql("insert into %@ (%@, %@, %@, %@, %@, %@, %@) values (?, ?, ?, ?, ?, ?, ?)",
        { VLBookmarkTable, VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnTitle,
            VLBookmarkColumnUrl, VLBookmarkColumnVisits, VLBookmarkColumnType, VLBookmarkColumnReserved });

    QXmlStreamReader reader(data);
    qint64 currentID = 0;
    std::vector<qint64> openFolders { 0 };
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // The document never has one; declared entities are not expanded from it.
            qCWarning(lcSyncDocument, "document with a type declaration refused");
            raise("xml parse error");
        case QXmlStreamReader::EntityReference:
            raise("xml parse error");
        case QXmlStreamReader::StartElement: {
            const bool folder = reader.name() == QLatin1String("f");
            if (!folder && reader.name() != QLatin1String("e"))
                break;
            const QXmlStreamAttributes attributes = reader.attributes();
            const qint64 id = ++currentID;
            const QVariantList values { id, openFolders.back(),
                attributeOrNull(attributes, QStringLiteral("t")),
                folder ? QVariant() : attributeOrNull(attributes, QStringLiteral("u")),
                folder ? QVariant() : QVariant(attributes.value(QLatin1String("v")).toLongLong()),
                folder ? 1 : 0, reservedJson(attributes, folder ? folderDefaults : bookmarkDefaults) };
            // A row that cannot be inserted is skipped; the rest of the document still counts.
            if (!db->executeUpdate(insert, values))
                qCWarning(lcSyncDocument, "row %lld skipped: %s", id, qUtf8Printable(db->lastErrorMessage()));
            if (folder)
                openFolders.push_back(id);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (reader.name() == QLatin1String("f") && openFolders.size() > 1)
                openFolders.pop_back();
            break;
        default:
            break;
        }
    }
    if (reader.hasError()) {
        qCWarning(lcSyncDocument, "document not read: %s at line %lld", qUtf8Printable(reader.errorString()),
            reader.lineNumber());
        raise("xml parse error");
    }
}

QString SynUtils::md5(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

QByteArray SynUtils::compress(const QByteArray &data)
{
    QByteArray packed;
    if (data.isEmpty() || ZStream::zcompress(data, packed, kZlibWindowBits) != 0)
        return QByteArray();
    return packed;
}

std::optional<QByteArray> SynUtils::decompress(const QByteArray &data)
{
    QByteArray unpacked;
    if (ZStream::zdecompress(data, unpacked, kZlibWindowBits, kMaximumDocumentLength) != 0) {
        qCWarning(lcSyncDocument, "packed document damaged, cut off or too large");
        return std::nullopt;
    }
    return unpacked;
}

void SynUtils::setBMModifiedForUser(const QString &userId)
{
    if (userId.isEmpty())
        return;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (defaults.boolForKey(modifiedKey(userId)))
        return;
    defaults.setObjectForKey(true, modifiedKey(userId));
    defaults.synchronize();
}

bool SynUtils::isBMModifiedForUser(const QString &userId)
{
    return !userId.isEmpty() && VLUserDefaults::standardUserDefaults().boolForKey(modifiedKey(userId));
}

void SynUtils::clearBMModifiedForUser(const QString &userId)
{
    if (userId.isEmpty())
        return;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(modifiedKey(userId)))
        return;
    defaults.setObjectForKey(false, modifiedKey(userId));
    defaults.synchronize();
}

void SynUtils::installModifiedHookForUser(VLDatabase *db, const QString &userId)
{
    sqlite3 *handle = db ? db->sqliteHandle() : nullptr;
    if (!handle || userId.isEmpty())
        return;
    std::lock_guard<std::mutex> lock(hookUsersMutex);
    auto user = std::make_unique<QString>(userId);
    sqlite3_update_hook(handle, bookmarkRowChanged, user.get());
    // The connection may be the reused address of a closed one: its entry is replaced, and
    // the previous user text goes only after SQLite holds the new pointer.
    hookUsers[handle] = std::move(user);
}

std::optional<SynUtils::Upload> SynUtils::prepareUpload(const std::shared_ptr<VLDatabaseQueue> &queue)
{
    QByteArray document;
    bool written = false;
    const bool ran = queue && queue->inDatabase([&](VLDatabase *db) {
        try {
            document = fromDBtoXML(db);
            written = true;
        } catch (const VLException &error) {
            qCWarning(lcSyncDocument, "document not written: %s", qUtf8Printable(error.reason()));
        }
    });
    if (!ran || !written)
        return std::nullopt;
    Upload upload;
    upload.packed = compress(document);
    upload.md5 = md5(document);
    upload.length = document.size();
    upload.packedLength = upload.packed.size();
    return upload;
}

bool SynUtils::applyDownload(
    const std::shared_ptr<VLDatabaseQueue> &queue, const QByteArray &packed, const QString &digest)
{
    const std::optional<QByteArray> document = decompress(packed);
    if (!document || !queue)
        return false;
    if (md5(*document).compare(digest, Qt::CaseInsensitive) != 0) {
        qCWarning(lcSyncDocument, "downloaded document does not match its digest");
        return false;
    }
    try {
        return queue->inTransaction([&](VLDatabase *db, bool *rollback) {
            if (!BookmarkDBUtils::clearAll(db))
                *rollback = true;
            else
                parseXMLDataToDB(*document, db);
        });
    } catch (const VLException &error) {
        qCWarning(lcSyncDocument, "downloaded document not applied: %s", qUtf8Printable(error.reason()));
        return false;
    }
}

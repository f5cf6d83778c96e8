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

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

Q_LOGGING_CATEGORY(lcSyncDocument, "vl.core.syncdocument")

namespace {

constexpr int kZlibWindowBits = 15;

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
// be read back), a lone surrogate written as U+FFFD, then the five special characters escaped.
void appendAttribute(QString &out, QLatin1String name, const QString &value)
{
    out += name;
    out += QLatin1String("=\"");
    const qsizetype length = value.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < length && value.at(i + 1).isLowSurrogate()) {
            out += c;
            out += value.at(++i);
            continue;
        }
        if (c.isSurrogate()) {
            out += QChar(QChar::ReplacementCharacter);
            continue;
        }
        switch (c.unicode()) {
        case u'&':
            out += QLatin1String("&amp;");
            break;
        case u'<':
            out += QLatin1String("&lt;");
            break;
        case u'>':
            out += QLatin1String("&gt;");
            break;
        case u'\'':
            out += QLatin1String("&apos;");
            break;
        case u'"':
            out += QLatin1String("&quot;");
            break;
        default:
            if (isXmlChar(c.unicode()))
                out += c;
        }
    }
    out += QLatin1String("\" ");
}

// The kind's reserved values: the stored JSON's string members of the kind's names laid over the
// defaults. Other members are not the sync service's and are not written.
// The kind's reserved values: the stored JSON's string members of the kind's names laid over the
// defaults. Other members are not the sync service's and are not written.
struct ReservedName {
    QLatin1String name;
    QLatin1String fallback;
};
const ReservedName kFolderReserved[] = { { QLatin1String("i"), QLatin1String("0") },
    { QLatin1String("sc"), QLatin1String("0") }, { QLatin1String("ct"), QLatin1String("0") } };
const ReservedName kBookmarkReserved[] = { { QLatin1String("i"), QLatin1String("0") },
    { QLatin1String("sc"), QLatin1String("0") }, { QLatin1String("m"), QLatin1String("0") },
    { QLatin1String("ct"), QLatin1String("0") }, { QLatin1String("at"), QLatin1String("0") },
    { QLatin1String("ut"), QLatin1String("0") }, { QLatin1String("b"), QLatin1String("") } };

template <std::size_t N>
void appendReserved(QString &out, const ReservedName (&names)[N], const QString &json)
{
    const QJsonObject stored
        = json.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(json.toUtf8()).object();
    for (const ReservedName &reserved : names) {
        const QJsonValue value = stored.value(reserved.name);
        appendAttribute(out, reserved.name, value.isString() ? value.toString() : QString(reserved.fallback));
    }
}

// One row of the table as the writer needs it.
struct Row {
    qint64 id = 0;
    bool isFolder = false;
    bool hasPosition = false;
    qint64 position = 0;
    QString title;
    QString url;
    qint64 visits = 0;
    QString reserved;
};

// Every row, read at once, and each folder's children in listing order: no position first, then
// by position, then by row id.
struct Tree {
    std::vector<Row> rows;
    std::unordered_map<qint64, std::vector<std::size_t>> children; // parent id -> indexes in rows
};

Tree readTree(VLDatabase *db)
{
    auto set = db->executeQuery(sql("select %@, %@, %@, %@, %@, %@, %@, %@ from %@",
        { VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnType, VLBookmarkColumnPosition,
            VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnVisits, VLBookmarkColumnReserved,
            VLBookmarkTable }));
    if (!set)
        raise("select error");
    Tree tree;
    while (set->next()) {
        Row row;
        row.id = set->longLongIntForColumnIndex(0);
        row.isFolder = set->intForColumnIndex(2) == 1;
        row.hasPosition = !set->columnIndexIsNull(3);
        row.position = set->longLongIntForColumnIndex(3);
        row.title = set->stringForColumnIndex(4);
        row.url = set->stringForColumnIndex(5);
        row.visits = set->longLongIntForColumnIndex(6);
        row.reserved = set->stringForColumnIndex(7);
        tree.children[set->longLongIntForColumnIndex(1)].push_back(tree.rows.size());
        tree.rows.push_back(std::move(row));
    }
    if (db->hadError())
        raise("select error");
    for (auto &[parent, indexes] : tree.children) {
        std::sort(indexes.begin(), indexes.end(), [&rows = tree.rows](std::size_t a, std::size_t b) {
            const Row &x = rows[a];
            const Row &y = rows[b];
            if (x.hasPosition != y.hasPosition)
                return !x.hasPosition;
            if (x.hasPosition && x.position != y.position)
                return x.position < y.position;
            return x.id < y.id;
        });
    }
    return tree;
}

// One insert statement prepared once and run for every row of a document. A statement that could
// not be prepared inserts nothing and says why.
class RowInserter {
public:
    RowInserter(sqlite3 *db, const QString &statement)
        : m_db(db)
    {
        const QByteArray utf8 = statement.toUtf8();
        if (!db
            || sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~RowInserter() { sqlite3_finalize(m_statement); }
    RowInserter(const RowInserter &) = delete;
    RowInserter &operator=(const RowInserter &) = delete;

    // Binds the values in order (null, integer or text) and runs the statement.
    bool insert(const QVariantList &values)
    {
        if (!m_statement)
            return false;
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        for (int i = 0; i < values.size(); ++i) {
            const QVariant &value = values.at(i);
            const int column = i + 1;
            if (value.isNull()) {
                sqlite3_bind_null(m_statement, column);
            } else if (value.typeId() == QMetaType::QString) {
                const QByteArray text = value.toString().toUtf8();
                sqlite3_bind_text(m_statement, column, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(m_statement, column, value.toLongLong());
            }
        }
        return sqlite3_step(m_statement) == SQLITE_DONE;
    }
    QString lastErrorMessage() const
    {
        return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no connection");
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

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

// Every change of the flag, and the count of bookmark changes, under one lock: a sync run clears
// the flag only if no change came after the document it transferred, and that check must not
// pass a change made between the test and the clear.
std::mutex modifiedMutex;
quint64 modificationCount = 0; // guarded by modifiedMutex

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
    const Tree tree = readTree(db);
    QString out
        = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n");
    out.reserve(qsizetype(tree.rows.size()) * 160);
    constexpr std::size_t kRoot = std::numeric_limits<std::size_t>::max();
    struct Entry {
        bool firstVisit;
        std::size_t index; // in tree.rows; kRoot for the root folder
    };
    std::vector<Entry> stack { { true, kRoot } };
    std::unordered_set<qint64> visited { 0 };
    const std::vector<std::size_t> none;
    while (!stack.empty()) {
        Entry &top = stack.back();
        if (!top.firstVisit) {
            out += top.index == kRoot ? QLatin1String("</favorites>") : QLatin1String("</f>");
            stack.pop_back();
            continue;
        }
        top.firstVisit = false;
        qint64 id = 0;
        if (top.index == kRoot) {
            out += QLatin1String("<favorites>\n");
        } else {
            const Row &row = tree.rows[top.index];
            id = row.id;
            if (!row.isFolder) {
                out += QLatin1String("<e ");
                appendAttribute(out, QLatin1String("t"), row.title);
                appendAttribute(out, QLatin1String("u"), row.url);
                appendAttribute(out, QLatin1String("v"), QString::number(row.visits));
                appendReserved(out, kBookmarkReserved, row.reserved);
                out += QLatin1String(" />");
                stack.pop_back();
                continue;
            }
            out += QLatin1String("<f ");
            appendAttribute(out, QLatin1String("t"), row.title);
            appendReserved(out, kFolderReserved, row.reserved);
            out += QLatin1String(" >");
        }
        const auto found = tree.children.find(id);
        const std::vector<std::size_t> &children = found == tree.children.end() ? none : found->second;
        // Pushed last to first, so the first child is written first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (visited.insert(tree.rows[*it].id).second)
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

    RowInserter inserter(db->sqliteHandle(), insert);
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
            if (!inserter.insert(values))
                qCWarning(
                    lcSyncDocument, "row %lld skipped: %s", id, qUtf8Printable(inserter.lastErrorMessage()));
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
    std::lock_guard<std::mutex> lock(modifiedMutex);
    ++modificationCount;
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
    std::lock_guard<std::mutex> lock(modifiedMutex);
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (!defaults.boolForKey(modifiedKey(userId)))
        return;
    defaults.setObjectForKey(false, modifiedKey(userId));
    defaults.synchronize();
}

quint64 SynUtils::modificationGeneration()
{
    std::lock_guard<std::mutex> lock(modifiedMutex);
    return modificationCount;
}

bool SynUtils::clearBMModifiedForUserUnlessChangedSince(const QString &userId, quint64 generation)
{
    if (userId.isEmpty())
        return false;
    std::lock_guard<std::mutex> lock(modifiedMutex);
    if (modificationCount != generation)
        return false;
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    if (defaults.boolForKey(modifiedKey(userId))) {
        defaults.setObjectForKey(false, modifiedKey(userId));
        defaults.synchronize();
    }
    return true;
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
    quint64 generation = 0;
    bool written = false;
    const bool ran = queue && queue->inDatabase([&](VLDatabase *db) {
        try {
            document = fromDBtoXML(db);
            generation = modificationGeneration();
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
    upload.generation = generation;
    return upload;
}

bool SynUtils::applyDownload(const std::shared_ptr<VLDatabaseQueue> &queue, const QByteArray &packed,
    const QString &digest, quint64 *generationAfter)
{
    const std::optional<QByteArray> document = decompress(packed);
    if (!document || !queue)
        return false;
    if (md5(*document).compare(digest, Qt::CaseInsensitive) != 0) {
        qCWarning(lcSyncDocument, "downloaded document does not match its digest");
        return false;
    }
    return replaceTableWithDocument(queue, *document, generationAfter);
}

bool SynUtils::replaceTableWithDocument(
    const std::shared_ptr<VLDatabaseQueue> &queue, const QByteArray &document, quint64 *generationAfter)
{
    if (!queue)
        return false;
    try {
        return queue->inTransaction([&](VLDatabase *db, bool *rollback) {
            if (!BookmarkDBUtils::clearAll(db)) {
                *rollback = true;
                return;
            }
            parseXMLDataToDB(document, db);
            // The rewrite itself counted as changes; what comes after it is the user's.
            if (generationAfter)
                *generationAfter = modificationGeneration();
        });
    } catch (const VLException &error) {
        qCWarning(lcSyncDocument, "downloaded document not applied: %s", qUtf8Printable(error.reason()));
        return false;
    }
}

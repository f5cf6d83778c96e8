#include "core/Sync/Utils/SynUtils.h"

#include "core/Bookmark/BookmarkDBUtils.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Library/Database/VLDatabaseRowObserver.h"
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
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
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

constexpr bool isXmlChar(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD)
        || (c >= 0x10000 && c <= 0x10FFFF);
}

constexpr bool isSpecialXmlChar(char32_t c)
{
    return c == '&' || c == '<' || c == '>' || c == '\'' || c == '"';
}

// What the writer does with each ASCII byte of a value: copies it, escapes it or drops it.
enum class AsciiAction : unsigned char { Copy, Escape, Drop };

constexpr std::array<AsciiAction, 128> kAsciiActions = [] {
    std::array<AsciiAction, 128> actions {};
    for (char32_t c = 0; c < 128; ++c)
        actions[c] = isSpecialXmlChar(c) ? AsciiAction::Escape
            : isXmlChar(c)               ? AsciiAction::Copy
                                         : AsciiAction::Drop;
    return actions;
}();

// The length of the well-formed UTF-8 sequence that starts at p (a byte of 0x80 or more, before
// end), with its code point; 0 when the bytes there are not one: a stray continuation byte, a cut
// sequence, an overlong form, an encoded surrogate or a value above U+10FFFF.
std::size_t utf8Sequence(const unsigned char *p, const unsigned char *end, char32_t *codePoint)
{
    const auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    const unsigned char lead = p[0];
    const std::ptrdiff_t available = end - p;
    if (lead >= 0xC2 && lead <= 0xDF) {
        if (available < 2 || !continuation(p[1]))
            return 0;
        *codePoint = char32_t(lead & 0x1F) << 6 | char32_t(p[1] & 0x3F);
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (available < 3 || !continuation(p[1]) || !continuation(p[2]) || (lead == 0xE0 && p[1] < 0xA0)
            || (lead == 0xED && p[1] > 0x9F))
            return 0;
        *codePoint = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | char32_t(p[2] & 0x3F);
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (available < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])
            || (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
            return 0;
        *codePoint = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
            | char32_t(p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// The document as UTF-8, written straight into the byte array that is returned; it grows only
// when the first estimate was short.
class DocumentWriter {
public:
    explicit DocumentWriter(std::size_t estimate)
    {
        m_out.resize(qsizetype(std::max<std::size_t>(estimate, 256)));
        m_at = m_out.data();
        m_end = m_at + m_out.size();
    }

    void raw(std::string_view text)
    {
        reserve(text.size());
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }

    void number(qint64 value)
    {
        reserve(24);
        m_at = std::to_chars(m_at, m_end, value).ptr;
    }

    // name="value" and a space, for a value that needs no escaping.
    void plainAttribute(std::string_view name, std::string_view value)
    {
        openAttribute(name);
        raw(value);
        raw("\" ");
    }

    // name="value" and a space, for text as the table keeps it: UTF-8, or bytes that read as Qt
    // reads them (a byte order mark in front dropped, each bad byte U+FFFD).
    void storedTextAttribute(std::string_view name, std::string_view text)
    {
        openAttribute(name);
        if (startsWithByteOrderMark(text) || !escapedUtf8(text))
            escaped(QString::fromUtf8(text.data(), qsizetype(text.size())));
        raw("\" ");
    }

    void stringAttribute(std::string_view name, const QString &value)
    {
        openAttribute(name);
        escaped(value);
        raw("\" ");
    }

    QByteArray take()
    {
        m_out.truncate(qsizetype(m_at - m_out.data()));
        return std::move(m_out);
    }

private:
    static bool startsWithByteOrderMark(std::string_view text)
    {
        return text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    }

    void openAttribute(std::string_view name)
    {
        raw(name);
        raw("=\"");
    }

    void reserve(std::size_t size)
    {
        if (std::size_t(m_end - m_at) >= size)
            return;
        const qsizetype used = qsizetype(m_at - m_out.data());
        m_out.resize(std::max(m_out.size() * 2, used + qsizetype(size)));
        m_at = m_out.data() + used;
        m_end = m_out.data() + m_out.size();
    }

    // One of the five special characters, as its entity; room already reserved.
    void entity(char32_t c)
    {
        const std::string_view text = c == '&' ? "&amp;"
            : c == '<'                         ? "&lt;"
            : c == '>'                         ? "&gt;"
            : c == '\''                        ? "&apos;"
                                               : "&quot;";
        std::memcpy(m_at, text.data(), text.size());
        m_at += text.size();
    }

    // The value with the special characters escaped and the characters XML 1.0 forbids dropped (a
    // document holding one could never be read back). False, with nothing written, when the bytes
    // are not UTF-8.
    bool escapedUtf8(std::string_view text)
    {
        reserve(6 * text.size()); // an entity is at most six bytes
        char *const start = m_at;
        const auto *p = reinterpret_cast<const unsigned char *>(text.data());
        const auto *const end = p + text.size();
        while (p < end) {
            const auto *run = p;
            while (p < end && *p < 0x80 && kAsciiActions[*p] == AsciiAction::Copy)
                ++p;
            std::memcpy(m_at, run, std::size_t(p - run));
            m_at += p - run;
            if (p == end)
                break;
            if (*p < 0x80) {
                if (kAsciiActions[*p] == AsciiAction::Escape)
                    entity(*p);
                ++p;
                continue;
            }
            char32_t codePoint = 0;
            const std::size_t length = utf8Sequence(p, end, &codePoint);
            if (length == 0) {
                m_at = start;
                return false;
            }
            if (isXmlChar(codePoint)) {
                std::memcpy(m_at, p, length);
                m_at += length;
            }
            p += length;
        }
        return true;
    }

    // The same for UTF-16 text, in which a lone surrogate is written as U+FFFD.
    void escaped(const QString &value)
    {
        const qsizetype length = value.size();
        reserve(6 * std::size_t(length));
        for (qsizetype i = 0; i < length; ++i) {
            const QChar c = value.at(i);
            if (c.isHighSurrogate() && i + 1 < length && value.at(i + 1).isLowSurrogate())
                utf8(QChar::surrogateToUcs4(c, value.at(++i)));
            else if (c.isSurrogate())
                utf8(QChar::ReplacementCharacter);
            else if (isSpecialXmlChar(c.unicode()))
                entity(c.unicode());
            else if (isXmlChar(c.unicode()))
                utf8(c.unicode());
        }
    }

    // One character's UTF-8 bytes; room already reserved.
    void utf8(char32_t c)
    {
        if (c < 0x80) {
            *m_at++ = char(c);
        } else if (c < 0x800) {
            *m_at++ = char(0xC0 | (c >> 6));
            *m_at++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *m_at++ = char(0xE0 | (c >> 12));
            *m_at++ = char(0x80 | ((c >> 6) & 0x3F));
            *m_at++ = char(0x80 | (c & 0x3F));
        } else {
            *m_at++ = char(0xF0 | (c >> 18));
            *m_at++ = char(0x80 | ((c >> 12) & 0x3F));
            *m_at++ = char(0x80 | ((c >> 6) & 0x3F));
            *m_at++ = char(0x80 | (c & 0x3F));
        }
    }

    QByteArray m_out;
    char *m_at = nullptr;
    char *m_end = nullptr;
};

// The kind's reserved values: the stored JSON's string members of the kind's names laid over the
// defaults. Other members are not the sync service's and are not written.
struct ReservedName {
    std::string_view name;
    std::string_view fallback;
};
constexpr ReservedName kFolderReserved[] = { { "i", "0" }, { "sc", "0" }, { "ct", "0" } };
constexpr ReservedName kBookmarkReserved[]
    = { { "i", "0" }, { "sc", "0" }, { "m", "0" }, { "ct", "0" }, { "at", "0" }, { "ut", "0" }, { "b", "" } };

// Every name of the kind with its default, as most rows have them.
template <std::size_t N> std::string reservedDefaults(const ReservedName (&names)[N])
{
    std::string text;
    for (const ReservedName &reserved : names)
        text.append(reserved.name).append("=\"").append(reserved.fallback).append("\" ");
    return text;
}
const std::string kFolderDefaults = reservedDefaults(kFolderReserved);
const std::string kBookmarkDefaults = reservedDefaults(kBookmarkReserved);

// A JSON string without escapes or control characters, UTF-8, at p; moves p past it.
bool readPlainJsonString(const unsigned char *&p, const unsigned char *end, std::string_view *text)
{
    if (p == end || *p != '"')
        return false;
    const unsigned char *const start = ++p;
    while (p < end) {
        const unsigned char c = *p;
        if (c == '"') {
            *text = std::string_view(reinterpret_cast<const char *>(start), std::size_t(p - start));
            ++p;
            return true;
        }
        if (c == '\\' || c < 0x20)
            return false;
        if (c < 0x80) {
            ++p;
            continue;
        }
        char32_t codePoint = 0;
        const std::size_t length = utf8Sequence(p, end, &codePoint);
        if (length == 0)
            return false;
        p += length;
    }
    return false;
}

// The kind's string members of a JSON object in the shape this program stores it: {"name":"value",
// ...} without white space or escapes, each name at most once. False for any other text, which the
// full parser then reads.
template <std::size_t N>
bool readPlainJsonObject(std::string_view json, const ReservedName (&names)[N],
    std::array<std::optional<std::string_view>, N> &values)
{
    const auto *p = reinterpret_cast<const unsigned char *>(json.data());
    const auto *const end = p + json.size();
    if (p == end || *p++ != '{')
        return false;
    if (p != end && *p == '}')
        return ++p == end;
    for (;;) {
        std::string_view name, value;
        if (!readPlainJsonString(p, end, &name) || p == end || *p++ != ':'
            || !readPlainJsonString(p, end, &value) || p == end)
            return false;
        for (std::size_t i = 0; i < N; ++i) {
            if (names[i].name == name) {
                if (values[i])
                    return false;
                values[i] = value;
            }
        }
        const unsigned char next = *p++;
        if (next == '}')
            return p == end;
        if (next != ',')
            return false;
    }
}

template <std::size_t N>
void writeReserved(
    DocumentWriter &out, const ReservedName (&names)[N], std::string_view defaults, std::string_view json)
{
    if (json.empty()) {
        out.raw(defaults);
        return;
    }
    std::array<std::optional<std::string_view>, N> plain {};
    if (readPlainJsonObject(json, names, plain)) {
        // A member's text reads as Qt's JSON reader gives it: as stored text does.
        for (std::size_t i = 0; i < N; ++i) {
            if (plain[i])
                out.storedTextAttribute(names[i].name, *plain[i]);
            else
                out.plainAttribute(names[i].name, names[i].fallback);
        }
        return;
    }
    const QString text = QString::fromUtf8(json.data(), qsizetype(json.size()));
    const QJsonObject stored
        = text.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(text.toUtf8()).object();
    for (const ReservedName &reserved : names) {
        const QJsonValue value
            = stored.value(QLatin1String(reserved.name.data(), qsizetype(reserved.name.size())));
        if (value.isString())
            out.stringAttribute(reserved.name, value.toString());
        else
            out.plainAttribute(reserved.name, reserved.fallback);
    }
}

// Where one text of a row is in Tree::text; empty for NULL.
struct TextSpan {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// One row of the table as the writer needs it.
struct Row {
    qint64 id = 0;
    qint64 parent = 0;
    qint64 position = 0;
    qint64 visits = 0;
    bool isFolder = false;
    bool hasPosition = false;
    TextSpan title;
    TextSpan url;
    TextSpan reserved;
    std::size_t slot = 0; // the first row of the same id: a row is written once per id
};

// Every row, read at once in row id order, their texts in one buffer, and every row's index again
// grouped by parent, each folder's children in listing order: no position first, then by
// position, then by row id.
struct Tree {
    std::string text;
    std::vector<Row> rows;
    std::vector<std::size_t> listing;
    std::size_t rootSlot = 0; // the slot of the rows with the root's id 0; rows.size() for none

    std::string_view textOf(TextSpan span) const
    {
        return std::string_view(text).substr(span.offset, span.size);
    }

    // The children of the row with this id, as a range of listing.
    std::pair<std::vector<std::size_t>::const_iterator, std::vector<std::size_t>::const_iterator> childrenOf(
        qint64 id) const
    {
        const auto first = std::partition_point(
            listing.begin(), listing.end(), [&](std::size_t index) { return rows[index].parent < id; });
        const auto last = std::partition_point(
            first, listing.end(), [&](std::size_t index) { return rows[index].parent == id; });
        return { first, last };
    }
};

// A statement prepared on the connection itself: the whole table is read without a QString or a
// QVariant per value.
class TableReader {
public:
    TableReader(VLDatabase *db, const QString &statement)
    {
        const QByteArray utf8 = statement.toUtf8();
        sqlite3 *handle = db->sqliteHandle();
        if (!handle
            || sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &m_statement, nullptr)
                != SQLITE_OK
            || !m_statement)
            raise("select error");
    }
    ~TableReader() { sqlite3_finalize(m_statement); }
    TableReader(const TableReader &) = delete;
    TableReader &operator=(const TableReader &) = delete;

    sqlite3_stmt *statement() const { return m_statement; }

private:
    sqlite3_stmt *m_statement = nullptr;
};

// NULL reads as an empty text, as it is written.
TextSpan appendColumnText(std::string &text, sqlite3_stmt *statement, int column)
{
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    if (!bytes)
        return {};
    const int size = sqlite3_column_bytes(statement, column);
    if (size <= 0)
        return {};
    const TextSpan span { text.size(), std::size_t(size) };
    text.append(bytes, std::size_t(size));
    return span;
}

// Gives rows of one id one slot. The table's ids are unique and come in order, but the writer does
// not count on either.
void assignSlots(Tree &tree)
{
    std::vector<Row> &rows = tree.rows;
    const auto byId = [&rows](std::size_t a, std::size_t b) { return rows[a].id < rows[b].id; };
    std::vector<std::size_t> order;
    const bool ascending
        = std::is_sorted(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.id < b.id; });
    if (!ascending) {
        order.resize(rows.size());
        std::iota(order.begin(), order.end(), std::size_t(0));
        std::stable_sort(order.begin(), order.end(), byId);
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t index = ascending ? k : order[k];
        const std::size_t previous = k == 0 ? rows.size() : ascending ? k - 1 : order[k - 1];
        rows[index].slot
            = previous != rows.size() && rows[previous].id == rows[index].id ? rows[previous].slot : index;
    }
    tree.rootSlot = rows.size();
    for (const Row &row : rows) {
        if (row.id == 0) {
            tree.rootSlot = row.slot;
            break;
        }
    }
}

Tree readTree(VLDatabase *db)
{
    const TableReader reader(db,
        sql("select %@, %@, %@, %@, %@, %@, %@, %@ from %@ order by %@",
            { VLBookmarkColumnID, VLBookmarkColumnParentID, VLBookmarkColumnType, VLBookmarkColumnPosition,
                VLBookmarkColumnTitle, VLBookmarkColumnUrl, VLBookmarkColumnVisits, VLBookmarkColumnReserved,
                VLBookmarkTable, VLBookmarkColumnID }));
    sqlite3_stmt *const statement = reader.statement();
    Tree tree;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        row.id = sqlite3_column_int64(statement, 0);
        row.parent = sqlite3_column_int64(statement, 1);
        row.isFolder = sqlite3_column_int(statement, 2) == 1;
        row.hasPosition = sqlite3_column_type(statement, 3) != SQLITE_NULL;
        row.position = sqlite3_column_int64(statement, 3);
        row.title = appendColumnText(tree.text, statement, 4);
        row.url = appendColumnText(tree.text, statement, 5);
        row.visits = sqlite3_column_int64(statement, 6);
        row.reserved = appendColumnText(tree.text, statement, 7);
        tree.rows.push_back(row);
    }
    if (rc != SQLITE_DONE)
        raise("select error");
    assignSlots(tree);
    tree.listing.resize(tree.rows.size());
    std::iota(tree.listing.begin(), tree.listing.end(), std::size_t(0));
    std::sort(tree.listing.begin(), tree.listing.end(), [&rows = tree.rows](std::size_t a, std::size_t b) {
        const Row &x = rows[a];
        const Row &y = rows[b];
        if (x.parent != y.parent)
            return x.parent < y.parent;
        if (x.hasPosition != y.hasPosition)
            return !x.hasPosition;
        if (x.hasPosition && x.position != y.position)
            return x.position < y.position;
        if (x.id != y.id)
            return x.id < y.id;
        return a < b;
    });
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

// Sets the flag of the connection's user on every change of a "bookmarks" row.
class BookmarkModifiedObserver : public VLDatabaseRowObserver {
public:
    explicit BookmarkModifiedObserver(QString userId)
        : m_userId(std::move(userId))
    { }
    void rowChanged(const char *, const char *table, qint64) override
    {
        if (std::strcmp(table, "bookmarks") == 0)
            SynUtils::setBMModifiedForUser(m_userId);
    }

private:
    const QString m_userId;
};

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
    // Room for the usual row: its texts, the names, the reserved defaults and the visit count.
    constexpr std::size_t kBytesPerRow = 96;
    DocumentWriter out(tree.text.size() + tree.rows.size() * kBytesPerRow + 256);
    out.raw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<v2fav v=\"123\" b=\"1\" fr=\"\">\n");
    constexpr std::size_t kRoot = std::numeric_limits<std::size_t>::max();
    struct Entry {
        bool firstVisit;
        std::size_t index; // in tree.rows; kRoot for the root folder
    };
    std::vector<Entry> stack { { true, kRoot } };
    // By slot, so each id is written once; the root's id 0 counts as visited, so a row with id 0 is
    // never written.
    std::vector<char> visited(tree.rows.size() + 1);
    visited[tree.rootSlot] = true;
    while (!stack.empty()) {
        Entry &top = stack.back();
        if (!top.firstVisit) {
            out.raw(top.index == kRoot ? "</favorites>" : "</f>");
            stack.pop_back();
            continue;
        }
        top.firstVisit = false;
        qint64 id = 0;
        if (top.index == kRoot) {
            out.raw("<favorites>\n");
        } else {
            const Row &row = tree.rows[top.index];
            id = row.id;
            if (!row.isFolder) {
                out.raw("<e ");
                out.storedTextAttribute("t", tree.textOf(row.title));
                out.storedTextAttribute("u", tree.textOf(row.url));
                out.raw("v=\"");
                out.number(row.visits);
                out.raw("\" ");
                writeReserved(out, kBookmarkReserved, kBookmarkDefaults, tree.textOf(row.reserved));
                out.raw(" />");
                stack.pop_back();
                continue;
            }
            out.raw("<f ");
            out.storedTextAttribute("t", tree.textOf(row.title));
            writeReserved(out, kFolderReserved, kFolderDefaults, tree.textOf(row.reserved));
            out.raw(" >");
        }
        const auto [first, last] = tree.childrenOf(id);
        // Pushed last to first, so the first child is written first.
        for (auto it = last; it != first;) {
            --it;
            const std::size_t slot = tree.rows[*it].slot;
            if (!visited[slot]) {
                visited[slot] = true;
                stack.push_back({ true, *it });
            }
        }
    }
    out.raw("</v2fav>");
    return out.take();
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
    if (!db || userId.isEmpty())
        return;
    db->setRowObserver(
        QStringLiteral("bookmarkModified"), std::make_shared<BookmarkModifiedObserver>(userId));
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

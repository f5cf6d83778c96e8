/*
 * Answers address suggestions from an in-memory copy of two tables, matching LIKE patterns the way
 * SQLite does. query() compiles the patterns, then checkVersions() and bringUpToDate() refresh the
 * copy, makeTexts() joins the folded addresses into one searchable text, and the marked rows are
 * filtered, sorted and copied out. Between queries rowChanged() only notes row ids, or drops the
 * loaded flag when too many pile up; the reading waits for the next query. load() and
 * readChanged() both store rows through put(), which with remove() keeps the row list, its
 * position map and the set of unusual rows in agreement.
 */
#include "core/Address/VLAddressIndex.h"

#include "core/Databases/VLDatabaseTables.h"
#include "core/Library/Database/VLDatabase.h"

#include <QLoggingCategory>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

Q_LOGGING_CATEGORY(lcAddressIndex, "vl.core.addressindex")

const QString kAddressIndexObserver = QStringLiteral("addressIndex");

// Changed rows are read again one by one up to this many; beyond, the whole table is read.
constexpr std::size_t kReadAgainAtMost = 2000;

// Folds only ASCII, whatever the locale, since SQLite's built-in LIKE ignores case for ASCII
// alone. Bytes of multi-byte UTF-8 characters pass unchanged.
char addressIndexFold(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The end of the character that begins at `at`, read as SQLite's LIKE reads UTF-8: a byte from
// 0xC0 up takes the continuation bytes (10xxxxxx) after it, any other byte stands alone.
std::size_t addressIndexNextCharacter(std::string_view text, std::size_t at)
{
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead >= 0xC0) {
        while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
            ++at;
    }
    return at;
}

// Where the needle (two bytes or more) first occurs in text from `from` on, or npos. Sixteen
// places are tried at once: those whose first and last bytes are the needle's are compared whole.
std::size_t addressIndexFind(std::string_view text, std::size_t from, std::string_view needle)
{
#ifdef __SSE2__
    const std::size_t length = needle.size();
    if (length >= 2 && text.size() >= length) {
        const char *const data = text.data();
        const __m128i first = _mm_set1_epi8(needle.front());
        const __m128i last = _mm_set1_epi8(needle.back());
        std::size_t at = from;
        // Both loads read 16 bytes, the second starting length - 1 further on, so the bound keeps
        // that one inside the text. Bit i of candidates stands for a needle beginning at at + i.
        for (; at + length - 1 + 16 <= text.size(); at += 16) {
            const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at));
            const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + at + length - 1));
            auto candidates = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(first, firsts), _mm_cmpeq_epi8(last, lasts))));
            while (candidates) {
                const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(candidates));
                if (std::memcmp(data + place + 1, needle.data() + 1, length - 2) == 0)
                    return place;
                // Clears the lowest set bit, so the places are tried from left to right and the
                // first hit is the leftmost: 0110 becomes 0100.
                candidates &= candidates - 1;
            }
        }
        return text.find(needle, at);
    }
#endif
    return text.find(needle, from);
}

// A LIKE pattern without ESCAPE, of ASCII characters, as SQLite applies it: "%" matches any run
// of characters, "_" one character, ASCII letters match without regard to case. Texts are given
// folded (addressIndexFold) and cut at their first NUL, where SQLite stops reading.
class AddressIndexPattern {
public:
    explicit AddressIndexPattern(const QByteArray &utf8)
    {
        // Cutting at the NUL also means that no needle holds one, so a plain search through the
        // joined addresses cannot match across two rows.
        const qsizetype end = utf8.indexOf('\0');
        for (const char c : end < 0 ? utf8 : utf8.left(end))
            m_pattern.push_back(addressIndexFold(c));
        // The common form "%text%" is a plain search for the text.
        if (m_pattern.size() >= 2 && m_pattern.front() == '%' && m_pattern.back() == '%') {
            // "%news%" gives the needle "news" and "%%" an empty one, which query() takes as
            // matching every row. "%a_b%" keeps a wildcard inside, so it gets no needle and goes
            // through matches().
            const std::string inner = m_pattern.substr(1, m_pattern.size() - 2);
            if (inner.find_first_of("%_") == std::string::npos)
                m_needle = inner;
        }
    }

    // The text that a matching address contains, when that is all the pattern asks.
    const std::optional<std::string> &needle() const { return m_needle; }

    // Goes back only to the last "%": when the part of the pattern after it fails, that "%" takes
    // in one more character and the part is tried again. For "%ab" on "aab", the a at 0 matches
    // but b meets a, so the retry starts at 1 and reaches the end of both.
    bool matches(std::string_view text) const
    {
        const std::string_view pattern(m_pattern);
        std::size_t p = 0;
        std::size_t t = 0;
        std::size_t afterPercent = std::string_view::npos; // where the pattern goes on after the last "%"
        std::size_t percentFrom = 0; // the text the last "%" has covered up to
        while (t < text.size()) {
            if (p < pattern.size() && pattern[p] == '%') {
                afterPercent = ++p;
                percentFrom = t;
            } else if (p < pattern.size() && pattern[p] == '_') {
                ++p;
                t = addressIndexNextCharacter(text, t);
            } else if (p < pattern.size() && pattern[p] == text[t]) {
                ++p;
                ++t;
            } else if (afterPercent != std::string_view::npos) {
                p = afterPercent;
                percentFrom = addressIndexNextCharacter(text, percentFrom);
                t = percentFrom;
            } else {
                return false;
            }
        }
        while (p < pattern.size() && pattern[p] == '%')
            ++p;
        return p == pattern.size();
    }

private:
    std::string m_pattern;
    std::optional<std::string> m_needle;
};

// The first column of the first row of a statement that gives one integer.
bool addressIndexPragma(sqlite3 *handle, const char *sql, qint64 *value)
{
    sqlite3_stmt *statement = nullptr;
    bool ok = sqlite3_prepare_v2(handle, sql, -1, &statement, nullptr) == SQLITE_OK && statement
        && sqlite3_step(statement) == SQLITE_ROW;
    if (ok)
        *value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return ok;
}

} // namespace

std::shared_ptr<VLAddressIndex> VLAddressIndex::forDatabase(VLDatabase *db)
{
    if (!db || !db->isOpen())
        return nullptr;
    if (auto index = std::dynamic_pointer_cast<VLAddressIndex>(db->rowObserver(kAddressIndexObserver)))
        return index;
    auto index = std::make_shared<VLAddressIndex>(db);
    // An index that could not be registered would get no row changes and go stale, so none is
    // returned and the next call tries again.
    if (!db->setRowObserver(kAddressIndexObserver, index))
        return nullptr;
    return index;
}

// Sets only names; both tables stay unloaded until the first query(). The Latin-1 copy lets
// rowChanged() compare SQLite's table name without a conversion for each changed row.
VLAddressIndex::VLAddressIndex(VLDatabase *db)
    : m_db(db)
{
    m_bookmarks.name = VLBookmarkTable;
    m_bookmarks.urlColumn = VLBookmarkColumnUrl;
    m_bookmarks.titleColumn = VLBookmarkColumnTitle;
    m_bookmarks.visitsColumn = VLBookmarkColumnVisits;
    m_history.name = VLHistoryTable;
    m_history.urlColumn = VLHistoryColumnUrl;
    m_history.titleColumn = VLHistoryColumnTitle;
    m_history.visitsColumn = VLHistoryColumnVisitCount;
    for (TableRows *rows : { &m_bookmarks, &m_history })
        rows->nameLatin1 = rows->name.toLatin1();
}

std::optional<std::vector<VLAddressIndex::Match>> VLAddressIndex::query(
    Table table, const QStringList &patterns, std::optional<qint64> minimumVisits, int limit)
{
    sqlite3 *handle = m_db->sqliteHandle();
    if (!handle || patterns.isEmpty())
        return std::nullopt;
    // A new value of -1 changes nothing and returns the current limit. It counts bytes, hence the
    // comparison with the UTF-8 size.
    const int longestPattern = sqlite3_limit(handle, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1);
    std::vector<AddressIndexPattern> compiled;
    for (const QString &pattern : patterns) {
        if (pattern.isNull()) // binds NULL, which matches nothing
            continue;
        // SQLite refuses a longer pattern (the statement fails); the matching here is for ASCII.
        const QByteArray utf8 = pattern.toUtf8();
        if (utf8.size() > longestPattern || std::any_of(utf8.begin(), utf8.end(), [](char c) {
                return static_cast<unsigned char>(c) >= 0x80;
            }))
            return std::nullopt;
        compiled.emplace_back(utf8);
    }
    TableRows &rows = rowsOf(table);
    // The order matters: checkVersions() may clear the loaded flags that bringUpToDate() goes by.
    // A single unusual row makes the index decline for its whole table, since such a row could
    // belong in the result and its values are not held here.
    if (!checkVersions() || !bringUpToDate(rows) || !rows.unusual.empty())
        return std::nullopt;

    // Rows are marked by the patterns first, then filtered: a plain text is looked for in all the
    // addresses at once, and a hit marks its row and moves the search on to the next row.
    makeTexts(rows);
    const std::size_t count = rows.rows.size();
    std::vector<unsigned char> marked(count, 0);
    for (const AddressIndexPattern &pattern : compiled) {
        const std::optional<std::string> &needle = pattern.needle();
        if (needle && needle->empty()) {
            std::fill(marked.begin(), marked.end(), 1);
        } else if (needle) {
            const std::string_view texts(rows.texts);
            std::size_t from = 0;
            std::size_t row = 0;
            // With "a.com" and "b.com" joined, starts is 0, 6, 12. The needle ".com" is found at
            // 1, which marks row 0 and moves from to 6; the next hit at 7 lies past starts[1], so
            // row becomes 1, and from = 12 ends the loop. Hits only move forward, so row never
            // needs to go back.
            while (from < texts.size()) {
                const std::size_t at = addressIndexFind(texts, from, *needle);
                if (at == std::string_view::npos)
                    break;
                while (rows.starts[row + 1] <= at)
                    ++row;
                marked[row] = 1;
                from = rows.starts[row + 1];
            }
        } else {
            for (std::size_t row = 0; row < count; ++row) {
                if (!marked[row]
                    && pattern.matches(
                        std::string_view(rows.texts)
                            .substr(rows.starts[row], rows.starts[row + 1] - 1 - rows.starts[row])))
                    marked[row] = 1;
            }
        }
    }
    std::vector<const Entry *> hits;
    for (std::size_t row = 0; row < count; ++row) {
        const Entry &entry = rows.rows[row];
        // A NULL address has an empty text that "%" would mark, so it is dropped here; NULL visits
        // fail the minimum, as a comparison with NULL is not true in SQL.
        if (marked[row] && !entry.urlNull
            && (!minimumVisits || (!entry.visitsNull && entry.visits >= *minimumVisits)))
            hits.push_back(&entry);
    }
    // Descending visits puts NULL last, as SQLite orders it; equal counts keep the table's order.
    auto before = [](const Entry *a, const Entry *b) {
        if (a->visitsNull != b->visitsNull)
            return !a->visitsNull;
        if (a->visits != b->visits)
            return a->visits > b->visits;
        // The row id has to be compared, since remove() moves the last row into gaps and the list
        // may not be in table order. It also makes the order total, so the unstable sorts give one
        // fixed result.
        return a->rowId < b->rowId;
    };
    if (limit >= 0 && hits.size() > static_cast<std::size_t>(limit)) {
        std::partial_sort(hits.begin(), hits.begin() + limit, hits.end(), before);
        hits.resize(static_cast<std::size_t>(limit));
    } else {
        std::sort(hits.begin(), hits.end(), before);
    }
    std::vector<Match> matches;
    matches.reserve(hits.size());
    for (const Entry *entry : hits) {
        matches.push_back({ QString::fromUtf8(entry->url.data(), static_cast<qsizetype>(entry->url.size())),
            entry->titleNull
                ? QString()
                : QString::fromUtf8(entry->title.data(), static_cast<qsizetype>(entry->title.size())),
            entry->visitsNull ? 0 : entry->visits });
    }
    return matches;
}

// Reads no row itself; the set holds an id once however often the row changes. Only "main" counts,
// as a temporary or attached database may have a table of the same name.
void VLAddressIndex::rowChanged(const char *database, const char *table, qint64 rowId)
{
    if (qstrcmp(database, "main") != 0)
        return;
    for (TableRows *rows : { &m_bookmarks, &m_history }) {
        if (!rows->loaded || qstrcmp(table, rows->nameLatin1.constData()) != 0)
            continue;
        rows->changed.insert(rowId);
        if (rows->changed.size() > kReadAgainAtMost) {
            rows->loaded = false;
            rows->changed.clear();
        }
    }
}

bool VLAddressIndex::checkVersions()
{
    // data_version moves when another connection commits; schema_version with every schema change
    // (a table dropped and made again reports none of its rows).
    qint64 dataVersion = 0;
    qint64 schemaVersion = 0;
    sqlite3 *handle = m_db->sqliteHandle();
    if (!addressIndexPragma(handle, "PRAGMA data_version", &dataVersion)
        || !addressIndexPragma(handle, "PRAGMA schema_version", &schemaVersion))
        return false;
    if (dataVersion != m_dataVersion || schemaVersion != m_schemaVersion) {
        m_bookmarks.loaded = false;
        m_history.loaded = false;
        m_dataVersion = dataVersion;
        m_schemaVersion = schemaVersion;
    }
    return true;
}

bool VLAddressIndex::bringUpToDate(TableRows &rows)
{
    return rows.loaded ? readChanged(rows) : load(rows);
}

bool VLAddressIndex::read(sqlite3_stmt *statement, Entry &entry)
{
    // Set before any value can be refused, because put() files an unusual row under this id.
    entry.rowId = sqlite3_column_int64(statement, 0);
    auto text = [&](int column, std::string &into, bool &isNull) {
        switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            isNull = true;
            return true;
        case SQLITE_TEXT:
            into.assign(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
            return true;
        default:
            return false;
        }
    };
    if (!text(1, entry.url, entry.urlNull) || !text(2, entry.title, entry.titleNull))
        return false;
    switch (sqlite3_column_type(statement, 3)) {
    case SQLITE_NULL:
        entry.visitsNull = true;
        break;
    case SQLITE_INTEGER:
        entry.visits = sqlite3_column_int64(statement, 3);
        break;
    default:
        return false;
    }
    return true;
}

sqlite3_stmt *VLAddressIndex::prepareSelect(const TableRows &rows, const char *condition) const
{
    const QByteArray sql
        = QStringLiteral("SELECT rowid, %1, %2, %3 FROM %4%5")
              .arg(rows.urlColumn, rows.titleColumn, rows.visitsColumn, rows.name, QLatin1String(condition))
              .toUtf8();
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(m_db->sqliteHandle(), sql.constData(), -1, &statement, nullptr) == SQLITE_OK)
        return statement;
    sqlite3_finalize(statement);
    return nullptr;
}

bool VLAddressIndex::load(TableRows &rows)
{
    // Starts from nothing, so rows left by a read that broke off cannot mix with the new ones;
    // loaded becomes true only after SQLITE_DONE.
    rows.rows.clear();
    rows.positions.clear();
    rows.changed.clear();
    rows.unusual.clear();
    rows.textsCurrent = false;
    sqlite3_stmt *statement = prepareSelect(rows, "");
    if (!statement)
        return false;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        Entry entry;
        const bool usual = read(statement, entry);
        put(rows, std::move(entry), usual);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) {
        qCDebug(lcAddressIndex) << "could not read" << rows.name << sqlite3_errstr(rc);
        return false;
    }
    rows.loaded = true;
    return true;
}

// Runs one prepared statement for each noted id: a row that is found replaces or joins the copy,
// one that is gone is removed. Updates and deletes therefore need not be told apart when they are
// reported.
bool VLAddressIndex::readChanged(TableRows &rows)
{
    if (rows.changed.empty())
        return true;
    sqlite3_stmt *statement = prepareSelect(rows, " WHERE rowid = ?");
    bool ok = statement != nullptr;
    for (auto id = rows.changed.begin(); ok && id != rows.changed.end(); ++id) {
        sqlite3_reset(statement);
        sqlite3_bind_int64(statement, 1, *id);
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_ROW) {
            Entry entry;
            const bool usual = read(statement, entry);
            put(rows, std::move(entry), usual);
        } else if (rc == SQLITE_DONE) {
            remove(rows, *id);
        } else {
            ok = false;
        }
    }
    sqlite3_finalize(statement);
    rows.changed.clear();
    if (!ok)
        rows.loaded = false; // read whole before the next answer
    return ok;
}

void VLAddressIndex::put(TableRows &rows, Entry entry, bool usual)
{
    rows.textsCurrent = false;
    const qint64 rowId = entry.rowId;
    if (!usual) {
        // remove() comes first because it also erases the id from unusual; the other way round the
        // mark would be lost.
        remove(rows, rowId);
        rows.unusual.insert(rowId);
        return;
    }
    rows.unusual.erase(rowId);
    const auto listed = rows.positions.find(rowId);
    if (listed != rows.positions.end()) {
        rows.rows[listed->second] = std::move(entry);
        return;
    }
    rows.positions.emplace(rowId, rows.rows.size());
    rows.rows.push_back(std::move(entry));
}

void VLAddressIndex::remove(TableRows &rows, qint64 rowId)
{
    rows.textsCurrent = false;
    rows.unusual.erase(rowId);
    const auto listed = rows.positions.find(rowId);
    if (listed == rows.positions.end())
        return;
    // Copied out because erasing ends the iterator's life. The last row then fills the gap, which
    // spares shifting the rest: removing index 0 of A, B, C gives C, B, and C's position changes
    // from 2 to 0.
    const std::size_t at = listed->second;
    rows.positions.erase(listed);
    if (at + 1 != rows.rows.size()) {
        rows.rows[at] = std::move(rows.rows.back());
        rows.positions[rows.rows[at].rowId] = at;
    }
    rows.rows.pop_back();
}

void VLAddressIndex::makeTexts(TableRows &rows)
{
    if (rows.textsCurrent)
        return;
    std::size_t size = 0;
    for (const Entry &entry : rows.rows)
        size += entry.url.size() + 1;
    rows.texts.clear();
    rows.texts.reserve(size);
    rows.starts.clear();
    rows.starts.reserve(rows.rows.size() + 1);
    // An address that is NULL adds just its closing NUL, so that entry i of rows and starts[i]
    // stay the same row. The element pushed after the loop gives the last row an end as well.
    for (const Entry &entry : rows.rows) {
        rows.starts.push_back(rows.texts.size());
        for (const char c : entry.url) {
            if (c == '\0')
                break;
            rows.texts.push_back(addressIndexFold(c));
        }
        rows.texts.push_back('\0');
    }
    rows.starts.push_back(rows.texts.size());
    rows.textsCurrent = true;
}

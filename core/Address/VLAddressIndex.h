#pragma once

#include "core/Library/Database/VLDatabaseRowObserver.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class VLDatabase;
struct sqlite3_stmt;

// The addresses, titles and visit counts of the "bookmarks" and "history" tables of one connection,
// held in memory, so that the address suggestions need not scan the tables on every keystroke. It
// answers what the suggestions' table query would give: the rows whose address matches one of
// some LIKE patterns (and that have a minimum of visits), most visits first, cut to a limit.
//
// It keeps in step through the connection's row observer: a changed row's id is noted, and the row
// is read again before the next answer, so a change that a rollback undid costs one read and
// nothing else. A large batch of changes, a commit through another connection (PRAGMA
// data_version) or a change of the schema (PRAGMA schema_version) makes it read the table whole
// again. Where it cannot match SQLite exactly (a row whose address, title or visit count is of
// another type than text or integer, a pattern that is not ASCII or is longer than SQLite accepts)
// it declines, and the caller runs the statement. It holds about twice the tables' addresses and
// their titles (some 25 MB for 100,000 rows), from the first answer until the connection closes.
//
// Only inside blocks of its connection's queue, which guards it.
class VLAddressIndex : public VLDatabaseRowObserver {
public:
    enum class Table { Bookmarks, History };
    // One row as the table query reads it: a NULL title is a null string, NULL visits are 0.
    struct Match {
        QString url;
        QString title;
        qint64 visits = 0;
    };

    // The connection's index, made and registered on first use; null while the connection is closed.
    static std::shared_ptr<VLAddressIndex> forDatabase(VLDatabase *db);

    explicit VLAddressIndex(VLDatabase *db);

    // What "SELECT * FROM <table> WHERE [visits >= minimumVisits AND] (url LIKE p1 OR url LIKE p2
    // ...) ORDER BY visits DESC LIMIT limit" gives, in that order (rows of equal visits in row-id
    // order; a negative limit is none). Nullopt when the index cannot answer exactly.
    std::optional<std::vector<Match>> query(
        Table table, const QStringList &patterns, std::optional<qint64> minimumVisits, int limit);

    void rowChanged(const char *database, const char *table, qint64 rowId) override;

private:
    struct Entry {
        qint64 rowId = 0;
        qint64 visits = 0;
        bool visitsNull = false;
        bool urlNull = false;
        bool titleNull = false;
        std::string url; // as stored (UTF-8)
        std::string title;
    };
    struct TableRows {
        QString name;
        QByteArray nameLatin1;
        QString urlColumn;
        QString titleColumn;
        QString visitsColumn;
        std::vector<Entry> rows;
        std::unordered_map<qint64, std::size_t> positions; // row id -> index in rows
        std::unordered_set<qint64> changed; // read again before the next answer
        std::unordered_set<qint64> unusual; // rows the index cannot mirror
        bool loaded = false; // false: read the whole table before the next answer
        // The addresses as LIKE reads them (ASCII letters in lower case, each cut at its first
        // NUL), in the order of rows, each followed by a NUL: one text to search through. Row i's
        // address starts at starts[i]; starts has one more element, the end. Made again after a
        // change, before the next answer.
        std::string texts;
        std::vector<std::size_t> starts;
        bool textsCurrent = false;
    };

    TableRows &rowsOf(Table table) { return table == Table::Bookmarks ? m_bookmarks : m_history; }
    bool bringUpToDate(TableRows &rows);
    bool checkVersions();
    // "SELECT rowid, url, title, visits FROM <table>" and the condition; null when it fails.
    sqlite3_stmt *prepareSelect(const TableRows &rows, const char *condition) const;
    // The row of such a statement; false when a value is of a type the index does not mirror.
    static bool read(sqlite3_stmt *statement, Entry &entry);
    bool load(TableRows &rows);
    bool readChanged(TableRows &rows);
    void put(TableRows &rows, Entry entry, bool usual);
    void remove(TableRows &rows, qint64 rowId);
    static void makeTexts(TableRows &rows);

    VLDatabase *const m_db; // owns this index through its row observers
    TableRows m_bookmarks;
    TableRows m_history;
    qint64 m_dataVersion = -1;
    qint64 m_schemaVersion = -1;
};

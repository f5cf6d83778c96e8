#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
class VLDatabaseRowObserver;
class VLResultSet;

// The result of the statement builders when their statement fails (also a legal row id, as the
// callers of the builders have always had it).
constexpr qint64 VLDatabaseBuilderFailed = 0x7FFFFFFF;

// How long a statement waits for another connection to the same file (a backup tool, a second
// process) to let go of its lock before it fails with "database is locked".
constexpr int VLDatabaseDefaultBusyTimeoutMs = 3000;

// One SQLite connection (SQLCipher's SQLite) to one file, or to an in-memory database when the path
// is empty. Not thread-safe: a connection is used by one thread at a time, normally inside a block
// of its VLDatabaseQueue, which serialises the threads.
//
// Values enter statements only as bound arguments of "?" placeholders: a null QVariant, a null
// QString and a null QByteArray bind NULL; bool and the integer types bind integers; float and
// double reals; QString text; QByteArray a blob; QDateTime its seconds since 1970 as a real
// number; anything else its QVariant::toString() text.
//
// Failures never throw (except executeUpdateOrRaise): they return false, null or the builders'
// VLDatabaseBuilderFailed, and lastErrorCode()/lastErrorMessage() tell why.
class VLDatabase {
public:
    explicit VLDatabase(QString path);
    VLDatabase(const VLDatabase &) = delete;
    VLDatabase &operator=(const VLDatabase &) = delete;
    ~VLDatabase(); // closes

    // Puts SQLite in its serialized threading mode; must run before SQLite's first use in the process.
    // Runs once (later calls do nothing); open() calls it too, so no connection can precede it.
    static void configureSQLite();

    const QString &databasePath() const { return m_path; }
    // Null while closed; for keys and direct statements. Its update hook and authorizer belong to
    // the row observers below: set neither directly.
    sqlite3 *sqliteHandle() const { return m_db; }

    // Opens or creates the file (its folder must exist). An open connection stays open. The
    // connection waits up to busyTimeout() for the locks of other connections.
    bool open();
    // Closes open result sets, then the connection. True also when it was not open.
    bool close();
    bool isOpen() const { return m_db != nullptr; }
    // The wait for other connections' locks; applies at once to an open connection and to any
    // later opening. False when the open connection refused it.
    bool setBusyTimeout(int milliseconds);
    int busyTimeout() const { return m_busyTimeoutMs; }

    // Null when the statement cannot be prepared or its arguments cannot be bound.
    std::unique_ptr<VLResultSet> executeQuery(const QString &sql, const QVariantList &arguments = {});
    // Runs the statement to its end; rows it yields are passed over.
    bool executeUpdate(const QString &sql, const QVariantList &arguments = {});
    // executeUpdate(), and on failure logs the last error message and throws a VLException named by
    // it: the schema steps' way to make the opening that runs them roll back.
    void executeUpdateOrRaise(const QString &sql, const QVariantList &arguments = {});

    bool beginTransaction(); // "begin exclusive transaction"
    bool commit();
    bool rollback();
    bool inTransaction() const;

    bool hadError() const;
    int lastErrorCode() const;
    QString lastErrorMessage() const;
    // Whether the last statement failed for want of room on the disk (or past the file size the
    // process may write): what the person can act on.
    bool lastErrorIsDiskFull() const;
    qint64 lastInsertRowId() const;
    int changes() const; // rows changed by the last statement

    bool hasOpenResultSets() const { return !m_openResultSets.empty(); }
    void closeOpenResultSets();

    // Observers of the rows this connection changes, each under a name of its own: a second one
    // under a name replaces the first, a null one removes it. While any is registered, a DELETE that
    // empties a whole table reports each row too (SQLite's shortcut that drops the rows unseen is
    // off for the connection's own tables); a dropped table reports none. The observers go when the
    // connection closes; while it is closed none can be registered (false).
    bool setRowObserver(const QString &name, std::shared_ptr<VLDatabaseRowObserver> observer);
    std::shared_ptr<VLDatabaseRowObserver> rowObserver(const QString &name) const;

    // Schema facts (false also when the question cannot be answered).
    bool tableExists(const QString &tableName);
    // From the table information; names compared without regard to case.
    bool columnExistsInTableWithName(const QString &columnName, const QString &tableName);
    bool indexExistsOnTable(const QString &indexName, const QString &tableName);

    // Statement builders. Table names and the column names of the value dictionaries must be plain
    // identifiers (letters, digits, "_", not starting with a digit); any other name fails the
    // builder before SQLite sees it. Dictionary values are bound in the dictionary's key order.
    //
    // SELECT <columns or *> FROM <table> [WHERE] [GROUP BY] [ORDER BY] [LIMIT]: each clause only
    // when its text is not empty. The texts are the caller's SQL (with "?" for the arguments).
    std::unique_ptr<VLResultSet> queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
        const QString &table, const QStringList &columnNames, const QString &where,
        const QVariantList &whereArgs, const QString &orderBy, const QString &groupBy, const QString &limit);
    // The new row id, or VLDatabaseBuilderFailed. The conflict policy is one of
    // DBConflictPolicyString's valid numbers (0 to 4); the short form uses 1 ("OR ABORT").
    qint64 insertIntoTableWithContentValues(const QString &table, const QVariantMap &values);
    qint64 insertIntoTableWithContentValuesConflictPolicy(
        const QString &table, const QVariantMap &values, int policy);
    // The number of changed rows, or VLDatabaseBuilderFailed. A WHERE text of only blanks and line
    // ends is dropped: every row changes.
    qint64 updateTableContentValuesWhereWhereArgs(
        const QString &table, const QVariantMap &values, const QString &where, const QVariantList &whereArgs);
    qint64 updateTableContentValuesWhereWhereArgsConflictPolicy(const QString &table,
        const QVariantMap &values, const QString &where, const QVariantList &whereArgs, int policy);
    // The number of deleted rows, or VLDatabaseBuilderFailed; a blank WHERE deletes every row.
    qint64 deleteFromTableWhereWhereArgs(
        const QString &table, const QString &where, const QVariantList &whereArgs);

    // The older family: equality conditions given as dictionaries (null map: no condition).
    // "insert or replace into"; at least one value.
    bool executeInsertIntoTableWithParameterDictionay(const QString &table, const QVariantMap &values);
    // Empty column list: all columns.
    std::unique_ptr<VLResultSet> executeQueryColumnsWithParametersDictionaryFromTable(
        const QStringList &columnNames, const QVariantMap &conditions, const QString &table);
    bool executeUpdateTableWithConditionToValues(
        const QString &table, const QVariantMap &conditions, const QVariantMap &values);
    bool executeDeleteTableWithCondition(const QString &table, const QVariantMap &conditions);

    // The conflict clause of a policy number ("OR ROLLBACK", "OR ABORT", "OR FAIL", "OR IGNORE",
    // "OR REPLACE"); null for any other number.
    static QString DBConflictPolicyString(int policy);
    static bool isPlainIdentifier(const QString &name);

private:
    friend class VLResultSet;
    bool prepare(const QString &sql, const QVariantList &arguments, sqlite3_stmt **statement);
    void setError(int code, const QString &message);
    void takeSQLiteError(); // the connection's own code and message become the last error
    void clearError() { setError(0, QString()); }
    bool checkIdentifiers(const QString &table, const QVariantMap &values);
    // The policy's clause when the policy and the names are valid; null (and the error set) otherwise.
    QString conflictClauseFor(int policy, const QString &table, const QVariantMap &values);
    void resultSetClosed(VLResultSet *resultSet);
    static void reportRowChange(
        void *database, int operation, const char *schema, const char *table, qint64 rowId);
    static int authorize(void *database, int action, const char *first, const char *second,
        const char *schema, const char *trigger);

    QString m_path;
    sqlite3 *m_db = nullptr;
    int m_busyTimeoutMs = VLDatabaseDefaultBusyTimeoutMs;
    std::unordered_set<VLResultSet *> m_openResultSets;
    std::vector<std::pair<QString, std::shared_ptr<VLDatabaseRowObserver>>> m_rowObservers;
    QByteArray m_droppingTable; // the table of a DROP the authorizer has just let pass
    // The last statement's error: SQLite's, or one found before SQLite saw the statement (not
    // open, a name that is no identifier, a wrong number of arguments). Cleared by each statement.
    int m_lastErrorCode = 0;
    QString m_lastErrorMessage;
    bool m_lastErrorDiskFull = false;
};

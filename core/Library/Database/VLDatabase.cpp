/*
 * Wraps one SQLite connection: opens it, runs statements with bound arguments, and builds simple
 * statements from table names and value maps. Statements go through prepare(), which clears the
 * last error, compiles the text and binds the arguments. executeUpdate() then steps the statement
 * to its end, while executeQuery() hands it to a VLResultSet that is registered here, so that
 * close() can close it before the connection goes. The builders first check the table name and the
 * maps' keys, because names become part of the SQL text and cannot be bound. A failed statement
 * leaves its cause in the last-error fields until the next one clears them.
 */
#include "core/Library/Database/VLDatabase.h"

#include "core/Library/Database/VLDatabaseRowObserver.h"
#include "core/Library/Database/VLResultSet.h"
#include "platform/VLException.h"
#include "platform/VLStringFormat.h"
#include "platform/VLVariant.h"

#include <QLoggingCategory>
#include <QRegularExpression>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

Q_LOGGING_CATEGORY(lcDatabase, "vl.core.database")

bool bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (VLVariant::isInteger(value))
        return sqlite3_bind_int64(statement, index, value.toLongLong()) == SQLITE_OK;
    if (VLVariant::isReal(value))
        return sqlite3_bind_double(statement, index, value.toDouble()) == SQLITE_OK;
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return sqlite3_bind_null(statement, index) == SQLITE_OK;
    case QMetaType::Bool:
        return sqlite3_bind_int64(statement, index, value.toBool() ? 1 : 0) == SQLITE_OK;
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // A null array is stored as SQL NULL, while an empty one that is not null is stored as a
        // blob of length zero.
        if (bytes.isNull())
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
        // SQLITE_TRANSIENT makes SQLite copy the bytes during the call; bytes is gone by the time
        // the statement is stepped.
        return sqlite3_bind_blob64(statement, index, bytes.constData(),
                   static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT)
            == SQLITE_OK;
    }
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
        return sqlite3_bind_double(statement, index, VLResultSet::secondsSince1970(date)) == SQLITE_OK;
    }
    default: {
        // Every other type is stored as its text. One that has no text form yields a null string
        // and so becomes NULL; an empty string that is not null stays an empty text.
        const QString text = value.toString();
        if (text.isNull())
            return sqlite3_bind_null(statement, index) == SQLITE_OK;
        const QByteArray utf8 = text.toUtf8();
        return sqlite3_bind_text64(statement, index, utf8.constData(),
                   static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8)
            == SQLITE_OK;
    }
    }
}

// "a=?<separator>b=?" over the dictionary's keys, appending the values to `arguments` in the same
// walk, so that placeholder i is bound to argument i.
QString assignments(const QVariantMap &values, const QString &separator, QVariantList &arguments)
{
    QStringList parts;
    // A QVariantMap is walked in key order, whatever the order of insertion: { b: 2, a: 1 } gives
    // "a=?, b=?" with the arguments 1, 2.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        parts.append(it.key() + QStringLiteral("=?"));
        arguments.append(it.value());
    }
    return parts.join(separator);
}

// "(a, b) VALUES (?, ?)" over the dictionary's keys, appending the values to `arguments` in the
// same walk.
QString columnsAndPlaceholders(const QVariantMap &values, const QString &separator, QVariantList &arguments)
{
    QStringList placeholders;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        placeholders.append(QStringLiteral("?"));
        arguments.append(it.value());
    }
    // keys() comes in the same sorted order as the walk above, so column i, placeholder i and
    // argument i belong together.
    return QStringLiteral("(%1) VALUES (%2)")
        .arg(values.keys().join(separator), placeholders.join(separator));
}

} // namespace

void VLDatabase::configureSQLite()
{
    static std::once_flag once;
    std::call_once(
        once, [] {
            // sqlite3_config() is accepted only before SQLite is initialised, so this has to run
            // ahead of the first open. A refusal is logged and the open goes on.
            const int rc = sqlite3_config(SQLITE_CONFIG_SERIALIZED);
            if (rc != SQLITE_OK)
                qCWarning(lcDatabase)
                    << "could not set SQLite's serialized threading mode (SQLite already in use):"
                    << sqlite3_errstr(rc);
        });
}

VLDatabase::VLDatabase(QString path)
    : m_path(std::move(path))
{ }

VLDatabase::~VLDatabase()
{
    close();
}

bool VLDatabase::open()
{
    if (m_db)
        return true;
    configureSQLite();
    // An empty path opens a database in memory, whose content is lost when the connection closes.
    const QByteArray file = m_path.isEmpty() ? QByteArrayLiteral(":memory:") : m_path.toUtf8();
    sqlite3 *db = nullptr;
    const int rc
        = sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the exact message and has to be
        // closed; the message is therefore copied first. Without a handle (no memory) the general
        // text for the code is used, and closing null does nothing.
        setError(rc, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc)));
        sqlite3_close(db);
        qCWarning(lcDatabase) << "could not open" << m_path << m_lastErrorMessage;
        return false;
    }
    m_db = db;
    // Without a wait, a reader elsewhere (a backup tool holding a read transaction) makes a commit
    // fail at once; with it, the commit goes through as soon as the reader is done.
    sqlite3_busy_timeout(m_db, m_busyTimeoutMs);
    clearError();
    return true;
}

bool VLDatabase::setBusyTimeout(int milliseconds)
{
    // The value is kept even while the database is closed, and open() applies it. A negative
    // number becomes 0, with which SQLite does not wait for a lock at all.
    m_busyTimeoutMs = qMax(0, milliseconds);
    if (!m_db)
        return true;
    return sqlite3_busy_timeout(m_db, m_busyTimeoutMs) == SQLITE_OK;
}

bool VLDatabase::close()
{
    if (!m_db)
        return true;
    // This comes before sqlite3_close(), which refuses with SQLITE_BUSY as long as a statement is
    // not finalised.
    closeOpenResultSets();
    // A handle left busy lives on after this object: nothing of SQLite's may point here.
    m_rowObservers.clear();
    sqlite3_update_hook(m_db, nullptr, nullptr);
    sqlite3_set_authorizer(m_db, nullptr, nullptr);
    const int rc = sqlite3_close(m_db);
    if (rc != SQLITE_OK) {
        // Statements prepared outside this class keep the handle busy: let SQLite close it when
        // they are finalised rather than leak it.
        qCWarning(lcDatabase) << "closing" << m_path << "left busy:" << sqlite3_errmsg(m_db);
        sqlite3_close_v2(m_db);
    }
    m_db = nullptr;
    return true;
}

void VLDatabase::closeOpenResultSets()
{
    // The loop runs over a copy, because resultSetClosed() erases from the member set and would
    // invalidate an iterator over it.
    const auto open = m_openResultSets;
    for (VLResultSet *resultSet : open)
        resultSet->close();
    m_openResultSets.clear();
}

void VLDatabase::resultSetClosed(VLResultSet *resultSet)
{
    m_openResultSets.erase(resultSet);
}

bool VLDatabase::setRowObserver(const QString &name, std::shared_ptr<VLDatabaseRowObserver> observer)
{
    // Observers belong to an open connection: close() drops them, so they have to be set again
    // after the next open().
    if (!m_db)
        return false;
    auto listed = std::find_if(
        m_rowObservers.begin(), m_rowObservers.end(), [&](const auto &entry) { return entry.first == name; });
    // Taking out the old entry first keeps one observer per name: a second call with the name
    // replaces the first, and a null observer just removes it.
    if (listed != m_rowObservers.end())
        m_rowObservers.erase(listed);
    if (observer)
        m_rowObservers.emplace_back(name, std::move(observer));
    // SQLite holds one update hook and one authorizer per connection: this class owns both, and
    // sets them only while someone observes.
    if (m_rowObservers.empty()) {
        sqlite3_update_hook(m_db, nullptr, nullptr);
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
    } else {
        sqlite3_update_hook(m_db, &VLDatabase::reportRowChange, this);
        sqlite3_set_authorizer(m_db, &VLDatabase::authorize, this);
    }
    return true;
}

std::shared_ptr<VLDatabaseRowObserver> VLDatabase::rowObserver(const QString &name) const
{
    for (const auto &entry : m_rowObservers) {
        if (entry.first == name)
            return entry.second;
    }
    return nullptr;
}

// SQLite calls this in the middle of a sqlite3_step(). An observer must therefore not run
// statements on this connection from rowChanged(), nor add or remove observers, since the list is
// being walked.
void VLDatabase::reportRowChange(void *database, int, const char *schema, const char *table, qint64 rowId)
{
    for (const auto &entry : static_cast<VLDatabase *>(database)->m_rowObservers)
        entry.second->rowChanged(schema, table, rowId);
}

int VLDatabase::authorize(
    void *database, int action, const char *first, const char *, const char *, const char *)
{
    // Ignoring a DELETE leaves it running, only without the shortcut that empties a table at once
    // and reports no row. Two DELETE checks must pass as they are, since ignoring them cancels the
    // statement: the one on SQLite's own tables and the one on the table itself that a DROP makes
    // right after its own check.
    auto *self = static_cast<VLDatabase *>(database);
    // This has to be worked out before m_droppingTable is overwritten below. For "DROP TABLE t"
    // the drop check stores "t", and the DELETE check on "t" that follows finds the name and
    // passes.
    const bool partOfDrop = !self->m_droppingTable.isNull() && first && self->m_droppingTable == first;
    const bool dropping = action == SQLITE_DROP_TABLE || action == SQLITE_DROP_TEMP_TABLE
        || action == SQLITE_DROP_VIEW || action == SQLITE_DROP_TEMP_VIEW || action == SQLITE_DROP_VTABLE;
    // The name lasts for one further check: any call that is not itself a drop clears it, so a
    // later plain DELETE on a table of that name is treated as usual.
    self->m_droppingTable = dropping && first ? QByteArray(first) : QByteArray();
    if (action == SQLITE_DELETE && first && qstrnicmp(first, "sqlite_", 7) != 0 && !partOfDrop)
        return SQLITE_IGNORE;
    return SQLITE_OK;
}

void VLDatabase::setError(int code, const QString &message)
{
    m_lastErrorCode = code;
    m_lastErrorMessage = message;
    // The low byte holds the primary result code, so extended variants of SQLITE_FULL count too.
    m_lastErrorDiskFull = (code & 0xff) == SQLITE_FULL;
}

void VLDatabase::takeSQLiteError()
{
    if (m_db) {
        // SQLite keeps the code and message of the connection's latest call only, so this has to
        // run right after the failure, before the statement is finalised or another one is run.
        setError(sqlite3_errcode(m_db), QString::fromUtf8(sqlite3_errmsg(m_db)));
        // A write the system refused is an I/O error to SQLite unless it was ENOSPC itself.
        const int cause = sqlite3_system_errno(m_db);
        // The mask brings the extended I/O errors together: SQLITE_IOERR_WRITE is 778, and 778 &
        // 0xff is 10, SQLITE_IOERR.
        if ((m_lastErrorCode & 0xff) == SQLITE_IOERR
            && (cause == ENOSPC || cause == EDQUOT || cause == EFBIG))
            m_lastErrorDiskFull = true;
    }
}

bool VLDatabase::prepare(const QString &sql, const QVariantList &arguments, sqlite3_stmt **statement)
{
    *statement = nullptr;
    // Whatever error is found after this call thus belongs to this statement and not to an earlier
    // one.
    clearError();
    if (!m_db) {
        setError(SQLITE_MISUSE, QStringLiteral("the database is not open"));
        return false;
    }
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *prepared = nullptr;
    // Compiles the first statement of the text only. The tail pointer is null, so anything after
    // that statement is not run.
    if (sqlite3_prepare_v2(m_db, utf8.constData(), static_cast<int>(utf8.size()), &prepared, nullptr)
        != SQLITE_OK) {
        takeSQLiteError();
        sqlite3_finalize(prepared);
        qCDebug(lcDatabase) << "could not prepare" << sql << m_lastErrorMessage;
        return false;
    }
    // A text of nothing but blanks or comments compiles to no statement, and SQLite reports
    // success for it.
    if (!prepared) {
        setError(SQLITE_MISUSE, QStringLiteral("empty statement"));
        return false;
    }
    // SQLite treats a parameter left unbound as NULL without complaint, so a wrong number of
    // arguments is refused here rather than writing or matching NULLs unnoticed.
    const int expected = sqlite3_bind_parameter_count(prepared);
    if (expected != arguments.size()) {
        sqlite3_finalize(prepared);
        setError(SQLITE_RANGE,
            QStringLiteral("the statement takes %1 arguments, %2 were given")
                .arg(expected)
                .arg(arguments.size()));
        return false;
    }
    for (int i = 0; i < expected; ++i) {
        // SQLite numbers parameters from 1, the list from 0.
        if (!bindValue(prepared, i + 1, arguments.at(i))) {
            takeSQLiteError();
            sqlite3_finalize(prepared);
            return false;
        }
    }
    *statement = prepared;
    // From here the caller owns the statement. On the failing paths it has been finalised already
    // and *statement is null, so the caller has nothing to release.
    return true;
}

std::unique_ptr<VLResultSet> VLDatabase::executeQuery(const QString &sql, const QVariantList &arguments)
{
    sqlite3_stmt *statement = nullptr;
    if (!prepare(sql, arguments, &statement))
        return nullptr;
    // No row is fetched yet. A null result therefore means that the statement could not be
    // prepared; a query that matches nothing still gives a result set.
    std::unique_ptr<VLResultSet> resultSet(new VLResultSet(this, statement));
    m_openResultSets.insert(resultSet.get());
    return resultSet;
}

bool VLDatabase::executeUpdate(const QString &sql, const QVariantList &arguments)
{
    sqlite3_stmt *statement = nullptr;
    if (!prepare(sql, arguments, &statement))
        return false;
    int rc = sqlite3_step(statement);
    while (rc == SQLITE_ROW)
        rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE)
        takeSQLiteError();
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}

void VLDatabase::executeUpdateOrRaise(const QString &sql, const QVariantList &arguments)
{
    if (executeUpdate(sql, arguments))
        return;
    const QString message = lastErrorMessage();
    qCWarning(lcDatabase, "%s", qUtf8Printable(message));
    throw VLException(message, sql);
}

bool VLDatabase::beginTransaction()
{
    // "exclusive" takes the write lock right away, so waiting for another connection, up to the
    // busy timeout, happens here and not at the first write. SQLite does not nest transactions: a
    // second begin inside one fails.
    return executeUpdate(QStringLiteral("begin exclusive transaction"));
}

bool VLDatabase::commit()
{
    return executeUpdate(QStringLiteral("commit transaction"));
}

bool VLDatabase::rollback()
{
    return executeUpdate(QStringLiteral("rollback transaction"));
}

bool VLDatabase::inTransaction() const
{
    // SQLite turns autocommit off at begin and on again at the end of the transaction. Asking it,
    // rather than keeping a flag, also notices a transaction that SQLite rolled back by itself
    // after a grave error such as a full disk.
    return m_db && !sqlite3_get_autocommit(m_db);
}

bool VLDatabase::hadError() const
{
    // SQLITE_ROW and SQLITE_DONE are the normal answers of a step, not failures.
    return m_lastErrorCode != SQLITE_OK && m_lastErrorCode != SQLITE_ROW && m_lastErrorCode != SQLITE_DONE;
}

int VLDatabase::lastErrorCode() const
{
    return m_lastErrorCode;
}

bool VLDatabase::lastErrorIsDiskFull() const
{
    return m_lastErrorDiskFull;
}

QString VLDatabase::lastErrorMessage() const
{
    return hadError() ? m_lastErrorMessage : QStringLiteral("not an error");
}

qint64 VLDatabase::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

int VLDatabase::changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

bool VLDatabase::tableExists(const QString &tableName)
{
    // NOCASE because SQLite itself ignores the case of ASCII letters in table names.
    auto rs = executeQuery(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"),
        { tableName });
    return rs && rs->next();
}

bool VLDatabase::columnExistsInTableWithName(const QString &columnName, const QString &tableName)
{
    // A pragma takes no bound table name: only a plain identifier goes into it.
    if (!checkIdentifiers(tableName, {}))
        return false;
    auto rs = executeQuery(QStringLiteral("PRAGMA table_info(%1)").arg(tableName));
    if (!rs)
        return false;
    while (rs->next()) {
        if (rs->stringForColumn(QStringLiteral("name")).compare(columnName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool VLDatabase::indexExistsOnTable(const QString &indexName, const QString &tableName)
{
    auto rs = executeQuery(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ? AND tbl_name = ?"),
        { indexName, tableName });
    return rs && rs->next();
}

QString VLDatabase::DBConflictPolicyString(int policy)
{
    // The policy number is the index into this list, so the order must stay: 0 is "OR ROLLBACK", 4
    // is "OR REPLACE". Numbers outside it give a null string, which conflictClauseFor() turns into
    // an error.
    static const char *const policies[] = { "OR ROLLBACK", "OR ABORT", "OR FAIL", "OR IGNORE", "OR REPLACE" };
    if (policy < 0 || policy >= static_cast<int>(std::size(policies)))
        return QString();
    return QString::fromLatin1(policies[policy]);
}

bool VLDatabase::isPlainIdentifier(const QString &name)
{
    // \z matches only at the very end, whereas $ would also accept a name followed by a line
    // break. Quoted names and names with a schema, such as "main.t", are refused as well.
    static const QRegularExpression identifier(QStringLiteral("\\A[A-Za-z_][A-Za-z0-9_]*\\z"));
    return identifier.match(name).hasMatch();
}

QString VLDatabase::conflictClauseFor(int policy, const QString &table, const QVariantMap &values)
{
    const QString clause = DBConflictPolicyString(policy);
    if (clause.isNull()) {
        setError(SQLITE_MISUSE, QStringLiteral("no conflict policy %1").arg(policy));
        return QString();
    }
    // A null string tells the caller to stop, with the reason already in the last error; a valid
    // policy never gives one.
    return checkIdentifiers(table, values) ? clause : QString();
}

bool VLDatabase::checkIdentifiers(const QString &table, const QVariantMap &values)
{
    clearError();
    if (!isPlainIdentifier(table)) {
        setError(SQLITE_MISUSE, QStringLiteral("not a table name: %1").arg(table));
        return false;
    }
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!isPlainIdentifier(it.key())) {
            setError(SQLITE_MISUSE, QStringLiteral("not a column name: %1").arg(it.key()));
            return false;
        }
    }
    return true;
}

std::unique_ptr<VLResultSet> VLDatabase::queryFromTableColumnNamesWhereWhereArgsOrderbyGroupbyLimit(
    const QString &table, const QStringList &columnNames, const QString &where, const QVariantList &whereArgs,
    const QString &orderBy, const QString &groupBy, const QString &limit)
{
    if (!checkIdentifiers(table, {}))
        return nullptr;
    QString sql = QStringLiteral("SELECT ");
    sql += columnNames.isEmpty() ? QStringLiteral("*") : columnNames.join(QStringLiteral(", "));
    sql += QStringLiteral(" FROM ") + table;
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    // SQL wants GROUP BY ahead of ORDER BY, the reverse of the parameter order. These clauses and
    // the column names enter the text as given; values belong in whereArgs.
    if (!groupBy.isEmpty())
        sql += QStringLiteral(" GROUP BY ") + groupBy;
    if (!orderBy.isEmpty())
        sql += QStringLiteral(" ORDER BY ") + orderBy;
    if (!limit.isEmpty())
        sql += QStringLiteral(" LIMIT ") + limit;
    return executeQuery(sql, whereArgs);
}

qint64 VLDatabase::insertIntoTableWithContentValues(const QString &table, const QVariantMap &values)
{
    // Policy 1 is "OR ABORT", SQLite's own default: a conflict undoes the failing statement but
    // leaves the surrounding transaction open.
    return insertIntoTableWithContentValuesConflictPolicy(table, values, 1);
}

qint64 VLDatabase::insertIntoTableWithContentValuesConflictPolicy(
    const QString &table, const QVariantMap &values, int policy)
{
    const QString clause = conflictClauseFor(policy, table, values);
    if (clause.isNull())
        return VLDatabaseBuilderFailed;
    QVariantList arguments;
    // Building the text also fills arguments, so it has to be finished before executeUpdate() is
    // given the list.
    const QString sql
        = QStringLiteral("INSERT %1 INTO %2 %3")
              .arg(clause, table, columnsAndPlaceholders(values, QStringLiteral(", "), arguments));
    if (!executeUpdate(sql, arguments))
        return VLDatabaseBuilderFailed;
    return lastInsertRowId();
}

qint64 VLDatabase::updateTableContentValuesWhereWhereArgs(
    const QString &table, const QVariantMap &values, const QString &where, const QVariantList &whereArgs)
{
    return updateTableContentValuesWhereWhereArgsConflictPolicy(table, values, where, whereArgs, 1);
}

qint64 VLDatabase::updateTableContentValuesWhereWhereArgsConflictPolicy(const QString &table,
    const QVariantMap &values, const QString &where, const QVariantList &whereArgs, int policy)
{
    const QString clause = conflictClauseFor(policy, table, values);
    if (clause.isNull())
        return VLDatabaseBuilderFailed;
    QVariantList arguments;
    QString sql = QStringLiteral("UPDATE %1 %2 SET %3")
                      .arg(clause, table, assignments(values, QStringLiteral(", "), arguments));
    // A blank condition updates every row of the table.
    if (!VLIsBlank(where))
        sql += QStringLiteral(" WHERE ") + where;
    // The SET placeholders come first in the text, so their values must come first in the list.
    // Values { a: 1, b: 2 } with where "id=?" and { 7 } give "SET a=?, b=? WHERE id=?" and 1, 2,
    // 7.
    arguments.append(whereArgs);
    if (!executeUpdate(sql, arguments))
        return VLDatabaseBuilderFailed;
    return changes();
}

qint64 VLDatabase::deleteFromTableWhereWhereArgs(
    const QString &table, const QString &where, const QVariantList &whereArgs)
{
    if (!checkIdentifiers(table, {}))
        return VLDatabaseBuilderFailed;
    QString sql = QStringLiteral("DELETE FROM ") + table;
    // A blank condition empties the table, which is how VLBrowsingHistory::deleteAllVisitsInDb()
    // clears the history.
    if (!VLIsBlank(where))
        sql += QStringLiteral(" WHERE ") + where;
    if (!executeUpdate(sql, whereArgs))
        return VLDatabaseBuilderFailed;
    return changes();
}

bool VLDatabase::executeInsertIntoTableWithParameterDictionay(const QString &table, const QVariantMap &values)
{
    if (!checkIdentifiers(table, values))
        return false;
    // An empty map would give "() VALUES ()", which SQLite rejects as a syntax error; this names
    // the cause instead.
    if (values.isEmpty()) {
        setError(SQLITE_MISUSE, QStringLiteral("nothing to insert into %1").arg(table));
        return false;
    }
    QVariantList arguments;
    // "or replace" deletes a row that clashes on a unique key and inserts a new one, so columns
    // absent from values fall back to their defaults rather than keeping what they held.
    const QString sql = QStringLiteral("insert or replace into %1 %2")
                            .arg(table, columnsAndPlaceholders(values, QStringLiteral(","), arguments));
    return executeUpdate(sql, arguments);
}

std::unique_ptr<VLResultSet> VLDatabase::executeQueryColumnsWithParametersDictionaryFromTable(
    const QStringList &columnNames, const QVariantMap &conditions, const QString &table)
{
    if (!checkIdentifiers(table, conditions))
        return nullptr;
    QVariantList arguments;
    QString sql
        = QStringLiteral("select %1 from %2 ")
              .arg(columnNames.isEmpty() ? QStringLiteral("*") : columnNames.join(QLatin1Char(',')), table);
    // All conditions must hold together. A null value matches no row, because a comparison with
    // NULL by "=" is never true.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + assignments(conditions, QStringLiteral(" and "), arguments);
    return executeQuery(sql, arguments);
}

bool VLDatabase::executeUpdateTableWithConditionToValues(
    const QString &table, const QVariantMap &conditions, const QVariantMap &values)
{
    // The keys of both maps end up in the SQL text, so both are checked before any of it is built.
    if (!checkIdentifiers(table, values) || !checkIdentifiers(table, conditions))
        return false;
    QVariantList arguments;
    QString sql
        = QStringLiteral("update %1 set %2").arg(table, assignments(values, QStringLiteral(","), arguments));
    // Appended after the SET values, in the order of the placeholders. Without conditions every
    // row is updated.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + assignments(conditions, QStringLiteral(" and "), arguments);
    qCDebug(lcDatabase, "%s", qUtf8Printable(sql));
    return executeUpdate(sql, arguments);
}

bool VLDatabase::executeDeleteTableWithCondition(const QString &table, const QVariantMap &conditions)
{
    if (!checkIdentifiers(table, conditions))
        return false;
    QVariantList arguments;
    QString sql = QStringLiteral("delete from %1 ").arg(table);
    // Without conditions the statement stays "delete from" the table alone and removes every row.
    if (!conditions.isEmpty())
        sql += QStringLiteral(" where ") + assignments(conditions, QStringLiteral(" and "), arguments);
    return executeUpdate(sql, arguments);
}

/*
 * Steps a SQLite statement and turns the columns of its current row into Qt values. next() records
 * in m_onRow whether there is a row, and the value getters depend on it through validIndex(), so
 * before the first step, past the end and after close() they give null or zero values. Column
 * counts and names need only an open statement.
 */
#include "core/Library/Database/VLResultSet.h"

#include "core/Library/Database/VLDatabase.h"

#include <sqlcipher/sqlite3.h>

#include <cmath>

VLResultSet::VLResultSet(VLDatabase *database, sqlite3_stmt *statement)
    : m_database(database)
    , m_statement(statement)
{ }

VLResultSet::~VLResultSet()
{
    close();
}

bool VLResultSet::next()
{
    if (!m_statement)
        return false;
    const int rc = sqlite3_step(m_statement);
    m_onRow = rc == SQLITE_ROW;
    // The database hears of a failure straight after the step, before another call on the
    // connection can replace SQLite's error. The caller just sees false, as at the end.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && m_database)
        m_database->takeSQLiteError();
    return m_onRow;
}

void VLResultSet::close()
{
    // Makes a second call do nothing, which the destructor relies on after an explicit close().
    if (!m_statement)
        return;
    sqlite3_finalize(m_statement);
    // Cleared before resultSetClosed(), so that a close() reached from there returns at once.
    m_statement = nullptr;
    m_onRow = false;
    if (m_database)
        m_database->resultSetClosed(this);
    m_database = nullptr;
}

int VLResultSet::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : 0;
}

QString VLResultSet::columnNameForIndex(int index) const
{
    if (!m_statement || index < 0 || index >= columnCount())
        return QString();
    return QString::fromUtf8(sqlite3_column_name(m_statement, index));
}

QStringList VLResultSet::columnNames() const
{
    QStringList names;
    for (int i = 0; i < columnCount(); ++i)
        names.append(columnNameForIndex(i));
    return names;
}

int VLResultSet::columnIndexForName(const QString &name) const
{
    for (int i = 0; i < columnCount(); ++i) {
        // With duplicate names the leftmost column wins.
        if (columnNameForIndex(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool VLResultSet::validIndex(int index) const
{
    // SQLite leaves column reads undefined without a current row or with an index out of range, so
    // both are ruled out before a value is read.
    return m_statement && m_onRow && index >= 0 && index < sqlite3_column_count(m_statement);
}

bool VLResultSet::columnIndexIsNull(int index) const
{
    return !validIndex(index) || sqlite3_column_type(m_statement, index) == SQLITE_NULL;
}

int VLResultSet::intForColumnIndex(int index) const
{
    // SQLite gives the low 32 bits of a larger integer: 4294967297 reads as 1.
    return validIndex(index) ? sqlite3_column_int(m_statement, index) : 0;
}

qint64 VLResultSet::longLongIntForColumnIndex(int index) const
{
    return validIndex(index) ? sqlite3_column_int64(m_statement, index) : 0;
}

bool VLResultSet::boolForColumnIndex(int index) const
{
    return longLongIntForColumnIndex(index) != 0;
}

double VLResultSet::doubleForColumnIndex(int index) const
{
    return validIndex(index) ? sqlite3_column_double(m_statement, index) : 0.0;
}

QString VLResultSet::stringForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return QString();
    // The text call comes first because it may convert the value to UTF-8; the byte count then
    // belongs to that form. Passing the count keeps text after an embedded zero byte.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, index));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_statement, index));
}

QByteArray VLResultSet::dataForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return QByteArray();
    const void *blob = sqlite3_column_blob(m_statement, index);
    const int size = sqlite3_column_bytes(m_statement, index);
    if (!blob)
        return QByteArray(""); // an empty blob: present, but no bytes
    return QByteArray(static_cast<const char *>(blob), size);
}

QDateTime VLResultSet::dateForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return QDateTime();
    return dateWithSecondsSince1970(doubleForColumnIndex(index));
}

QVariant VLResultSet::objectForColumnIndex(int index) const
{
    if (columnIndexIsNull(index))
        return QVariant();
    // The type is asked before a getter runs, since a conversion would leave SQLite's answer
    // undefined. NULL has already returned, so the default case is text.
    switch (sqlite3_column_type(m_statement, index)) {
    case SQLITE_INTEGER:
        return QVariant(longLongIntForColumnIndex(index));
    case SQLITE_FLOAT:
        return QVariant(doubleForColumnIndex(index));
    case SQLITE_BLOB:
        return QVariant(dataForColumnIndex(index));
    default:
        return QVariant(stringForColumnIndex(index));
    }
}

double VLResultSet::secondsSince1970(const QDateTime &date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0;
}

QDateTime VLResultSet::dateWithSecondsSince1970(double seconds)
{
    // Rounds because the product can fall just under the whole millisecond: 1.005 * 1000.0 gives
    // 1004.9999999999999, which a plain cast would turn into 1004 instead of 1005.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

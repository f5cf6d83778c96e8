#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

struct sqlite3_stmt;
class VLDatabase;

// A forward cursor over the rows of one prepared statement of a VLDatabase. Made by
// VLDatabase::executeQuery(); used on the thread that runs the connection's queue block and only
// while that block runs. Closing (or destroying) the result set finalises its statement; closing
// the connection closes every result set still open on it, which then reads as exhausted.
//
// Values: a text column is a QString, an integer column qint64, a real double, a blob QByteArray,
// NULL a null QVariant. The typed getters convert as SQLite does (a NULL reads as 0, false, 0.0, a
// null QString, a null QByteArray or an invalid QDateTime); dates are read from seconds since 1970.
// Column names are matched without regard to case. An unknown column name reads as NULL.
class VLResultSet {
public:
    VLResultSet(const VLResultSet &) = delete;
    VLResultSet &operator=(const VLResultSet &) = delete;
    ~VLResultSet();

    // Steps to the next row; false at the end, on an error (read the connection's last error) and
    // once closed.
    bool next();
    void close();
    bool isClosed() const { return m_statement == nullptr; }

    int columnCount() const;
    QString columnNameForIndex(int index) const; // as SQLite reports it
    QStringList columnNames() const;
    int columnIndexForName(const QString &name) const; // -1 when there is no such column

    bool columnIndexIsNull(int index) const;
    int intForColumnIndex(int index) const;
    qint64 longLongIntForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const;
    double doubleForColumnIndex(int index) const;
    QString stringForColumnIndex(int index) const;
    QByteArray dataForColumnIndex(int index) const;
    QDateTime dateForColumnIndex(int index) const;
    QVariant objectForColumnIndex(int index) const;

    bool columnIsNull(const QString &name) const { return columnIndexIsNull(columnIndexForName(name)); }
    int intForColumn(const QString &name) const { return intForColumnIndex(columnIndexForName(name)); }
    qint64 longLongIntForColumn(const QString &name) const
    {
        return longLongIntForColumnIndex(columnIndexForName(name));
    }
    bool boolForColumn(const QString &name) const { return boolForColumnIndex(columnIndexForName(name)); }
    double doubleForColumn(const QString &name) const
    {
        return doubleForColumnIndex(columnIndexForName(name));
    }
    QString stringForColumn(const QString &name) const
    {
        return stringForColumnIndex(columnIndexForName(name));
    }
    QByteArray dataForColumn(const QString &name) const
    {
        return dataForColumnIndex(columnIndexForName(name));
    }
    QDateTime dateForColumn(const QString &name) const
    {
        return dateForColumnIndex(columnIndexForName(name));
    }
    QVariant objectForColumn(const QString &name) const
    {
        return objectForColumnIndex(columnIndexForName(name));
    }

    // A date as the layer stores it and reads it back: seconds since 1970 as a real number.
    static double secondsSince1970(const QDateTime &date);
    static QDateTime dateWithSecondsSince1970(double seconds);

private:
    friend class VLDatabase;
    VLResultSet(VLDatabase *database, sqlite3_stmt *statement);
    bool validIndex(int index) const;

    VLDatabase *m_database;
    sqlite3_stmt *m_statement;
    bool m_onRow = false; // next() last stepped onto a row
};

#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>

class VLDatabaseRowSet;

// One row copied out of a result set: one value per column, in column order (QString for text,
// qint64 for an integer, double for a real, QByteArray for a blob, a null QVariant for NULL). A
// plain value that may cross threads and outlive the block that read it; it shares its set's
// column names, so a name lookup works as long as the row exists.
//
// Getters take a column name (matched without regard to case) or an index. The numeric ones give
// 0, false or 0.0 for NULL and for an unknown column; the others give a null value. The string
// getter gives a number's text, the date getter a number read as seconds since 1970.
class VLDatabaseRow {
public:
    explicit VLDatabaseRow(const VLDatabaseRowSet &rowSet); // an empty row of that set

    const QVariantList &columnData() const { return m_columnData; }
    void appendColumnValue(const QVariant &value) { m_columnData.append(value); }

    int intForColumnIndex(int index) const;
    long longForColumnIndex(int index) const;
    bool boolForColumnIndex(int index) const;
    double doubleForColumnIndex(int index) const;
    QString stringForColumnIndex(int index) const;
    QDateTime dateForColumnIndex(int index) const;
    QByteArray dataForColumnIndex(int index) const;
    QVariant objectForColumnIndex(int index) const;

    int intForColumn(const QString &name) const { return intForColumnIndex(indexOf(name)); }
    long longForColumn(const QString &name) const { return longForColumnIndex(indexOf(name)); }
    bool boolForColumn(const QString &name) const { return boolForColumnIndex(indexOf(name)); }
    double doubleForColumn(const QString &name) const { return doubleForColumnIndex(indexOf(name)); }
    QString stringForColumn(const QString &name) const { return stringForColumnIndex(indexOf(name)); }
    QDateTime dateForColumn(const QString &name) const { return dateForColumnIndex(indexOf(name)); }
    QByteArray dataForColumn(const QString &name) const { return dataForColumnIndex(indexOf(name)); }
    QVariant objectForColumn(const QString &name) const { return objectForColumnIndex(indexOf(name)); }

private:
    int indexOf(const QString &name) const;

    std::shared_ptr<const QStringList> m_columnNames; // lower-cased, shared with the set
    QVariantList m_columnData;
};

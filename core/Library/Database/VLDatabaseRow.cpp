/*
 * Serves typed reads of one copied row. The getters shown here all fetch through
 * objectForColumnIndex(), which answers a null QVariant for an index outside the row, so an
 * unknown name and a NULL column end alike. Conversions are made from the stored QVariant, without
 * SQLite.
 */
#include "core/Library/Database/VLDatabaseRow.h"

#include "core/Library/Database/VLDatabaseRowSet.h"
#include "core/Library/Database/VLResultSet.h"

namespace {

// A whole number as SQLite gives it: a real is cut toward zero, not rounded.
qint64 wholeNumber(const QVariant &value)
{
    // QVariant::toLongLong() would round a double, so 2.7 would give 3; the cast gives 2, and -2
    // for -2.7.
    if (value.typeId() == QMetaType::Double)
        return static_cast<qint64>(value.toDouble());
    return value.toLongLong();
}

} // namespace

VLDatabaseRow::VLDatabaseRow(const VLDatabaseRowSet &rowSet)
    : m_columnNames(rowSet.m_columnNames)
{ }

int VLDatabaseRow::indexOf(const QString &name) const
{
    return m_columnNames->indexOf(name.toLower()); // -1 reads as an unknown column
}

QVariant VLDatabaseRow::objectForColumnIndex(int index) const
{
    return index >= 0 && index < m_columnData.size() ? m_columnData.at(index) : QVariant();
}

int VLDatabaseRow::intForColumnIndex(int index) const
{
    // Keeps the low 32 bits of a larger number: 4294967297 reads as 1.
    return static_cast<int>(wholeNumber(objectForColumnIndex(index)));
}

long VLDatabaseRow::longForColumnIndex(int index) const
{
    return static_cast<long>(wholeNumber(objectForColumnIndex(index)));
}

bool VLDatabaseRow::boolForColumnIndex(int index) const
{
    // A real between -1 and 1 is cut to 0 first, so 0.5 reads as false.
    return wholeNumber(objectForColumnIndex(index)) != 0;
}

double VLDatabaseRow::doubleForColumnIndex(int index) const
{
    return objectForColumnIndex(index).toDouble();
}

QString VLDatabaseRow::stringForColumnIndex(int index) const
{
    const QVariant value = objectForColumnIndex(index);
    return value.isNull() ? QString() : value.toString();
}

QDateTime VLDatabaseRow::dateForColumnIndex(int index) const
{
    const QVariant value = objectForColumnIndex(index);
    bool isNumber = false;
    const double seconds = value.toDouble(&isNumber);
    if (value.isNull() || !isNumber || value.typeId() == QMetaType::QString)
        return QDateTime();
    return VLResultSet::dateWithSecondsSince1970(seconds);
}

QByteArray VLDatabaseRow::dataForColumnIndex(int index) const
{
    const QVariant value = objectForColumnIndex(index);
    return value.isNull() ? QByteArray() : value.toByteArray();
}

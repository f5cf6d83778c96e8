/*
 * Copies what is left of a result set into rows held in memory. The column names are lower-cased
 * once, and each row made from the set shares that one list.
 */
#include "core/Library/Database/VLDatabaseRowSet.h"

#include "core/Library/Database/VLResultSet.h"

namespace {

QStringList lowerCased(const QStringList &names)
{
    QStringList lower;
    lower.reserve(names.size());
    for (const QString &name : names)
        lower.append(name.toLower());
    return lower;
}

} // namespace

VLDatabaseRowSet::VLDatabaseRowSet(const QStringList &columnNames)
    : m_columnNames(std::make_shared<const QStringList>(lowerCased(columnNames)))
{ }

std::shared_ptr<VLDatabaseRowSet> VLDatabaseRowSet::rowSetFromResultSet(VLResultSet *resultSet)
{
    if (!resultSet)
        return nullptr;
    auto rowSet = std::make_shared<VLDatabaseRowSet>(resultSet->columnNames());
    const int columns = resultSet->columnCount();
    // The copy starts after the row the cursor is on. An error ends the loop as the last row does,
    // leaving the rows read so far.
    while (resultSet->next()) {
        VLDatabaseRow row(*rowSet);
        for (int i = 0; i < columns; ++i)
            row.appendColumnValue(resultSet->objectForColumnIndex(i));
        rowSet->appendRow(row);
    }
    return rowSet;
}

int VLDatabaseRowSet::columnIndexForName(const QString &name) const
{
    const int index = m_columnNames->indexOf(name.toLower());
    // This marker lies past the end of a row, so a getter given it still reads null.
    return index < 0 ? 0x7FFFFFFF : index;
}

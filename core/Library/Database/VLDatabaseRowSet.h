#pragma once

#include "core/Library/Database/VLDatabaseRow.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class VLResultSet;

// The rows of a query copied out of its result set, so that they outlive the queue block that ran
// it. Once filled it is a plain value: it may cross threads; one thread at a time changes it.
class VLDatabaseRowSet {
public:
    // Lower-cased column names.
    explicit VLDatabaseRowSet(const QStringList &columnNames = {});

    // Every remaining row of the result set (which stays open); null for a null result set.
    static std::shared_ptr<VLDatabaseRowSet> rowSetFromResultSet(VLResultSet *resultSet);

    const QStringList &columnNames() const { return *m_columnNames; }
    const QList<VLDatabaseRow> &resultRows() const { return m_resultRows; }
    void appendRow(const VLDatabaseRow &row) { m_resultRows.append(row); }

    unsigned count() const { return static_cast<unsigned>(m_resultRows.size()); }
    const VLDatabaseRow &rowAtIndex(unsigned index) const { return m_resultRows.at(index); }
    QList<VLDatabaseRow>::const_iterator begin() const { return m_resultRows.cbegin(); }
    QList<VLDatabaseRow>::const_iterator end() const { return m_resultRows.cend(); }

    // The index of the name in columnNames() (compared lower-cased), or 0x7FFFFFFF.
    int columnIndexForName(const QString &name) const;

private:
    friend class VLDatabaseRow;
    std::shared_ptr<const QStringList> m_columnNames;
    QList<VLDatabaseRow> m_resultRows;
};

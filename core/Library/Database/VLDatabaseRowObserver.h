#pragma once

#include <QtGlobal>

// Told of each row that a statement on one connection inserts, updates or deletes (see
// VLDatabase::setRowObserver). Called inside the changing statement, on the thread running it, so
// it must be quick and must not use the connection. A change that a rollback later undoes is
// reported all the same: an observer that needs the rows' values reads them again afterwards.
class VLDatabaseRowObserver {
public:
    virtual ~VLDatabaseRowObserver() = default;
    // `database` is the schema's name ("main" for the connection's own file), `table` the table's.
    virtual void rowChanged(const char *database, const char *table, qint64 rowId) = 0;
};

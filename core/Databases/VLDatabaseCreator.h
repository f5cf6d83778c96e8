#pragma once

#include <QObject>
#include <QString>

class VLDatabase;

// Creates, migrates and sets up one kind of database file. The database catalogue ("Databases")
// names a creator class per file; the database layer makes a new instance by that name (through
// VLClassRegistry, so a subclass has a Q_INVOKABLE constructor without arguments) for each call,
// on the opening thread, and deletes it afterwards: a creator keeps no state between calls.
//
// createDatabaseDatabaseHandler() and updateDatabaseFromVersionToVersionDatabaseHandler() run
// inside the opening's one exclusive transaction; a failure is reported by throwing (a VLException
// named by the connection's last error message), which rolls the whole opening back and leaves the
// stored version as it was. setUpDatabase() runs after every successful opening, outside that
// transaction. prepareConnection() runs before the version is checked, on every connection to a
// file that reads as a database, outside any transaction: the connection's and the file's settings
// (its journal) that the schema's own writes should already follow.
class VLDatabaseCreator : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A new file (stored version 0): `name` is the file name, `db` the open connection.
    virtual void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) = 0;
    // An existing file stored below the declared version.
    virtual void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &name, quint32 fromVersion, quint32 toVersion, VLDatabase *db)
        = 0;
    // Optional; does nothing unless overridden.
    virtual void setUpDatabase(VLDatabase *db) { Q_UNUSED(db); }
    // Optional; does nothing unless overridden. Failures are logged, never fatal.
    virtual void prepareConnection(VLDatabase *db) { Q_UNUSED(db); }
};

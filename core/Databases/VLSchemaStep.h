#pragma once

#include <QObject>
#include <QStringList>

class VLDatabase;

// A feature's own tables inside a database file that several features share (each user's
// "vlbrowser.db"). The file's creator names its steps by class name and makes them through
// VLClassRegistry, so the database layer includes no feature: each feature registers its step at
// the library's start (VLCoreClasses). A subclass has a Q_INVOKABLE constructor without arguments
// and keeps no state between calls.
//
// Every call runs inside the creator's one exclusive transaction and reports a failure by
// throwing (VLException), which rolls the whole opening back.
class VLSchemaStep : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // A new file: the feature's tables and indexes.
    virtual void createTablesInDB(VLDatabase *db) = 0;
    // A file stored below the current version, on the tablet build. Files written on the way
    // (icons, ...) are added to writtenFiles, so that a rollback can take them back.
    virtual void updateForTablet(VLDatabase *db, quint32 oldVersion, QStringList *writtenFiles) = 0;
    // The same on the phone build.
    virtual void updateForPhone(VLDatabase *db, quint32 oldVersion) = 0;
};

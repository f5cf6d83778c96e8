#pragma once

#include <QString>

#include <memory>

class VLDatabase;

// Opens one database file and brings its schema to the declared version, once: the stored version
// is SQLite's user version ("PRAGMA user_version"), 0 for a new file. When it is lower than the
// declared one, createDatabase() (stored 0) or updateDatabaseFromTo() runs inside one exclusive
// transaction together with the writing of the declared version; anything failing in there (a
// hook throwing, the version write, the commit) rolls the transaction back, leaves the stored
// version and skips the set-up. A file stored at a higher version than declared (written by a newer
// release) is left as it is. setUpDatabase() follows every successful check. A failed create or
// update fails the opening: the connection is closed and forgotten, and the next call tries again.
// Whenever the file is opened, group and others lose their rights to it (a new file is 0600).
//
// Used on one thread at a time (the database manager opens files under its lock).
class VLDatabaseHelper {
public:
    VLDatabaseHelper(const QString &path, quint32 version);
    virtual ~VLDatabaseHelper();
    VLDatabaseHelper(const VLDatabaseHelper &) = delete;
    VLDatabaseHelper &operator=(const VLDatabaseHelper &) = delete;

    // Opens the file and checks its schema on first use; null when the file could not be opened,
    // its version could not be read, or its schema could not be created or updated (the helper
    // then forgets the connection, and a later call tries again).
    std::shared_ptr<VLDatabase> database();
    bool opened() const { return m_opened; }
    quint32 declaredVersion() const { return m_version; }

    bool openDB();
    bool initDB();
    // The stored version; -1 when it cannot be read (not a database, wrong key, I/O error).
    qint64 DBVersion();
    bool setDBVersion(quint32 version);

protected:
    virtual void createDatabase(VLDatabase *db) = 0;
    virtual void updateDatabaseFromTo(VLDatabase *db, quint32 fromVersion, quint32 toVersion) = 0;
    virtual void setUpDatabase(VLDatabase *db) = 0;
    const QString &path() const { return m_path; }

private:
    QString m_path;
    quint32 m_version;
    std::shared_ptr<VLDatabase> m_database;
    bool m_opened = false;
};

#pragma once

#include <QString>

#include <memory>

class VLDatabase;

// Posted on the main thread, once per file, when a file that was not a readable database (damaged,
// or written with another key) was moved aside and a fresh one made in its place. userInfo:
// "file" the file name ("vlbrowser.db"), "path" its full path, "movedTo" where the old bytes are.
extern const QString VLDatabaseRecoveredNotification; // "vl:database_recovered"

// Opens one database file and brings its schema to the declared version, once: the stored version
// is SQLite's user version ("PRAGMA user_version"), 0 for a new file. When it is lower than the
// declared one, createDatabase() (stored 0) or updateDatabaseFromTo() runs inside one exclusive
// transaction together with the writing of the declared version; anything failing in there (a
// hook throwing, the version write, the commit) rolls the transaction back, leaves the stored
// version and skips the set-up. A file stored at a higher version than declared (written by a newer
// release) is left as it is. setUpDatabase() follows every successful check. A failed create or
// update fails the opening: the connection is closed and forgotten, and the next call tries again.
// Whenever the file is opened, group and others lose their rights to it (a new file is 0600).
// For the files whose helper recoversDamagedFile(): a file SQLite refuses as no database of ours
// (garbage, a damaged header, another key) is renamed to "<name>.unreadable-<time>"
// (VLPropertyList::moveAside()) with its bytes untouched, a fresh file is made in its place and
// VLDatabaseRecoveredNotification tells the user once; a file that merely cannot be read now (an
// I/O error, a lock) is left alone. Other files that cannot be read fail the opening.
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

    // Renames a file that is no database (as every unreadable file the program keeps is renamed),
    // together with the journal or log SQLite keeps beside it, which belongs to it and never to a
    // fresh file; the new name of the file, or an empty string when it could not be moved.
    static QString moveDamagedFileAside(const QString &path);

protected:
    virtual void createDatabase(VLDatabase *db) = 0;
    virtual void updateDatabaseFromTo(VLDatabase *db, quint32 fromVersion, quint32 toVersion) = 0;
    virtual void setUpDatabase(VLDatabase *db) = 0;
    // Before the schema is checked, on a file that reads as a database (no transaction open).
    virtual void prepareConnection(VLDatabase *) { }
    // Whether an unreadable file is moved aside and made anew rather than failing the opening.
    virtual bool recoversDamagedFile() const { return false; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    quint32 m_version;
    std::shared_ptr<VLDatabase> m_database;
    bool m_opened = false;
};

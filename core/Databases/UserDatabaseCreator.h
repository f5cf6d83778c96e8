#pragma once

#include "core/Databases/VLDatabaseCreator.h"

#include <QString>

// Posted by the per-user database's set-up after every successful opening of a user's
// "vlbrowser.db", synchronously on the opening thread and inside the database manager's lock,
// with the open connection (VLDatabase *) as its object. Observers install what must be in place
// before the file is used (the bookmark sync's update hook) and must not wait for the main thread.
extern const QString VLSetUpBMTableNotification; // "vl:set_up_bm_table"
// Posted when a user's "vlbrowser.db" is made new (there was none, or an unreadable one was moved
// aside), synchronously on the opening thread, inside the database manager's lock and the
// creation's transaction, before the set-up, with the connection (VLDatabase *) as its object.
// What was kept elsewhere about the old file's content no longer holds (the bookmark sync's
// version of it): observers forget it. They must not wait for the main thread.
extern const QString VLUserDatabaseCreatedNotification; // "vl:user_database_created"

// The creator of each user's "vlbrowser.db": history, quickdial_v2, bookmarks (with "reserved"),
// syninfo, received_file_paths and the index "parentIndex". The quick-access and bookmark tables
// are the features' own schema steps (QDSchemaStep, BookmarkSchemaStep), made by class name. Every
// statement's result is checked: a failure throws, so the opening rolls back; only the tablet's
// quick-dial move is optional, it logs its failure and the update goes on (QDDataBaseUtils).
class UserDatabaseCreator : public VLDatabaseCreator {
    Q_OBJECT

public:
    Q_INVOKABLE explicit UserDatabaseCreator(QObject *parent = nullptr);

    void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) override;
    // By the build's project type: the tablet (1) and the phone (0) have their own steps; a stored
    // version below 2 also moves the old quick-dial table. Every other step adds only what is
    // missing, so it runs again harmlessly.
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &name, quint32 fromVersion, quint32 toVersion, VLDatabase *db) override;
    void setUpDatabase(VLDatabase *db) override;
    // A write-ahead log, as the shared file's (CommonDatabaseCreator::useWriteAheadLog()): history,
    // bookmarks and tiles are written while pages load and files move, and another thread's read
    // waits for no synced commit. Another program's connection reading the file holds no writer
    // up, and sees every commit made before its read began.
    void prepareConnection(VLDatabase *db) override;

    // received_file_paths, when no table of that name exists.
    void createReceivedFilePathsTable(VLDatabase *db);
    void updateReceivedFilePathsTableUnderVersion3OldVersion(VLDatabase *db, quint32 oldVersion);

private:
    void updateForTablet(VLDatabase *db, quint32 oldVersion);
    void updateForPhone(VLDatabase *db, quint32 oldVersion);
};

#pragma once

#include "core/Databases/VLDatabaseCreator.h"

class VLWorker;

// The creator of the shared "common.db": download, cloudtask (with "user_id") and filestatus.
// A failing step throws, so the opening rolls back, except the optional ones that only log and let
// the update go on: the copy of the download paths into filestatus and the cloudtask "user_id"
// column.
class CommonDatabaseCreator : public VLDatabaseCreator {
    Q_OBJECT

public:
    Q_INVOKABLE explicit CommonDatabaseCreator(QObject *parent = nullptr);

    void createDatabaseDatabaseHandler(const QString &name, VLDatabase *db) override;
    // Always both steps below, in order.
    void updateDatabaseFromVersionToVersionDatabaseHandler(
        const QString &name, quint32 fromVersion, quint32 toVersion, VLDatabase *db) override;
    // Every connection, before the schema is made or updated: a write-ahead log, synced at its
    // checkpoints rather than at each commit. A commit never checkpoints on its own thread: once
    // the log holds 1000 pages a passive checkpoint runs on checkpoints(), on a connection of its
    // own.
    void prepareConnection(VLDatabase *db) override;
    // What prepareConnection() does, for the creators of other files written on the main thread.
    // A new file is in the log from its first page on: no rollback journal is made or synced.
    static void useWriteAheadLog(VLDatabase *db);
    // The worker of the checkpoints: a thread of its own, since a checkpoint syncs the disk. At the
    // quit one not started is dropped: the log stays whole, and the next opening copies it back.
    static VLWorker &checkpoints();

    // cloudtask without "user_id", then filestatus.
    void createCloudDownloadTablesOnV2(VLDatabase *db);
    // cloudtask with "user_id", then filestatus.
    void createCloudDownloadTablesOnV3(VLDatabase *db);
    // From version 1 or less: the file-sync tables, a filestatus row of type 1 for every download's
    // destination path (logged only), and the download column "create_time" when missing.
    void updateDownloadTableToVersion2WithOldVersion(VLDatabase *db, quint32 oldVersion);
    // Any version: the cloudtask column "user_id" when it is missing, or cloudtask and filestatus
    // whole when the file has no cloudtask (logged only).
    void updateDownloadTableToVersion3WithOldVersion(VLDatabase *db, quint32 oldVersion);

private:
    void createFileStatusTable(VLDatabase *db);
};

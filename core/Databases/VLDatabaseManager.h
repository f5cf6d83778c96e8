#pragma once

#include "core/Utils/VLSingleton.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

class VLDatabase;
class VLDatabaseQueue;
class VLDBhandler;

// Turns database files into cached connections: one VLDatabaseQueue per full path, kept open for
// the life of the process (until cleanup()). The first request for a path opens the file and brings
// its schema to the version the catalogue (the resource "Databases": file name -> {"version",
// "creator"}) declares, then lets the creator set the connection up (the per-user file's set-up
// posts "vl:set_up_bm_table" synchronously).
//
// One recursive lock guards both caches and the whole of an opening, on the requesting thread: a
// second thread asking for any queue meanwhile waits, and the set-up's observers run inside the
// lock. They must never wait for the main thread. A file that cannot be opened is not cached: the
// request gets a queue that runs no block (and says why in the log), and the next request tries the
// file again.
class VLDatabaseManager : public VLSingleton {
    VL_SINGLETON(VLDatabaseManager)

public:
    // Puts SQLite in its serialized threading mode. Start-up (and the one-time file move, which may
    // be the first to open a database) call it before anything else touches SQLite; it runs once.
    static void configureSQLite();

    std::shared_ptr<VLDatabaseQueue> databaseQueueWithPath(const QString &path);
    // A connection of its own (not guarded by any queue), cached per path the same way; null when
    // the file cannot be opened.
    std::shared_ptr<VLDatabase> databaseWithPath(const QString &path);
    // The handler for the path, described by the catalogue entry of its file name.
    std::unique_ptr<VLDBhandler> DBHelperWithPath(const QString &path);

private:
    VLDatabaseManager();
    ~VLDatabaseManager() override;
    void singletonDealloc() override;

    std::recursive_mutex m_lock; // guards both caches and every opening
    QHash<QString, std::shared_ptr<VLDatabaseQueue>> m_databaseQueueDic;
    QHash<QString, std::shared_ptr<VLDatabase>> m_databaseDic;
};

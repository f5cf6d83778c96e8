#pragma once

#include "core/Utils/VLSingleton.h"

#include <QHash>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class VLDatabase;
class VLDatabaseQueue;
class VLDBhandler;

// Turns database files into cached connections: one VLDatabaseQueue per full path, kept open for
// the life of the process (until cleanup()). The first request for a path opens the file and brings
// its schema to the version the catalogue (the resource "Databases": file name -> {"version",
// "creator"}) declares, then lets the creator set the connection up (the per-user file's set-up
// posts "vl:set_up_bm_table" synchronously).
//
// Each path has its own state: a file is opened, keyed and migrated on the requesting thread under
// that path's own lock, so a second thread asking for the same path meanwhile waits for that
// opening (and gets the same queue), while a request for a path already open, or for another
// path, is answered without waiting for it. The set-up's observers run inside the path's lock;
// they must never wait for the main thread. A file that cannot be opened is not cached: the
// request gets a queue that runs no block (and says why in the log), and the next request tries the
// file again.
//
// cleanup() closes every connection, each on a thread of its own, all at once: a close checkpoints
// the write-ahead log into the file and syncs it, which on a busy disk takes as long as the disk
// does, and the closes of several files then take about the longest one rather than their sum. It
// waits for as long as closes keep ending (one within closeStallBound() of the last, or of the
// start); once none has ended for that long, the closes under way are left to run on while the
// process ends (their files are then as a kill leaves them: SQLite replays the log at the next
// open, and every commit is in it) and the log names them. The log says each close's length.
class VLDatabaseManager : public VLSingleton {
    VL_SINGLETON(VLDatabaseManager)

public:
    // Puts SQLite in its serialized threading mode. Start-up (and the one-time file move, which may
    // be the first to open a database) call it before anything else touches SQLite; it runs once.
    static void configureSQLite();

    // How long cleanup() waits for a close while none ends: a disk that answers nothing.
    static constexpr std::chrono::milliseconds kCloseStallBound { 60000 };
    static std::chrono::milliseconds closeStallBound();
    static void setCloseStallBoundForTesting(std::chrono::milliseconds bound); // 0: kCloseStallBound

    std::shared_ptr<VLDatabaseQueue> databaseQueueWithPath(const QString &path);
    // A connection of its own (not guarded by any queue), cached per path the same way; null when
    // the file cannot be opened.
    std::shared_ptr<VLDatabase> databaseWithPath(const QString &path);
    // The handler for the path, described by the catalogue entry of its file name.
    std::unique_ptr<VLDBhandler> DBHelperWithPath(const QString &path);

private:
    // One path's cached value (a queue or a bare connection) and the lock its opening holds.
    template <typename T> struct Slot {
        std::recursive_mutex opening; // held while the file is opened; recursive for the set-up's
                                      // observers
        std::shared_ptr<T> value; // guarded by m_lock; set once the file is open
    };
    template <typename T> using Slots = QHash<QString, std::shared_ptr<Slot<T>>>;

    VLDatabaseManager();
    ~VLDatabaseManager() override;
    void singletonDealloc() override;
    // The cached value of the path, else made by open() under the path's own lock (not cached when
    // open() answers null).
    template <typename T>
    std::shared_ptr<T> cachedOrOpened(
        Slots<T> &cache, const QString &key, const std::function<std::shared_ptr<T>()> &open);
    // Takes every slot out of the cache and hands back, for each value once its opening is over,
    // what closes it.
    struct Closing {
        QString name; // in the log
        std::function<void()> close;
    };
    template <typename T> std::vector<Closing> takeAll(Slots<T> &cache, const QString &kind);
    // Runs the closes side by side, each on a worker of its own, for as long as they keep ending.
    static void closeSideBySide(std::vector<Closing> closings);

    std::mutex m_lock; // guards both caches and every slot's value; never held while a file opens
    Slots<VLDatabaseQueue> m_databaseQueueDic;
    Slots<VLDatabase> m_databaseDic;
};

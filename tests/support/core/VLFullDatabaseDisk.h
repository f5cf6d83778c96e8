#pragma once

#include "core/Library/Database/VLDatabase.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <string>

#include <sqlcipher/sqlite3.h>

// The disk under a database filling up: a SQLite file system over the usual one that, while a
// file is named full, refuses every write to it (and to its journal and write-ahead log) with
// SQLITE_FULL, as a device with no room left does; reads, locks and truncation go on. Until then
// it only passes every call on. It also counts the writes to each file: a commit writes each page
// it changed to the write-ahead log again.
//
// install() makes it the default file system of the process (after SQLite's threading mode is
// set): a database opened before that keeps the usual one, so a test program installs it from a
// static initialiser (before main). Any thread.
class VLFullDatabaseDisk {
public:
    static bool install()
    {
        static const bool installed = [] {
            // SQLite's threading mode is set before its first use, as the browser sets it.
            VLDatabase::configureSQLite();
            sqlite3_vfs *usual = sqlite3_vfs_find(nullptr);
            if (!usual)
                return false;
            state().usual = usual;
            sqlite3_vfs &shim = state().vfs;
            shim = *usual;
            shim.pNext = nullptr;
            shim.zName = "vl-full-disk";
            shim.szOsFile = int(sizeof(File)) + usual->szOsFile;
            shim.xOpen = &open;
            return sqlite3_vfs_register(&shim, 1) == SQLITE_OK;
        }();
        return installed;
    }

    // The writes to the database file at path and its companions so far.
    static int writesOf(const QString &path)
    {
        const std::string prefix = path.toStdString();
        std::lock_guard<std::mutex> lock(state().mutex);
        int writes = 0;
        for (const auto &[file, count] : state().writes) {
            if (file.compare(0, prefix.size(), prefix) == 0)
                writes += count;
        }
        return writes;
    }

    // The database file at path (and its companions) gets no more room; an empty path: room again.
    static void setFull(const QString &path)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().fullPath = path.toStdString();
        state().full = !path.isEmpty();
    }

private:
    struct File {
        sqlite3_file base;
        sqlite3_file *usual;
        std::string path;
    };
    struct State {
        sqlite3_vfs vfs {};
        sqlite3_vfs *usual = nullptr;
        std::mutex mutex;
        std::string fullPath;
        std::atomic<bool> full { false };
        std::map<std::string, int> writes; // guarded by mutex
    };
    static State &state()
    {
        static State s;
        return s;
    }
    static sqlite3_file *usual(sqlite3_file *file) { return reinterpret_cast<File *>(file)->usual; }
    static bool refuses(sqlite3_file *file)
    {
        if (!state().full)
            return false;
        std::lock_guard<std::mutex> lock(state().mutex);
        const std::string &path = reinterpret_cast<File *>(file)->path;
        return state().full && !state().fullPath.empty()
            && path.compare(0, state().fullPath.size(), state().fullPath) == 0;
    }

    static int open(sqlite3_vfs *, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *shim = reinterpret_cast<File *>(file);
        shim->base.pMethods = nullptr;
        shim->usual = reinterpret_cast<sqlite3_file *>(shim + 1);
        new (&shim->path) std::string(name ? name : "");
        const int rc = state().usual->xOpen(state().usual, name, shim->usual, flags, outFlags);
        if (rc != SQLITE_OK || !shim->usual->pMethods) {
            shim->path.~basic_string();
            return rc;
        }
        shim->base.pMethods = methods(shim->usual->pMethods->iVersion);
        return rc;
    }

    static const sqlite3_io_methods *methods(int version)
    {
        static const sqlite3_io_methods table[] = { makeMethods(1), makeMethods(2), makeMethods(3) };
        return &table[qBound(1, version, 3) - 1];
    }

    static sqlite3_io_methods makeMethods(int version)
    {
        sqlite3_io_methods m {};
        m.iVersion = version;
        m.xClose = [](sqlite3_file *f) {
            sqlite3_file *u = usual(f);
            const int rc = u->pMethods->xClose(u);
            reinterpret_cast<File *>(f)->path.~basic_string();
            return rc;
        };
        m.xRead = [](sqlite3_file *f, void *data, int amount, sqlite3_int64 offset) {
            return usual(f)->pMethods->xRead(usual(f), data, amount, offset);
        };
        m.xWrite = [](sqlite3_file *f, const void *data, int amount, sqlite3_int64 offset) {
            if (refuses(f))
                return SQLITE_FULL;
            {
                std::lock_guard<std::mutex> lock(state().mutex);
                ++state().writes[reinterpret_cast<File *>(f)->path];
            }
            return usual(f)->pMethods->xWrite(usual(f), data, amount, offset);
        };
        m.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) {
            return usual(f)->pMethods->xTruncate(usual(f), size);
        };
        m.xSync = [](sqlite3_file *f, int flags) { return usual(f)->pMethods->xSync(usual(f), flags); };
        m.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) {
            return usual(f)->pMethods->xFileSize(usual(f), size);
        };
        m.xLock = [](sqlite3_file *f, int level) { return usual(f)->pMethods->xLock(usual(f), level); };
        m.xUnlock = [](sqlite3_file *f, int level) { return usual(f)->pMethods->xUnlock(usual(f), level); };
        m.xCheckReservedLock
            = [](sqlite3_file *f, int *out) { return usual(f)->pMethods->xCheckReservedLock(usual(f), out); };
        m.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            return usual(f)->pMethods->xFileControl(usual(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file *f) { return usual(f)->pMethods->xSectorSize(usual(f)); };
        m.xDeviceCharacteristics
            = [](sqlite3_file *f) { return usual(f)->pMethods->xDeviceCharacteristics(usual(f)); };
        if (version >= 2) {
            m.xShmMap = [](sqlite3_file *f, int region, int size, int extend, void volatile **out) {
                return usual(f)->pMethods->xShmMap(usual(f), region, size, extend, out);
            };
            m.xShmLock = [](sqlite3_file *f, int offset, int n, int flags) {
                return usual(f)->pMethods->xShmLock(usual(f), offset, n, flags);
            };
            m.xShmBarrier = [](sqlite3_file *f) { usual(f)->pMethods->xShmBarrier(usual(f)); };
            m.xShmUnmap
                = [](sqlite3_file *f, int remove) { return usual(f)->pMethods->xShmUnmap(usual(f), remove); };
        }
        if (version >= 3) {
            m.xFetch = [](sqlite3_file *f, sqlite3_int64 offset, int amount, void **out) {
                return usual(f)->pMethods->xFetch(usual(f), offset, amount, out);
            };
            m.xUnfetch = [](sqlite3_file *f, sqlite3_int64 offset, void *page) {
                return usual(f)->pMethods->xUnfetch(usual(f), offset, page);
            };
        }
        return m;
    }
};

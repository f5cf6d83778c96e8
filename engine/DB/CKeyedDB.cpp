#include "DB/CKeyedDB.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

#ifdef VLCS_DB_FAULT_HOOK
#include <atomic>

namespace {
std::atomic<long> g_failAt { 0 };
std::atomic<long> g_run { 0 };

// True for the statement the test chose.
bool injectedFailure()
{
    const long n = ++g_run;
    long at = g_failAt.load();
    return at > 0 && n == at && g_failAt.compare_exchange_strong(at, 0);
}
} // namespace
#endif

namespace CKeyedDB {

#ifdef VLCS_DB_FAULT_HOOK
void failStatement(long n)
{
    g_run = 0;
    g_failAt = n;
}

long statementsRun()
{
    return g_run.load();
}
#endif

int step(sqlite3_stmt *statement)
{
#ifdef VLCS_DB_FAULT_HOOK
    if (injectedFailure())
        return SQLITE_IOERR;
#endif
    return sqlite3_step(statement);
}

int open(const std::string &path, const std::string &key, sqlite3 **db)
{
    *db = nullptr;
    wchar_mkdirs(path, 0700);
    // Created before SQLite sees it, so the file never exists with the default mode; SQLite gives
    // its journals the mode of the main file.
    // A link in its place is never followed, and only a regular file of this user is used: the
    // file gets the user's token or caches, and SQLite would write through anything it opens.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        GlobalLogger::instance()->error("%s cannot be opened as a file of its own\n", path.c_str());
        return SQLITE_CANTOPEN;
    }
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        ::close(fd);
        GlobalLogger::instance()->error("%s is not a regular file of this user: left alone\n", path.c_str());
        return SQLITE_CANTOPEN;
    }
    fchmod(fd, 0600);
    ::close(fd);
    sqlite3 *handle = nullptr;
    int rc = sqlite3_open(path.c_str(), &handle);
    if (rc == SQLITE_OK)
        rc = sqlite3_key(handle, key.data(), int(key.size()));
    if (rc != SQLITE_OK) {
        sqlite3_close(handle);
        return rc;
    }
    // A write-ahead log, synced only when it is copied back into the file: with a rollback journal
    // every commit syncs the journal twice, the file and its folder, a second or more each while
    // other programs write to the same disk, and a sync run commits after every few files. A
    // commit in the log survives the process's end (a kill included); an end of the system may
    // lose the last commits, which leaves the engine where a kill before them would, and a run
    // recovers from that. Not counted as a statement (the fault hook's numbering stays the
    // runs'); a file under another key refuses it, and its first statement then says so.
    if (sqlite3_exec(handle, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) == SQLITE_OK)
        sqlite3_exec(handle, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    *db = handle;
    return SQLITE_OK;
}

void close(sqlite3 *&db)
{
    if (db)
        sqlite3_close_v2(db);
    db = nullptr;
}

void discard(const std::string &path)
{
    unlink(path.c_str());
    // A log left beside the fresh file would be read into it.
    for (const char *suffix : { "-journal", "-wal", "-shm" })
        unlink((path + suffix).c_str());
}

int exec(sqlite3 *db, const char *sql)
{
#ifdef VLCS_DB_FAULT_HOOK
    if (injectedFailure())
        return SQLITE_IOERR;
#endif
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
}

void rollback(sqlite3 *db)
{
    if (db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
}

} // namespace CKeyedDB

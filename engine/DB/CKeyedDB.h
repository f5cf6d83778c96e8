// What the engine's three database files share: each is created private to this user (0600,
// folders 0700: they hold the session token and the content caches), keyed with its key text right
// after opening, and replaced by a fresh file once when it does not decrypt under that key.
// Engine thread only. Key texts are never written to the log.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <string>

namespace CKeyedDB {

// Opens and keys the file, with a write-ahead log whose commits wait for no sync. SQLITE_OK, or
// the failure code with *db null.
int open(const std::string &path, const std::string &key, sqlite3 **db);
void close(sqlite3 *&db);
// Deletes the file, its log and journal, so the next open starts empty.
void discard(const std::string &path);
// Runs a statement without results; the SQLite result code.
int exec(sqlite3 *db, const char *sql);
// sqlite3_step; every statement of the engine's databases runs through here or exec.
int step(sqlite3_stmt *statement);

#ifdef VLCS_DB_FAULT_HOOK
// Tests only (the static library): the n-th statement from now fails with SQLITE_IOERR, once;
// 0 fails none. Any thread.
void failStatement(long n);
// Statements run since the last failStatement.
long statementsRun();
#endif
// Ends the open transaction without keeping it.
void rollback(sqlite3 *db);

} // namespace CKeyedDB

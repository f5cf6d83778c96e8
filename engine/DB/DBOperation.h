// The two database files of one open app, both keyed with the user id followed by the app name:
// "<app data folder>/<user id>_cache_1.db" (table Meta: the content hashes of local files) and
// "<app data folder>/<user id>_sp.db" (table sp: the persisted server and local snapshots).
// Every statement binds the app's name, so one file never shows another app's rows.
//
// Results: 0; -1 the file cannot be opened; -2 a statement cannot be prepared (or the key was
// refused twice); -3 a statement fails or finds no row; -4 a row is malformed; -5 (getSnapshot)
// the read fails; a positive value is the SQLite code of a failed BEGIN or COMMIT. Engine thread
// only; files open on first use.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "DB/CKeyedDB.h"
#include "DB/SnapshotData.h"
#include "FileSystem/file.h"

class DBOperation {
public:
    DBOperation(const std::string &dataFolder, const std::string &userId, const std::string &app);
    virtual ~DBOperation();
    DBOperation(const DBOperation &) = delete;
    DBOperation &operator=(const DBOperation &) = delete;

    int openMetaDB();
    int openSnapshotDB();

    // Meta writes are batched: the first setMeta begins a transaction that later writes join and
    // commitMeta ends. A failed write rolls the whole batch back.
    int setMeta(const std::string &path, const RegFileMeta &meta);
    int getMeta(const std::string &path, RegFileMeta &meta);
    int delMeta(const std::string &path);
    // Deletes every row whose path sorts after path (byte order).
    int delMetaAfter(const std::string &path);
    // Up to limit rows in path order, after start when it is given. Stops with 0 at a malformed row.
    int enumMeta(
        const std::string *start, int limit, std::map<std::string, std::unique_ptr<RegFileMeta>> &metas);
    int getPath(const unsigned char *hash, std::set<std::string> &paths);
    int commitMeta();

    int setSnapshot(const SnapshotData &snapshot, const std::string &app, int local_flag);
    // Both maps of an app in one transaction: both are stored or neither (and one commit, not two).
    int setSnapshots(const SnapshotData &local, const SnapshotData &server, const std::string &app);
    // The maps given (a null one keeps its stored row) in one transaction: all or none.
    int setSnapshots(const SnapshotData *local, const SnapshotData *server, const std::string &app);
    // -3 when none was ever saved; -5 when the statement failed (whatever is saved stays unread).
    int getSnapshot(SnapshotData &snapshot, const std::string &app, int local_flag);

    // Closes both files; a pending Meta batch is dropped.
    void clean();

    const std::string &metaPath() const { return m_strMetaPath; }
    const std::string &snapshotPath() const { return m_strSnapshotPath; }

private:
    int openAppDB(sqlite3 *&db, const std::string &path, const char *schema, const char *name);
    // Prepares sql on the Meta file, opening it first: 0, -1 or -2.
    int prepareMeta(const char *sql, sqlite3_stmt **st);
    int runMetaPathStatement(const char *sql, const std::string &path);

    bool m_bMetaTrans = false;
    std::string m_strMetaPath;
    std::string m_strSnapshotPath;
    sqlite3 *m_pMetaDB = nullptr;
    // setMeta's two statements, prepared on first use; finalized by clean before the file closes.
    sqlite3_stmt *m_pUpdateMeta = nullptr;
    sqlite3_stmt *m_pInsertMeta = nullptr;
    sqlite3 *m_pSnapshotDB = nullptr;
    bool m_bReopen = false;
    std::string m_strUserId;
    std::string m_strApp;
};

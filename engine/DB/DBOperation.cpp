/*
 * Caches file hash records and app snapshots in two keyed SQLite files, each opened by openAppDB
 * when first needed. The Meta calls share one connection: setMeta leaves a transaction open across
 * calls, so reads see its unsaved rows and deletes join it until commitMeta ends it. Snapshots
 * have their own connection and are not held up by that batch. Rows read back from Meta pass
 * through readMetaRow, which checks the stored lengths before it fills a record.
 */
#include "DB/DBOperation.h"

#include <climits>
#include <cstring>

#include "Utils/GlobalLogger.h"

namespace {

// The path alone is the key, so a path has one row whatever its app, and setMeta's update rewrites
// the app column along with the rest. SQLite ignores case in table names: Meta here and meta below
// are the same table.
const char *const kMetaSchema
    = "CREATE TABLE IF NOT EXISTS Meta(path TEXT PRIMARY KEY, app TEXT, hash BLOB, size BIG INTEGER, "
      "mtime BIG INTEGER, hhash BLOB, hdata BLOB, hsig BLOB);";
// The double key gives each app two rows at most: local_flag 1 for the local snapshot and 0 for
// the server's. kSetSnapshot replaces the row of the same pair.
const char *const kSnapshotSchema
    = "CREATE TABLE IF NOT EXISTS sp(app TEXT, local_flag INTEGER, rev INTEGER, hash BLOB, data "
      "BLOB,primary key(app,local_flag)) ;";
// A row is rewritten where it stands, and inserted only when its path has none: a REPLACE would
// delete it and insert it anew at the end of the table, touching its index entry and a page at the
// end besides its own, so a batch of changes would dirty twice the pages (and spill them to the
// file once more than the page cache holds, the sooner the larger the table).
const char *const kUpdateMeta
    = "UPDATE meta SET hash=?, size=?, mtime=?, hhash=?, hdata=?, hsig=?, app=? WHERE path=?;";
const char *const kInsertMeta
    = "INSERT INTO meta (hash,size,mtime,hhash,hdata,hsig,app,path) VALUES(?, ?, ?, ?, ?, ?, ?, ?);";
const char *const kGetMeta
    = "SELECT path,hash,size,mtime,hhash,hdata,hsig FROM meta WHERE path = ? and app= ?;";
const char *const kDelMeta = "DELETE FROM meta WHERE path = ? and app= ?;";
// The comparison is strict: after "b", the row "b" stays and "c" goes.
const char *const kDelMetaAfter = "DELETE FROM meta WHERE path > ? and app= ?;";
// Made for paging, with the last path of one page as the start of the next. With rows a, b, c and
// a limit of 2, the first page is a, b, and starting after b gives c.
const char *const kEnumMetaAfter = "SELECT path,hash,size,mtime,hhash,hdata,hsig FROM meta WHERE path "
                                   "> ? and app=? ORDER BY path LIMIT ?;";
const char *const kEnumMeta
    = "SELECT path,hash,size,mtime,hhash,hdata,hsig FROM meta where app=? ORDER BY path LIMIT ? ;";
// The schema gives hash no index, so this searches the table row by row. Files with equal content
// share a hash, hence the set of paths in getPath.
const char *const kGetPath = "SELECT path FROM meta WHERE hash = ? and app= ? ;";
const char *const kSetSnapshot = "REPLACE INTO sp(app,local_flag,rev,hash,data) VALUES(?, ?, ?, ?, ?) ;";
const char *const kGetSnapshot = "SELECT rev,hash,data FROM sp WHERE app = ? and local_flag=? ;";

// Largest file size a row may hold (2^53, as the service's sizes).
const uint64_t kMaxStoredSize = uint64_t(1) << 53;

GlobalLogger *logger()
{
    return GlobalLogger::instance();
}

// The binders take a length as int: a longer value is refused (SQLITE_TOOBIG) before it could be
// cut to a wrong length, and the parameter stays unbound.
int bindText(sqlite3_stmt *st, int index, const std::string &text)
{
    if (text.size() > size_t(INT_MAX))
        return SQLITE_TOOBIG;
    return sqlite3_bind_text(st, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

int bindBlob(sqlite3_stmt *st, int index, const void *data, size_t length)
{
    if (length > size_t(INT_MAX))
        return SQLITE_TOOBIG;
    // An empty vector may hand over a null pointer, which SQLite would store as NULL; the literal
    // makes it a blob of zero bytes.
    return sqlite3_bind_blob(st, index, length ? data : "", int(length), SQLITE_TRANSIENT);
}

// Copies a blob column into out when it is exactly that long.
bool readExact(sqlite3_stmt *st, int column, unsigned char *out, size_t length)
{
    // A NULL column counts as zero bytes, so it passes only when nothing is expected, and then its
    // null pointer is not touched.
    if (size_t(sqlite3_column_bytes(st, column)) != length)
        return false;
    if (length)
        memcpy(out, sqlite3_column_blob(st, column), length);
    return true;
}

// Columns path,hash,size,mtime,hhash,hdata,hsig. 0, or -4 at the first field that does not fit
// (what was copied before stays).
int readMetaRow(sqlite3_stmt *st, RegFileMeta &meta)
{
    if (!readExact(st, 1, meta.fh, kHashSize))
        return -4;
    // The size sizes the segment digests: it must agree with the stored digests before anything
    // is allocated from it.
    const sqlite3_int64 size = sqlite3_column_int64(st, 2);
    // The limit is checked before segmentCount sees the number. A size of three segments, for
    // example, must come with exactly 3 * kHashSize bytes in hdata; otherwise the row is refused.
    if (size < 0 || uint64_t(size) > kMaxStoredSize
        || uint64_t(sqlite3_column_bytes(st, 5)) != segmentCount(uint64_t(size)) * kHashSize)
        return -4;
    meta.allocate(uint64_t(size));
    // An empty file keeps no segment digests, so the hdata check below then expects zero bytes.
    if (meta.size == 0)
        meta.block_hashes.clear();
    meta.mtime = uint64_t(sqlite3_column_int64(st, 3));
    if (!readExact(st, 4, meta.hhash, kHashSize))
        return -4;
    if (!readExact(st, 5, meta.block_hashes.data(), meta.block_hashes.size()))
        return -4;
    if (!readExact(st, 6, meta.sig, kHashSize))
        return -4;
    return 0;
}

// SQLite's pointer is good only until the next step or finalize, so the text is copied; NULL
// becomes an empty string.
std::string columnText(sqlite3_stmt *st, int column)
{
    const unsigned char *text = sqlite3_column_text(st, column);
    return std::string(
        text ? reinterpret_cast<const char *>(text) : "", size_t(sqlite3_column_bytes(st, column)));
}

} // namespace

// The file names carry the user id but not the app, while the key in openAppDB holds both. Each
// app therefore needs a data folder of its own: with a shared one, the second app's key would not
// fit and the file would be replaced.
DBOperation::DBOperation(const std::string &dataFolder, const std::string &userId, const std::string &app)
    : m_strMetaPath(dataFolder + "/" + userId + "_cache_1.db")
    , m_strSnapshotPath(dataFolder + "/" + userId + "_sp.db")
    , m_strUserId(userId)
    , m_strApp(app)
{ }

DBOperation::~DBOperation()
{
    clean();
}

// The kept statements belong to the Meta connection and must go before it, since SQLite does not
// close a connection that still has statements. Setting them to null lets setMeta prepare new ones
// after a reopen and makes a second clean harmless. The object stays usable: the next call opens
// its file again.
void DBOperation::clean()
{
    sqlite3_finalize(m_pUpdateMeta);
    sqlite3_finalize(m_pInsertMeta);
    m_pUpdateMeta = nullptr;
    m_pInsertMeta = nullptr;
    CKeyedDB::close(m_pMetaDB);
    CKeyedDB::close(m_pSnapshotDB);
    m_bMetaTrans = false;
}

int DBOperation::openAppDB(sqlite3 *&db, const std::string &path, const char *schema, const char *name)
{
    if (db)
        return 0;
    // Runs a second time only after a refused key, when the file has been discarded and m_bReopen
    // set.
    for (;;) {
        if (CKeyedDB::open(path, m_strUserId + m_strApp, &db) != SQLITE_OK) {
            logger()->error("******** Open %s ERROR ******\n", path.c_str());
            return -1;
        }
        sqlite3_stmt *st = nullptr;
        // Preparing has to read the file's schema, so a key that does not fit is reported here.
        const int rc = sqlite3_prepare_v2(db, schema, -1, &st, nullptr);
        if (rc == SQLITE_NOTADB) {
            // A cache under another key cannot be read: replace it with an empty one, once.
            logger()->debug("key is invalid for %s\n", path.c_str());
            // The handle is closed before the file is deleted, so no connection is left on a
            // removed file.
            CKeyedDB::close(db);
            if (!m_bReopen) {
                CKeyedDB::discard(path);
                m_bReopen = true;
                continue;
            }
            m_bReopen = false;
            return -2;
        }
        if (rc != SQLITE_OK) {
            logger()->debug("%s DB:%s\n", name, sqlite3_errmsg(db));
            CKeyedDB::close(db);
            m_bReopen = false;
            return -2;
        }
        const int step = CKeyedDB::step(st);
        sqlite3_finalize(st);
        if (step != SQLITE_DONE) {
            logger()->debug("%s DB:%s\n", name, sqlite3_errmsg(db));
            CKeyedDB::close(db);
            return -3;
        }
        // Both files share this flag; clearing it leaves the other file its own fresh start.
        m_bReopen = false;
        return 0;
    }
}

int DBOperation::openMetaDB()
{
    return openAppDB(m_pMetaDB, m_strMetaPath, kMetaSchema, "openMetaDB");
}

int DBOperation::openSnapshotDB()
{
    return openAppDB(m_pSnapshotDB, m_strSnapshotPath, kSnapshotSchema, "openSnapshotDB");
}

// On success the caller owns the statement and must finalize it. When preparing fails, SQLite sets
// *st to null, so there is nothing to release.
int DBOperation::prepareMeta(const char *sql, sqlite3_stmt **st)
{
    if (openMetaDB() != 0)
        return -1;
    if (sqlite3_prepare_v2(m_pMetaDB, sql, -1, st, nullptr) != SQLITE_OK) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pMetaDB));
        return -2;
    }
    return 0;
}

int DBOperation::setMeta(const std::string &path, const RegFileMeta &meta)
{
    if (openMetaDB() != 0)
        return -1;
    // Only the first write of a batch begins a transaction; SQLite refuses a BEGIN inside an open
    // one.
    if (!m_bMetaTrans) {
        const int rc = CKeyedDB::exec(m_pMetaDB, "BEGIN TRANSACTION");
        if (rc != SQLITE_OK) {
            logger()->debug("BEGIN TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pMetaDB));
            return rc;
        }
        m_bMetaTrans = true;
    }
    // Both statements take the same parameters in the same order. They are kept prepared while
    // the file is open: a scan writes a row per file it hashes.
    int result = 0;
    // The update goes first and the insert follows only if it changed no row. For a new path the
    // update reports 0 changes and the insert adds the row. For a known path it reports 1 and the
    // loop ends, even when the values are the same, because SQLite counts matched rows; an insert
    // would then break the primary key.
    for (sqlite3_stmt **kept : { &m_pUpdateMeta, &m_pInsertMeta }) {
        const char *sql = kept == &m_pUpdateMeta ? kUpdateMeta : kInsertMeta;
        if (*kept) {
            // A statement that has run takes no new values until it is reset.
            sqlite3_reset(*kept);
            sqlite3_clear_bindings(*kept);
        } else {
            result = prepareMeta(sql, kept);
        }
        sqlite3_stmt *st = *kept;
        if (result == 0) {
            // SQLITE_OK is 0, so the combined value stays 0 only if each bind worked. It serves as
            // a test, not as an error code.
            int bound = bindBlob(st, 1, meta.fh, kHashSize);
            bound |= sqlite3_bind_int64(st, 2, sqlite3_int64(meta.size));
            bound |= sqlite3_bind_int64(st, 3, sqlite3_int64(meta.mtime));
            bound |= bindBlob(st, 4, meta.hhash, kHashSize);
            bound |= bindBlob(st, 5, meta.block_hashes.data(), meta.block_hashes.size());
            bound |= bindBlob(st, 6, meta.sig, kHashSize);
            bound |= bindText(st, 7, m_strApp);
            bound |= bindText(st, 8, path);
            if (bound != SQLITE_OK || CKeyedDB::step(st) != SQLITE_DONE) {
                logger()->debug("DB:%s\n", sqlite3_errmsg(m_pMetaDB));
                result = -3;
            }
        }
        // st is null when preparing failed. The reset leaves the change count read below as it is.
        if (st)
            sqlite3_reset(st);
        if (result != 0 || sqlite3_changes(m_pMetaDB) > 0)
            break;
    }
    // Rows from earlier setMeta calls of this batch go too, although those calls returned 0.
    // Clearing the flag makes the next write begin a new batch.
    if (result != 0) {
        CKeyedDB::rollback(m_pMetaDB);
        m_bMetaTrans = false;
    }
    return result;
}

int DBOperation::getMeta(const std::string &path, RegFileMeta &meta)
{
    sqlite3_stmt *st = nullptr;
    int result = prepareMeta(kGetMeta, &st);
    if (result != 0)
        return result;
    // A text too long to bind leaves its parameter NULL, and a comparison with NULL matches no
    // row, so the path counts as not found.
    bindText(st, 1, path);
    bindText(st, 2, m_strApp);
    result = CKeyedDB::step(st) == SQLITE_ROW ? readMetaRow(st, meta) : -3;
    sqlite3_finalize(st);
    return result;
}

// Deleting nothing also ends in SQLITE_DONE and returns 0. Inside a pending setMeta batch the
// deletion waits for commitMeta and is lost if the batch rolls back; otherwise it is committed at
// once.
int DBOperation::runMetaPathStatement(const char *sql, const std::string &path)
{
    sqlite3_stmt *st = nullptr;
    int result = prepareMeta(sql, &st);
    if (result != 0)
        return result;
    bindText(st, 1, path);
    bindText(st, 2, m_strApp);
    if (CKeyedDB::step(st) != SQLITE_DONE) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pMetaDB));
        result = -3;
    }
    sqlite3_finalize(st);
    return result;
}

int DBOperation::delMeta(const std::string &path)
{
    return runMetaPathStatement(kDelMeta, path);
}

int DBOperation::delMetaAfter(const std::string &path)
{
    return runMetaPathStatement(kDelMetaAfter, path);
}

int DBOperation::enumMeta(
    const std::string *start, int limit, std::map<std::string, std::unique_ptr<RegFileMeta>> &metas)
{
    sqlite3_stmt *st = nullptr;
    int result = prepareMeta(start ? kEnumMetaAfter : kEnumMeta, &st);
    if (result != 0)
        return result;
    // With a start the parameters are path 1, app 2, limit 3; without one they are app 1, limit 2.
    // SQLite takes a negative limit as none.
    int index = 1;
    if (start)
        bindText(st, index++, *start);
    bindText(st, index++, m_strApp);
    sqlite3_bind_int(st, index, limit);
    int rc;
    while ((rc = CKeyedDB::step(st)) == SQLITE_ROW) {
        std::unique_ptr<RegFileMeta> meta(new RegFileMeta());
        // Leaving here keeps rc at SQLITE_ROW, which the check after the loop does not count as an
        // error. The rows read before the malformed one stay in metas.
        if (readMetaRow(st, *meta) != 0)
            break;
        metas[columnText(st, 0)] = std::move(meta);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pMetaDB));
        result = -3;
    }
    sqlite3_finalize(st);
    return result;
}

// hash must point to kHashSize bytes. Matches are added to what paths already holds, and finding
// none is a success.
int DBOperation::getPath(const unsigned char *hash, std::set<std::string> &paths)
{
    sqlite3_stmt *st = nullptr;
    int result = prepareMeta(kGetPath, &st);
    if (result != 0)
        return result;
    bindBlob(st, 1, hash, kHashSize);
    bindText(st, 2, m_strApp);
    int rc;
    while ((rc = CKeyedDB::step(st)) == SQLITE_ROW)
        paths.insert(columnText(st, 0));
    if (rc != SQLITE_DONE) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pMetaDB));
        result = -3;
    }
    sqlite3_finalize(st);
    return result;
}

int DBOperation::commitMeta()
{
    if (!m_bMetaTrans || !m_pMetaDB)
        return 0;
    // Cleared before the COMMIT because the batch ends either way: a failed commit is rolled back.
    m_bMetaTrans = false;
    const int rc = CKeyedDB::exec(m_pMetaDB, "COMMIT TRANSACTION");
    if (rc != SQLITE_OK) {
        logger()->debug("COMMIT TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pMetaDB));
        CKeyedDB::rollback(m_pMetaDB);
        return rc;
    }
    return 0;
}

// Called alone, this commits by itself; from setSnapshots it joins the transaction open on the
// same connection. The row is filed under the app argument, not m_strApp.
int DBOperation::setSnapshot(const SnapshotData &snapshot, const std::string &app, int local_flag)
{
    if (openSnapshotDB() != 0)
        return -1;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_pSnapshotDB, kSetSnapshot, -1, &st, nullptr) != SQLITE_OK) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pSnapshotDB));
        return -2;
    }
    int bound = bindText(st, 1, app);
    bound |= sqlite3_bind_int(st, 2, local_flag);
    bound |= sqlite3_bind_int(st, 3, snapshot.rev);
    bound |= bindBlob(st, 4, snapshot.hash, kHashSize);
    bound |= bindBlob(st, 5, snapshot.data.data(), snapshot.data.size());
    int result = 0;
    if (bound != SQLITE_OK || CKeyedDB::step(st) != SQLITE_DONE) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pSnapshotDB));
        result = -3;
    }
    sqlite3_finalize(st);
    return result;
}

int DBOperation::setSnapshots(const SnapshotData &local, const SnapshotData &server, const std::string &app)
{
    return setSnapshots(&local, &server, app);
}

int DBOperation::setSnapshots(const SnapshotData *local, const SnapshotData *server, const std::string &app)
{
    if (!local && !server)
        return 0;
    if (openSnapshotDB() != 0)
        return -1;
    const int begun = CKeyedDB::exec(m_pSnapshotDB, "BEGIN TRANSACTION");
    if (begun != SQLITE_OK) {
        logger()->debug("BEGIN TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pSnapshotDB));
        return begun;
    }
    int result = local ? setSnapshot(*local, app, 1) : 0;
    // The server's map is written only if the local one was stored or not given.
    if (result == 0 && server)
        result = setSnapshot(*server, app, 0);
    if (result == 0) {
        const int committed = CKeyedDB::exec(m_pSnapshotDB, "COMMIT TRANSACTION");
        if (committed == SQLITE_OK)
            return 0;
        logger()->debug("COMMIT TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pSnapshotDB));
        result = committed;
    }
    // Reached after a failed write as well as a failed commit, so the connection is free for the
    // next BEGIN.
    CKeyedDB::rollback(m_pSnapshotDB);
    return result;
}

int DBOperation::getSnapshot(SnapshotData &snapshot, const std::string &app, int local_flag)
{
    if (openSnapshotDB() != 0)
        return -1;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_pSnapshotDB, kGetSnapshot, -1, &st, nullptr) != SQLITE_OK) {
        logger()->debug("DB:%s\n", sqlite3_errmsg(m_pSnapshotDB));
        return -2;
    }
    bindText(st, 1, app);
    sqlite3_bind_int(st, 2, local_flag);
    const int rc = CKeyedDB::step(st);
    // No row is a snapshot never saved; a failed read is not: the caller must not take it for one.
    int result = rc == SQLITE_DONE ? -3 : -5;
    if (rc == SQLITE_ROW) {
        snapshot.rev = sqlite3_column_int(st, 0);
        // Only the length of the hash is checked here; whether it matches the data is left to
        // SnapshotData::unpack.
        if (readExact(st, 1, snapshot.hash, kHashSize)) {
            const unsigned char *data = static_cast<const unsigned char *>(sqlite3_column_blob(st, 2));
            // Copied now, since the finalize below releases the column's memory.
            snapshot.data.assign(data, data + sqlite3_column_bytes(st, 2));
            result = 0;
        } else {
            result = -4;
        }
    }
    sqlite3_finalize(st);
    return result;
}

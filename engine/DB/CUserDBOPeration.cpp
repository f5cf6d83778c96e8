/*
 * Stores one user's description and token in a keyed SQLite file and reads them back. setToken and
 * getToken both start with openConfDB, which returns at once on an open handle and otherwise opens
 * the file, creates the table and puts in its single row. Each then runs one statement in a
 * transaction of its own, ended by commit when it worked and by fail when it did not.
 */
#include "DB/CUserDBOPeration.h"

#include <unistd.h>

#include <climits>
#include <cstring>

#include "Utils/GlobalLogger.h"

namespace {

const char *const kSchema
    = "CREATE TABLE IF NOT EXISTS conf(no INTEGER PRIMARY KEY, root TEXT, des TEXT, tok BLOB);";
// Leaves a row from an earlier session untouched; a REPLACE here would empty the stored token at
// each opening.
const char *const kInsert = "INSERT OR IGNORE INTO conf VALUES(?, ?, ?, ?);";
// An update that matches no row still ends with SQLITE_DONE, so setToken relies on the row
// openConfDB has put in.
const char *const kUpdate = "UPDATE conf SET des = ?, tok = ? WHERE no = ?;";
const char *const kSelect = "SELECT des, tok FROM conf WHERE no = ?;";
const int kRow = 1;

GlobalLogger *logger()
{
    return GlobalLogger::instance();
}

} // namespace

CUserDBOPeration::CUserDBOPeration(const std::string &workFolder, const std::string &userId)
    : m_strKey(userId)
    , m_strPath(workFolder + "/" + userId + "_" + "conf.db")
{ }

CUserDBOPeration::~CUserDBOPeration()
{
    CKeyedDB::close(m_pDB);
}

// The message is read before the rollback, whose own statement would replace it in the connection.
// The code handed back tells which step failed, not what SQLite reported.
int CUserDBOPeration::fail(int code)
{
    logger()->debug("DB:%s\n", sqlite3_errmsg(m_pDB));
    CKeyedDB::rollback(m_pDB);
    return code;
}

int CUserDBOPeration::openConfDB()
{
    // A handle that is still set has its table and row committed: the failures below leave it
    // null.
    if (m_pDB)
        return 0;
    for (;;) {
        if (CKeyedDB::open(m_strPath, m_strKey, &m_pDB) != SQLITE_OK) {
            logger()->error("******** Open %s ERROR ******\n", m_strPath.c_str());
            return -1;
        }
        int rc = CKeyedDB::exec(m_pDB, "BEGIN TRANSACTION");
        if (rc != SQLITE_OK) {
            logger()->debug("BEGIN TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pDB));
            CKeyedDB::close(m_pDB);
            return rc;
        }
        sqlite3_stmt *st = nullptr;
        // BEGIN reads nothing from the file, while preparing needs its schema, so a key that does
        // not fit is reported here.
        rc = sqlite3_prepare_v2(m_pDB, kSchema, -1, &st, nullptr);
        if (rc == SQLITE_NOTADB) {
            // Not a database under this key: its token is unreadable anyway, so start afresh once.
            logger()->debug("key is invalid for %s\n", m_strPath.c_str());
            CKeyedDB::rollback(m_pDB);
            CKeyedDB::close(m_pDB);
            // m_bReopen remembers that the file was already replaced, so the loop runs at most
            // twice.
            if (!m_bReopen) {
                CKeyedDB::discard(m_strPath);
                m_bReopen = true;
                continue;
            }
            m_bReopen = false;
            return -2;
        }
        int result = 0;
        if (rc != SQLITE_OK) {
            result = fail(-2);
        } else if (CKeyedDB::step(st) != SQLITE_DONE) {
            result = fail(-3);
        }
        // Finalizing null does nothing, so this also serves a failed prepare. st goes back to null
        // because the second finalize below would otherwise free the same statement twice.
        sqlite3_finalize(st);
        st = nullptr;
        if (result == 0 && sqlite3_prepare_v2(m_pDB, kInsert, -1, &st, nullptr) != SQLITE_OK)
            result = fail(-4);
        if (result == 0) {
            // Empty values rather than NULL: before any setToken, getToken gives an empty des and
            // length 0.
            sqlite3_bind_int(st, 1, kRow);
            sqlite3_bind_text(st, 2, "", 0, SQLITE_STATIC);
            sqlite3_bind_text(st, 3, "", 0, SQLITE_STATIC);
            sqlite3_bind_zeroblob(st, 4, 0);
            if (CKeyedDB::step(st) != SQLITE_DONE)
                result = fail(-5);
        }
        sqlite3_finalize(st);
        if (result == 0)
            result = commit();
        m_bReopen = false;
        // After a failure the next call opens the file again.
        if (result != 0)
            CKeyedDB::close(m_pDB);
        return result;
    }
}

int CUserDBOPeration::commit()
{
    const int rc = CKeyedDB::exec(m_pDB, "COMMIT TRANSACTION");
    if (rc != SQLITE_OK) {
        logger()->debug("COMMIT TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pDB));
        CKeyedDB::rollback(m_pDB);
    }
    return rc;
}

int CUserDBOPeration::beginWithRetry()
{
    int rc = SQLITE_OK;
    // Six tries have five pauses between them, so the sleeps add at most 500 ms to the call.
    for (int attempt = 0; attempt < 6; ++attempt) {
        if (attempt)
            usleep(100 * 1000);
        rc = CKeyedDB::exec(m_pDB, "BEGIN TRANSACTION");
        if (rc == SQLITE_OK)
            return rc;
        logger()->debug("BEGIN TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pDB));
        if (rc != SQLITE_BUSY)
            break;
    }
    return rc;
}

int CUserDBOPeration::setToken(const std::string &des, const unsigned char *token, unsigned int length)
{
    // Lengths are bound as int: a longer text or token is refused rather than cut.
    if (des.size() > size_t(INT_MAX) || length > unsigned(INT_MAX))
        return -3;
    if (openConfDB() != 0)
        return -1;
    int rc = CKeyedDB::exec(m_pDB, "BEGIN TRANSACTION");
    if (rc != SQLITE_OK) {
        logger()->debug("BEGIN TRANSACTION ERROR: %s\n", sqlite3_errmsg(m_pDB));
        return rc;
    }
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_pDB, kUpdate, -1, &st, nullptr) != SQLITE_OK)
        return fail(-2);
    sqlite3_bind_text(st, 1, des.data(), int(des.size()), SQLITE_TRANSIENT);
    // A null pointer would store NULL, so an empty token is bound as a blob of zero bytes, and
    // token may be null then.
    sqlite3_bind_blob(st, 2, length ? static_cast<const void *>(token) : "", int(length), SQLITE_TRANSIENT);
    sqlite3_bind_int(st, 3, kRow);
    rc = CKeyedDB::step(st);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        return fail(-3);
    return commit();
}

int CUserDBOPeration::getToken(std::string &des, unsigned char *buffer, unsigned int &length)
{
    if (openConfDB() != 0)
        return -1;
    int rc = beginWithRetry();
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_stmt *st = nullptr;
    if (sqlite3_prepare_v2(m_pDB, kSelect, -1, &st, nullptr) != SQLITE_OK)
        return fail(-2);
    sqlite3_bind_int(st, 1, kRow);
    rc = CKeyedDB::step(st);
    if (rc == SQLITE_ROW) {
        // SQLite owns the memory of both columns until the finalize, so they are copied out before
        // it.
        const unsigned char *text = sqlite3_column_text(st, 0);
        des.assign(text ? reinterpret_cast<const char *>(text) : "", size_t(sqlite3_column_bytes(st, 0)));
        const void *tok = sqlite3_column_blob(st, 1);
        const unsigned int tokLength = unsigned(sqlite3_column_bytes(st, 1));
        if (tokLength <= length) {
            if (tokLength)
                memcpy(buffer, tok, tokLength);
            length = tokLength;
        }
    }
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) {
        logger()->debug("%s\n", sqlite3_errmsg(m_pDB));
        return fail(-3);
    }
    return commit();
}

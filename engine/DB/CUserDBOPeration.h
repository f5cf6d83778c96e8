// The signed-in user's conf database "<work folder>/<user id>_conf.db", keyed with the user id:
// one row holding the client description and the raw bytes of the session token.
// Engine thread only; opened on first use, closed by the destructor.
#pragma once

#include <string>

#include "DB/CKeyedDB.h"

class CUserDBOPeration {
public:
    CUserDBOPeration(const std::string &workFolder, const std::string &userId);
    ~CUserDBOPeration();
    CUserDBOPeration(const CUserDBOPeration &) = delete;
    CUserDBOPeration &operator=(const CUserDBOPeration &) = delete;

    // 0; -1 cannot open; the code of a failed BEGIN or COMMIT; -2 the schema cannot be prepared
    // (or the key was refused twice); -3 it fails; -4 the row insert cannot be prepared; -5 it fails.
    int openConfDB();
    // 0; -1 not open; the code of a failed BEGIN or COMMIT; -2 not prepared; -3 failed.
    int setToken(const std::string &des, const unsigned char *token, unsigned int length);
    // Fills des always, and the token only when it fits: length is the capacity in and the token's
    // length out. Results as setToken.
    int getToken(std::string &des, unsigned char *buffer, unsigned int &length);

    const std::string &path() const { return m_strPath; }

private:
    // BEGIN, retried while the file is busy, at most 6 times 100 ms apart.
    int beginWithRetry();
    // Logs the statement's failure and rolls its transaction back; returns code.
    int fail(int code);
    // COMMIT, rolled back when it fails: 0 or the SQLite code.
    int commit();

    std::string m_strKey;
    std::string m_strPath;
    sqlite3 *m_pDB = nullptr;
    bool m_bReopen = false;
};

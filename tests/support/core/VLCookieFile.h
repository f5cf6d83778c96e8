#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlcipher/sqlite3.h>

// The web engine's cookie file of a home, read as another program reads it: what is on the disk,
// whatever the engine still holds in memory.
namespace VLCookieFile {

inline QString path(const QString &home)
{
    return home + QStringLiteral("/Library/WebEngine/Cookies");
}

// The first column of a query of the file, sorted; empty when the file cannot be read.
inline QStringList values(const QString &file, const char *query)
{
    QStringList values;
    sqlite3 *db = nullptr;
    const QByteArray name = file.toUtf8();
    if (sqlite3_open_v2(name.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                values << QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    values.sort();
    return values;
}

// The domains of the account's session cookies (VORAUTH) in the file, sorted.
inline QStringList sessionDomains(const QString &file)
{
    return values(file, "SELECT host_key FROM cookies WHERE name = 'VORAUTH'");
}

} // namespace VLCookieFile

#pragma once

#include "core/Account/VLUser.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The cache of known users, "<files folder>/.accounts/accounts.plist": an XML property list
// {"autoLogin": uid, "users": {"<uid>": data}, "mappings": {"<sign-in name>": uid}}. Each data
// value is a user archived as an XML property list of its 14 keys and encrypted with AES-128-ECB
// and PKCS#7 under the 16 bytes of the key text "accountCacheKey". When that setting is empty a
// random key text is made once and stored as the setting's override, so no two installations share
// a built-in key.
//
// The folder is private (0700), the file too (0600), and every write is atomic, so a failed write
// leaves the previous file as it was. A cache file that does not read as such a dictionary is
// moved aside (and logged) before anything writes a new one; it is never overwritten. An entry
// that cannot be decrypted or unarchived reads as absent. Nothing here raises or logs a secret.
//
// Main thread only (the account manager's caller); the functions keep no state of their own.
class VLAccountCache {
public:
    // ".accounts" in the files folder, created (0700) on every call; creation errors are ignored.
    static QString usersConfigurationPath();
    static QString cacheFilePath();
    // The key text of the archives (the setting, or the random override made on first need).
    static QString cacheKey();

    // Stores the user under "users" and maps its name to its uid; without saveUserPassword the
    // password is left out. A user without a uid is not stored.
    static void writeUserDataToFile(const VLUser &user, bool saveUserPassword);
    // A user with a uid becomes the automatic sign-in (the file is not rewritten when it already
    // is); a user without one withdraws it (nothing happens when there is no file).
    static void writeAutoLoginUserToFile(const VLUser &user);
    // A sign-out: "autoLogin" goes when it names the user; with clear the user's entries go too.
    // A missing file stays missing.
    static void forgetSignedOutUser(const VLUser &user, bool clear);

    static std::optional<qint64> autoLoginUid();
    // Read back with valid NO; nothing when the file, the entry or its decryption is missing.
    static std::optional<VLUser> userFromCacheWithUid(qint64 uid);
    static std::optional<VLUser> userFromCacheWithUserName(const QString &userName);

    // The archive inside the encrypted data, and its strict reader: any other shape, a key that
    // is not one of the 14, a value of the wrong type or a missing uid gives nothing.
    static QByteArray archiveUser(const VLUser &user);
    static std::optional<VLUser> unarchiveUser(const QByteArray &archive);
};

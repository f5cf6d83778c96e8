#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The application's folders and the facts about the application and the device. Class functions
// only; thread-safe.
//
// Folders marked "created" are created with their parents on every call (errors ignored: callers
// find out when they write); the path is returned either way.
class AppUtils {
public:
    // Folders.
    static QString documentPath(); // <home>/Documents
    static QString applicationPath(); // the application home
    static QString VLFilesPath(); // <home>/Library/vorlane (not created here)
    static QString VLDownloadFilesPath(); // the Documents folder
    static QString configurationFilePath(); // files/config, created
    static QString configurationIconFilePath(); // files/config/icon, created
    static QString favIconFilePath(); // files/favicon, created
    static QString appCenterFilePath(); // files/appcenter, created
    static QString appCenterIconFilePath(); // files/appcenter/icon, created
    // files/user_<id>, or files/user_default for no id (the guest); created.
    static QString userPathWithUserID(std::optional<qint64> userId);
    static QString defaultUserPath();
    // Follows the account manager's current user. Defined in core/Account beside that manager,
    // so that these utilities include nothing above them.
    static QString currentUserPath();
    static QString cachePath(); // <home>/Library/Caches

    // Facts of the information dictionary (null when absent).
    static QString currentVersion();
    static QString currentBuild();
    static QString appIdentifier();
    static QString currentSDKName();
    // "0" when the channel is missing or blank; otherwise the value as stored.
    static QString currentChannelID();
    static QString currentSystem(); // "<system name> <system version>"
    static QString currentPreferredLanguage();
    static QString localeCountryCode();
    static QString localeLanguageCode();

    // The MAC of "en0" as 12 upper-case hexadecimal digits when readable, else the stored user
    // default "deviceid", else a new 32-digit id that is stored at once. Not cached.
    static QString deviceId();
    // The device id that deviceId() gives for a given MAC reader answer.
    static QString deviceIdWithMacAddress(const QString &macAddress);
    // A new random UUID: 36 upper-case characters in groups 8-4-4-4-12.
    static QString UUIDString();

    // Dates in ICU patterns, current locale and time zone: for display.
    static QString stringByDateWithFormat(const QDateTime &date, const QString &format);
    static QDateTime dateFromStringWithFormat(const QString &text, const QString &format);
    // The same in the POSIX locale: for texts that go to a service or into a file name.
    static QString posixStringByDateWithFormat(const QDateTime &date, const QString &format);

    static bool isNetworkAvaiable();
    // Keeps the screen lit while set (no idle dimming). Desktop sessions manage their own screen
    // saver, so this only records the wish for the screens that read it.
    static void setScreenAlwaysLight(bool on);
    static bool isScreenAlwaysLight();

    // Posts the notification with no object on the main thread, without waiting; any thread.
    static void postNotificationName(const QString &name);

    // Whole bytes below 1024 ("590B"), then "%.1f" and a unit (KB, MB, GB, TB): 1024 gives
    // "1.0KB", 1536 "1.5KB".
    // Null when the count is beyond the largest unit.
    static QString toFormationUnit(qint64 bytes);
    static quint64 getFileSizeAtPath(const QString &path); // 0 when unreadable
    // Removes \ / : * ? " < > | from the text.
    static QString filterIllegalChar(const QString &text);
};

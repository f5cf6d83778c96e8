/*
 * Gathers small helpers for the rest of the program: folder paths, bundle and locale facts, a
 * device id, date texts, a screen flag, and size and file name formatting. Most calls pass
 * straight to the platform classes and keep no state. Two things do persist between calls: the
 * screen flag in memory, and a generated device id in the user defaults.
 */
#include "core/Utils/AppUtils.h"

#include "core/Utils/MACAddress.h"
#include "core/Utils/VLCommons.h"
#include "platform/VLAppHome.h"
#include "platform/VLBundle.h"
#include "platform/VLDateFormat.h"
#include "platform/VLLanguage.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLReachability.h"
#include "platform/VLUserDefaults.h"

#include <QDir>
#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>

#include <atomic>

namespace {

// Makes the folder and returns its path, so asking for one of the paths built on this has an
// effect on disk.
QString created(const QString &path)
{
    return VLAppHome::ensurePrivateFolder(path);
}

// A missing key gives a null string, which callers such as currentChannelID() must be ready for.
QString infoString(const char *key)
{
    const QVariant value = VLBundle::objectForInfoDictionaryKey(QString::fromLatin1(key));
    return value.isNull() ? QString() : value.toString();
}

// Atomic, so it can be set and read from different threads without a lock. It isn't stored: each
// start begins with false.
std::atomic<bool> screenAlwaysLight { false };

const QString kDeviceIdKey = QStringLiteral("deviceid");

} // namespace

QString AppUtils::documentPath()
{
    return VLAppHome::documentsPath();
}

QString AppUtils::applicationPath()
{
    return VLAppHome::rootPath();
}

// Only builds the path; a caller that writes directly into this folder has to make sure it exists,
// as the statistics files do.
QString AppUtils::VLFilesPath()
{
    return VLAppHome::libraryPath() + QStringLiteral("/vorlane");
}

QString AppUtils::VLDownloadFilesPath()
{
    return documentPath();
}

QString AppUtils::configurationFilePath()
{
    return created(VLFilesPath() + QStringLiteral("/config"));
}

QString AppUtils::configurationIconFilePath()
{
    return created(configurationFilePath() + QStringLiteral("/icon"));
}

QString AppUtils::favIconFilePath()
{
    return created(VLFilesPath() + QStringLiteral("/favicon"));
}

QString AppUtils::appCenterFilePath()
{
    return created(VLFilesPath() + QStringLiteral("/appcenter"));
}

QString AppUtils::appCenterIconFilePath()
{
    return created(appCenterFilePath() + QStringLiteral("/icon"));
}

// No id selects the default user's folder. An id of 0 is not "no id": it gives a folder named with
// "0".
QString AppUtils::userPathWithUserID(std::optional<qint64> userId)
{
    QString folder = VLUserPathFormat;
    folder.replace(QStringLiteral("%@"), userId ? QString::number(*userId) : VLUserDefault);
    return created(VLFilesPath() + QLatin1Char('/') + folder);
}

QString AppUtils::defaultUserPath()
{
    return userPathWithUserID(std::nullopt);
}

QString AppUtils::cachePath()
{
    return VLAppHome::cachesPath();
}

QString AppUtils::currentVersion()
{
    return infoString("CFBundleShortVersionString");
}

QString AppUtils::currentBuild()
{
    return infoString("CFBundleVersion");
}

QString AppUtils::appIdentifier()
{
    return infoString("CFBundleIdentifier");
}

QString AppUtils::currentSDKName()
{
    return infoString("DTSDKName");
}

QString AppUtils::currentChannelID()
{
    // Trimming serves only the blank test; a channel that has other characters is returned with
    // its spaces.
    const QString channel = infoString("VLChannelId");
    return channel.trimmed().isEmpty() ? QStringLiteral("0") : channel;
}

QString AppUtils::currentSystem()
{
    return QStringLiteral("%1 %2").arg(QSysInfo::productType(), QSysInfo::productVersion());
}

QString AppUtils::currentPreferredLanguage()
{
    return VLLanguage::preferredLanguage();
}

QString AppUtils::localeCountryCode()
{
    return VLLanguage::localeCountryCode();
}

QString AppUtils::localeLanguageCode()
{
    return VLLanguage::localeLanguageCode();
}

QString AppUtils::deviceId()
{
    return deviceIdWithMacAddress(MACAddress::getMacAddress());
}

QString AppUtils::deviceIdWithMacAddress(const QString &macAddress)
{
    // Six pairs of digits and five colons make 17 characters, and 12 remain without the colons. An
    // address with other separators still has 17 after the removal and falls through to the stored
    // id.
    if (macAddress.size() == 17) {
        QString digits = macAddress;
        digits.remove(QLatin1Char(':'));
        if (digits.size() == 12)
            return digits;
    }
    VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
    const QString stored = defaults.stringForKey(kDeviceIdKey);
    if (!stored.trimmed().isEmpty())
        return stored;
    // A UUID of 36 characters loses its 4 dashes and leaves 32. It is stored, so later calls
    // return the same id for as long as no usable hardware address is found.
    QString fresh = UUIDString();
    fresh.remove(QLatin1Char('-'));
    // Asked for while the browser starts; the write goes to disk off this thread.
    defaults.setObjectForKey(fresh, kDeviceIdKey);
    return fresh;
}

QString AppUtils::UUIDString()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// Follows the user's locale, so the text can differ between devices. Texts that are stored,
// compared or sent, such as the statistics times, need posixStringByDateWithFormat().
QString AppUtils::stringByDateWithFormat(const QDateTime &date, const QString &format)
{
    return VLDateFormat::format(date, format, VLDateFormat::Locale::Current);
}

QDateTime AppUtils::dateFromStringWithFormat(const QString &text, const QString &format)
{
    return VLDateFormat::parse(text, format, VLDateFormat::Locale::Current);
}

QString AppUtils::posixStringByDateWithFormat(const QDateTime &date, const QString &format)
{
    return VLDateFormat::format(date, format, VLDateFormat::Locale::Posix);
}

bool AppUtils::isNetworkAvaiable()
{
    return VLReachability::isReachable();
}

void AppUtils::setScreenAlwaysLight(bool on)
{
    screenAlwaysLight.store(on);
}

bool AppUtils::isScreenAlwaysLight()
{
    return screenAlwaysLight.load();
}

void AppUtils::postNotificationName(const QString &name)
{
    VLNotificationCenter::defaultCenter().postOnMainThread(name);
}

QString AppUtils::toFormationUnit(qint64 bytes)
{
    static const char *const units[] = { "B", "KB", "MB", "GB", "TB" };
    // Single precision, as the sizes have always been shown.
    float x = static_cast<float>(bytes);
    int step = 0;
    // 1536 bytes take one step and give "1.5KB". The unit is chosen before rounding, so 1048575
    // bytes stay in KB and show as "1024.0KB".
    while (x >= 1024.0f) {
        x = x * (1.0f / 1024.0f);
        ++step;
    }
    // 1024 TB would need a fifth step, for which there is no unit; the result is then a null
    // string.
    if (step >= static_cast<int>(std::size(units)))
        return QString();
    // Bytes are whole: no tenths of a byte.
    if (step == 0)
        return QStringLiteral("%1%2").arg(bytes).arg(QLatin1String(units[0]));
    return QString::asprintf("%.1f%s", static_cast<double>(x), units[step]);
}

// A missing file and an empty one both give 0, so the result can't tell whether the file exists.
quint64 AppUtils::getFileSizeAtPath(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() ? static_cast<quint64>(info.size()) : 0;
}

// The characters are dropped, not replaced: "a/b:c" becomes "abc". Different names can thus become
// equal, and a name made only of these characters becomes empty.
QString AppUtils::filterIllegalChar(const QString &text)
{
    QString out = text;
    for (const QChar c : { QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('*'),
             QLatin1Char('?'), QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('|') })
        out.remove(c);
    return out;
}

/*
 * Answers questions about the system by forwarding to the language, MAC and IP helpers; the
 * Chinese tests and the version number are worked out here from the returned texts.
 */
#include "core/Utils/SystemUtils.h"

#include "core/Utils/IPAddress.h"
#include "core/Utils/MACAddress.h"
#include "platform/VLLanguage.h"

#include <QRegularExpression>
#include <QSysInfo>

QString SystemUtils::getSystemLanguage()
{
    return VLLanguage::preferredLanguage();
}

bool SystemUtils::isHans()
{
    return getSystemLanguage() == QLatin1String("zh-Hans");
}

bool SystemUtils::isChinese()
{
    const QString language = getSystemLanguage();
    return language == QLatin1String("zh-Hans") || language.startsWith(QLatin1String("zh-Hant"));
}

QString SystemUtils::getMACAddress()
{
    return MACAddress::getMacAddress();
}

QString SystemUtils::getIPAddress()
{
    return IPAddress::getIPAddress();
}

double SystemUtils::iOSVersion()
{
    return versionNumber(QSysInfo::productVersion());
}

double SystemUtils::versionNumber(const QString &versionText)
{
    // Stops after one fraction, so "10.15.7" gives 10.15. The result is a decimal number: "5.10"
    // and "5.1" both give 5.1. Text without leading digits gives 0.
    static const QRegularExpression leading(QStringLiteral("^\\s*([0-9]+(?:\\.[0-9]+)?)"));
    const QRegularExpressionMatch m = leading.match(versionText);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

#include "core/QuickAccess/QDItemInfo.h"

#include "core/Utils/AppUtils.h"

#include <QStringList>

void QDItemInfo::setItemInfoUrlIconUrlIconPath(
    const QString &title, const QString &url, const QString &iconUrl, const QString &iconPath)
{
    m_title = title;
    m_url = url;
    m_iconUrl = iconUrl;
    m_iconPath = iconPath;
}

QString QDItemInfo::getPrivateIconPath() const
{
    if (m_iconPath.isNull())
        return QString();
    if (m_iconPath == QLatin1String("QuickAddress_AppCenter.png"))
        return m_iconPath;
    const QStringList components = m_iconPath.split(QLatin1Char('/'));
    if (components.size() < 3)
        return QString();
    const QString &folder = components.at(components.size() - 3);
    const QString &fileName = components.last();
    if (folder == QLatin1String("config"))
        return AppUtils::configurationIconFilePath() + QLatin1Char('/') + fileName;
    if (folder == QLatin1String("appcenter"))
        return AppUtils::appCenterIconFilePath() + QLatin1Char('/') + fileName;
    return QString();
}

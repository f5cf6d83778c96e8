/*
 * Holds the tile record's operations that do more than assign one field. Both paths are kept
 * exactly as given; getPrivateIconPath() works out the current location each time it is asked,
 * without changing the stored path. Replacing the favicon path is the only operation here that
 * touches the disk.
 */
#include "core/QuickAccess/QDItemInfo.h"

#include "core/QuickAccess/QDUtils.h"
#include "core/Utils/AppUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

void QDItemInfo::setItemInfoUrlIconUrlIconPath(
    const QString &title, const QString &url, const QString &iconUrl, const QString &iconPath)
{
    m_title = title;
    m_url = url;
    m_iconUrl = iconUrl;
    m_iconPath = iconPath;
}

void QDItemInfo::setPrivateFavIconPath(const QString &favIconPath)
{
    // Setting the same path again must leave its file alone, since the record still names it.
    if (!m_favIconPath.isEmpty() && m_favIconPath != favIconPath
        && QDUtils::isDirectlyIn(m_favIconPath, AppUtils::favIconFilePath()))
        QFile::remove(m_favIconPath);
    m_favIconPath = favIconPath;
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
    // The third component from the end is the file's grandparent folder: "config/a/5.png" gives
    // "config" and "5.png", and "a" is ignored.
    const QString &folder = components.at(components.size() - 3);
    const QString &fileName = components.last();
    if (folder == QLatin1String("config"))
        return AppUtils::configurationIconFilePath() + QLatin1Char('/') + fileName;
    if (folder == QLatin1String("appcenter"))
        return AppUtils::appCenterIconFilePath() + QLatin1Char('/') + fileName;
    return QString();
}

void QDItemInfo::clear()
{
    // m_itemTag is left alone, so an emptied tile keeps its slot.
    m_title = QString();
    m_url = QString();
    m_iconUrl = QString();
    setPrivateIconPath(QStringLiteral(""));
    setPrivateFavIconPath(QStringLiteral(""));
}

void QDItemInfo::exchangeLocalData(QDItemInfo &other)
{
    std::swap(m_itemTag, other.m_itemTag);
}

QDItemInfo QDItemInfo::copy() const
{
    QDItemInfo record = *this;
    record.m_iconUrl = QString();
    return record;
}

QString QDItemInfo::getIconName() const
{
    if (m_iconPath.isEmpty())
        return QString();
    return m_iconPath.section(QLatin1Char('/'), -1);
}

bool QDItemInfo::isSystemIcon() const
{
    if (m_iconPath.isEmpty())
        return false;
    // "1700000000.png" has 14 characters and counts as timestamped; "QuickAddress_AppCenter.png"
    // has 26 and does not.
    const int length = getIconName().size();
    return length < 4 || length > 17;
}

#include "platform/VLAppHome.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {

QString ensured(const QString &path, QFileDevice::Permissions permissions = {})
{
    QDir().mkpath(path);
    if (permissions)
        QFile::setPermissions(path, permissions);
    return path;
}

}  // namespace

QString VLAppHome::rootPath()
{
    const QString override = qEnvironmentVariable("VL_HOME");
    if (!override.isEmpty())
        return ensured(QDir::cleanPath(override));
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return ensured(QDir::cleanPath(data + QStringLiteral("/vorlane-browser")));
}

QString VLAppHome::documentsPath()
{
    return ensured(rootPath() + QStringLiteral("/Documents"));
}

QString VLAppHome::libraryPath()
{
    return ensured(rootPath() + QStringLiteral("/Library"));
}

QString VLAppHome::cachesPath()
{
    return ensured(libraryPath() + QStringLiteral("/Caches"));
}

QString VLAppHome::preferencesPath()
{
    return ensured(libraryPath() + QStringLiteral("/Preferences"));
}

QString VLAppHome::temporaryPath()
{
    return ensured(rootPath() + QStringLiteral("/tmp"),
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

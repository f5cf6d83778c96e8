#include "platform/VLAppHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

QString VLAppHome::ensurePrivateFolder(const QString &path)
{
    QDir().mkpath(path);
    // Opened without following a link, so the mode set is the folder's own: a link the user put
    // in a folder's place is used as it is, and whatever it points at keeps its mode.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return path;
    struct stat info { };
    if (::fstat(fd, &info) == 0 && (info.st_mode & 07777) != 0700)
        ::fchmod(fd, 0700);
    ::close(fd);
    return path;
}

bool VLAppHome::makeFilePrivate(const QString &path)
{
    constexpr QFileDevice::Permissions kOwnerFlags
        = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    constexpr QFileDevice::Permissions kOthersFlags = QFileDevice::ReadGroup | QFileDevice::WriteGroup
        | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    const QFileDevice::Permissions mode = QFile::permissions(path);
    if (!(mode & kOthersFlags))
        return true;
    return QFile::setPermissions(path, mode & kOwnerFlags);
}

bool VLAppHome::writePrivateFile(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    // The mode is set on the temporary file, so the contents are never readable to others, not
    // even briefly.
    const bool written = file.open(QIODevice::WriteOnly)
        && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(bytes) == bytes.size() && file.commit();
    if (!written && error)
        *error = file.errorString();
    // An uncommitted QSaveFile removes its temporary file when it goes.
    return written;
}

void VLAppHome::keepApplicationLocationsIn(const QString &folder)
{
    // More steps up than any desktop folder is deep, symbolic links resolved included; the root's
    // parent is the root.
    constexpr int kClimb = 64;
    QString name;
    for (int i = 0; i < kClimb; ++i)
        name += QStringLiteral("../");
    QCoreApplication::setOrganizationName(name + QDir::cleanPath(QDir(folder).absolutePath()).mid(1));
}

namespace {

QMutex g_testingRootLock;
QString g_testingRoot; // guarded by g_testingRootLock

} // namespace

void VLAppHome::setRootForTesting(const QString &root)
{
    const QMutexLocker lock(&g_testingRootLock);
    g_testingRoot = root;
}

QString VLAppHome::rootForTesting()
{
    const QMutexLocker lock(&g_testingRootLock);
    return g_testingRoot;
}

QString VLAppHome::rootPath()
{
    const QString testing = rootForTesting();
    if (!testing.isEmpty())
        return ensurePrivateFolder(QDir::cleanPath(testing));
    const QString override = qEnvironmentVariable("VL_HOME");
    if (!override.isEmpty())
        return ensurePrivateFolder(QDir::cleanPath(override));
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty())
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return ensurePrivateFolder(QDir::cleanPath(data + QStringLiteral("/vorlane-browser")));
}

QString VLAppHome::documentsPath()
{
    return ensurePrivateFolder(rootPath() + QStringLiteral("/Documents"));
}

QString VLAppHome::libraryPath()
{
    return ensurePrivateFolder(rootPath() + QStringLiteral("/Library"));
}

QString VLAppHome::cachesPath()
{
    return ensurePrivateFolder(libraryPath() + QStringLiteral("/Caches"));
}

QString VLAppHome::preferencesPath()
{
    return ensurePrivateFolder(libraryPath() + QStringLiteral("/Preferences"));
}

QString VLAppHome::temporaryPath()
{
    return ensurePrivateFolder(rootPath() + QStringLiteral("/tmp"));
}

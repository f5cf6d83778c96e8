#include "platform/VLAppHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdlib.h>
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

namespace {

// The file a chain of symbolic links ends at, so that a link the user put in a file's place stays a
// link; the path itself when it is no link, or when the chain does not end.
QString linkTarget(const QString &path)
{
    constexpr int kMaxLinks = 128;
    QFileInfo info(path);
    for (int i = 0; i < kMaxLinks && info.isSymLink(); ++i)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Between a file's name and the writing process's id in the name of writePrivateFile()'s temporary
// file.
const QByteArray kTemporaryMark = QByteArrayLiteral(".vltemp-");

// Whether the process is gone (a process of another user counts as running).
bool processGone(qint64 pid)
{
    return pid > 0 && pid != ::getpid() && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// removeLeftoverTemporaryFiles() in folder and the folders below it, those named in skipped aside.
int removeLeftoversBelow(const QString &folder, const QStringList &skipped)
{
    static const QRegularExpression temporaryName(
        QStringLiteral("^.+%1(\\d+)-[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(QString::fromLatin1(kTemporaryMark))));
    int removed = 0;
    const QFileInfoList entries
        = QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isSymLink())
            continue;
        if (entry.isDir()) {
            if (!skipped.contains(entry.filePath()))
                removed += removeLeftoversBelow(entry.filePath(), skipped);
            continue;
        }
        const QRegularExpressionMatch match = temporaryName.match(entry.fileName());
        if (match.hasMatch() && processGone(match.captured(1).toLongLong())
            && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

// Writes every byte; the error number of the write that failed, 0 when all reached the file.
int writeAll(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return written < 0 ? errno : EIO;
        data += written;
        left -= written;
    }
    return 0;
}

} // namespace

bool VLAppHome::writePrivateFile(const QString &path, const QByteArray &bytes, QString *error, bool *diskFull)
{
    // Written with the system's calls, each result checked: a buffered writer may learn of a full
    // disk only when its buffer goes out at the close, and answer success all the same.
    const QByteArray target = QFile::encodeName(linkTarget(path));
    QByteArray temporary = target + kTemporaryMark + QByteArray::number(::getpid()) + "-XXXXXX";
    int failure = 0;
    // Made with mode 0600, and set to it whatever the umask, so the contents are never readable to
    // others, not even briefly.
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        failure = errno;
    } else {
        if (::fchmod(fd, S_IRUSR | S_IWUSR) != 0)
            failure = errno;
        if (!failure)
            failure = writeAll(fd, bytes);
        // A disk that took the bytes into its cache may still fail to store them: the sync says.
        if (!failure && ::fdatasync(fd) != 0)
            failure = errno;
        if (::close(fd) != 0 && !failure && errno != EINTR)
            failure = errno;
        if (!failure && ::rename(temporary.constData(), target.constData()) != 0)
            failure = errno;
        if (failure)
            ::unlink(temporary.constData());
    }
    if (!failure)
        return true;
    if (error)
        *error = qt_error_string(failure);
    if (diskFull)
        *diskFull = failure == ENOSPC || failure == EDQUOT || failure == EFBIG;
    return false;
}

int VLAppHome::removeLeftoverTemporaryFiles()
{
    const QString root = rootPath();
    if (!QFileInfo(root).isDir())
        return 0;
    // Named here rather than asked of the functions above, which would make the folders.
    return removeLeftoversBelow(root,
        { root + QStringLiteral("/Documents"), root + QStringLiteral("/Library/Caches"),
            root + QStringLiteral("/Library/WebEngine") });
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

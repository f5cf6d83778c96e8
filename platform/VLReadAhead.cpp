/*
 * Builds lists of file paths from a process's memory map, from the folders of known fonts and from
 * the pointer theme settings, and pulls what is missing of such files into the kernel's page
 * cache. The list builders leave file contents alone, except that an index.theme is read to follow
 * inheritance. read() takes any such list and spends one byte budget across it, front to back, so
 * the order of the list is its priority. The bytes it reads go to a scratch buffer that is
 * overwritten; the gain is the copy the kernel keeps.
 */
#include "platform/VLReadAhead.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool isFontFile(const QString &path)
{
    static const QStringList kExtensions = { QStringLiteral(".ttf"), QStringLiteral(".otf"),
        QStringLiteral(".ttc"), QStringLiteral(".otc"), QStringLiteral(".pfb"), QStringLiteral(".pfa"),
        QStringLiteral(".woff"), QStringLiteral(".woff2") };
    return std::any_of(kExtensions.cbegin(), kExtensions.cend(),
        [&](const QString &extension) { return path.endsWith(extension, Qt::CaseInsensitive); });
}

// The themes an index.theme inherits, as the X cursor library reads its "Inherits" line.
QStringList inheritedThemes(const QString &indexPath)
{
    QFile index(indexPath);
    if (!index.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList themes;
    while (!index.atEnd()) {
        const QString line = QString::fromUtf8(index.readLine()).trimmed();
        if (!line.startsWith(QLatin1String("Inherits")))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The key must end where "Inherits" does: "Inherits = a" passes, while "InheritsFrom=a"
        // and "Inherits[de]=a" are skipped.
        if (equals < 0 || !line.left(equals).trimmed().endsWith(QLatin1String("Inherits")))
            continue;
        static const QRegularExpression separators(QStringLiteral("[;,]"));
        // "Inherits=one;two, three" gives three names; the trim below removes the blank before the
        // last.
        for (const QString &theme : line.mid(equals + 1).split(separators, Qt::SkipEmptyParts)) {
            const QString name = theme.trimmed();
            if (!name.isEmpty())
                themes << name;
        }
    }
    return themes;
}

// Reads length bytes at offset of fd into a scratch buffer, a megabyte at a time; the bytes read.
qint64 readRange(
    int fd, qint64 offset, qint64 length, std::vector<char> &buffer, const std::function<bool()> &stop)
{
    qint64 done = 0;
    while (done < length) {
        if (stop && stop())
            break;
        const size_t want = size_t(std::min<qint64>(qint64(buffer.size()), length - done));
        const ssize_t got = ::pread(fd, buffer.data(), want, off_t(offset + done));
        // A signal came before any byte did: the same piece is tried again, after stop() is asked
        // once more.
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file, which comes early if the file shrank after its size was
        // taken; without this exit the loop would never finish.
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}

} // namespace

QStringList VLReadAhead::mappedFiles(const QByteArray &maps)
{
    QStringList files;
    QSet<QString> seen;
    for (const QByteArray &line : maps.split('\n')) {
        // address perms offset device inode path; the path may hold spaces.
        const QList<QByteArray> fields = line.simplified().split(' ');
        // Anonymous mappings have no path and so only five fields.
        if (fields.size() < 6)
            continue;
        const QByteArray &perms = fields.at(1);
        // "r--p" and "r-xp" pass; "rw-p", "r--s" and "---p" do not. Inode 0 means that no file
        // stands behind the mapping, as with [heap].
        if (perms.size() < 4 || perms.at(0) != 'r' || perms.at(1) == 'w' || perms.at(3) != 'p'
            || fields.at(4) == "0")
            continue;
        // Everything after the inode field, as it stands.
        qsizetype at = 0;
        // Each round skips blanks, then one field, so five rounds stop just before the path. The
        // path is cut from the raw line because simplified() would shrink runs of spaces inside a
        // file name.
        for (int field = 0; field < 5; ++field) {
            while (at < line.size() && line.at(at) == ' ')
                ++at;
            while (at < line.size() && line.at(at) != ' ')
                ++at;
        }
        const QString path = QString::fromUtf8(line.mid(at).trimmed());
        if (!path.startsWith(QLatin1Char('/')) || path.endsWith(QLatin1String(" (deleted)"))
            || path.startsWith(QLatin1String("/dev/")) || path.startsWith(QLatin1String("/proc/"))
            || path.startsWith(QLatin1String("/sys/")) || path.startsWith(QLatin1String("/memfd:")))
            continue;
        // A library usually shows up once per segment; the set finds repeats quickly while the
        // list keeps the order.
        if (!seen.contains(path)) {
            seen.insert(path);
            files << path;
        }
    }
    return files;
}

QStringList VLReadAhead::fontFamilyFiles(const QStringList &files)
{
    QSet<QString> given;
    QStringList folders;
    for (const QString &file : files) {
        if (!isFontFile(file))
            continue;
        // Compared as text with absoluteFilePath() below, so a given file is left out of the
        // result only if its path is absolute and spelled the same way.
        given.insert(file);
        const QString folder = QFileInfo(file).absolutePath();
        if (!folders.contains(folder))
            folders << folder;
    }
    QStringList found;
    for (const QString &folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (isFontFile(path) && !given.contains(path) && !found.contains(path))
                found << path;
        }
    }
    return found;
}

QStringList VLReadAhead::cursorThemeFiles(const QProcessEnvironment &environment, const QString &home)
{
    QString searchPath = environment.value(QStringLiteral("XCURSOR_PATH"));
    if (searchPath.isEmpty())
        searchPath = QStringLiteral(
            "~/.local/share/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps:/usr/X11R6/lib/X11/icons");
    QStringList folders;
    for (QString folder : searchPath.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // Only the caller's own home is expanded: with home "/home/me", "~/.icons" becomes
        // "/home/me/.icons", while "~other/icons" stays as it is.
        if (folder == QLatin1String("~") || folder.startsWith(QLatin1String("~/")))
            folder = home + folder.mid(1);
        folders << folder;
    }
    QString first = environment.value(QStringLiteral("XCURSOR_THEME"));
    if (first.isEmpty())
        first = QStringLiteral("default");

    QStringList files;
    QStringList themes { first };
    // Breadth first, each theme once, however the themes inherit from each other.
    for (int next = 0; next < themes.size(); ++next) {
        // A copy, not a reference: the list grows further down, which may move its elements.
        // Themes that inherit each other still end, since a name already listed is not added
        // again.
        const QString theme = themes.at(next);
        // The name has to be a single folder name below each search folder; these would lead
        // somewhere else.
        if (theme.contains(QLatin1Char('/')) || theme == QLatin1String("..") || theme == QLatin1String("."))
            continue;
        for (const QString &folder : folders) {
            const QDir themeFolder(folder + QLatin1Char('/') + theme);
            const QString index = themeFolder.filePath(QStringLiteral("index.theme"));
            if (QFileInfo(index).isFile()) {
                files << index;
                for (const QString &inherited : inheritedThemes(index)) {
                    if (!themes.contains(inherited))
                        themes << inherited;
                }
            }
            // Themes commonly alias one shape under many names by links; skipping links lists the
            // image file without its aliases.
            const QFileInfoList cursors = QDir(themeFolder.filePath(QStringLiteral("cursors")))
                                              .entryInfoList(QDir::Files | QDir::NoSymLinks, QDir::Name);
            for (const QFileInfo &cursor : cursors)
                files << cursor.absoluteFilePath();
        }
    }
    return files;
}

VLReadAhead::Result VLReadAhead::read(
    const QStringList &files, qint64 budgetBytes, const std::function<bool()> &stop)
{
    Result result;
    std::vector<char> buffer(1 << 20);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    for (const QString &path : files) {
        if ((stop && stop()) || result.bytesRead >= budgetBytes)
            break;
        // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the type can only
        // be checked once the file is open.
        const int fd
            = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat status { };
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            ::close(fd);
            continue;
        }
        // Recorded before any reading, so an empty file, or one the budget cuts short, is listed
        // too.
        result.files << path;
        const qint64 size = status.st_size;
        // mmap() refuses a length of zero.
        if (size == 0) {
            ::close(fd);
            continue;
        }
        // Which pages are in memory already: those are not read again.
        const qint64 pages = (size + pageSize - 1) / pageSize;
        // One byte per page, the last page counted even if partial: 10000 bytes in 4096-byte pages
        // make 3. Zero means not in memory, so if the mapping fails the whole file is read.
        std::vector<unsigned char> resident(size_t(pages), 0);
        // The mapping is never read through; mincore() just needs an address range to report on.
        void *mapping = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
        if (mapping != MAP_FAILED) {
            if (::mincore(mapping, size_t(size), resident.data()) != 0)
                std::fill(resident.begin(), resident.end(), 0);
            ::munmap(mapping, size_t(size));
        }
        qint64 page = 0;
        while (page < pages && result.bytesRead < budgetBytes && !(stop && stop())) {
            // Only the lowest bit of each byte has a defined meaning.
            if (resident[size_t(page)] & 1) {
                ++page;
                continue;
            }
            // Joins neighbouring missing pages into one range. The current page is missing, so end
            // always moves at least one page on.
            qint64 end = page;
            while (end < pages && !(resident[size_t(end)] & 1))
                ++end;
            const qint64 offset = page * pageSize;
            // The last page may be partial: for 10000 bytes with pages 1 and 2 missing, the offset
            // is 4096 and the length 10000 - 4096 = 5904, not 8192.
            const qint64 length = std::min(end * pageSize, size) - offset;
            const qint64 wanted = std::min(length, budgetBytes - result.bytesRead);
            result.bytesRead += readRange(fd, offset, wanted, buffer, stop);
            // Moves past the run even when the read fell short, so a range that fails is not tried
            // again.
            page = end;
        }
        ::close(fd);
    }
    return result;
}

/*
 * Each operation works through a descriptor of the entry's folder instead of a full path.
 * openParent walks down from the root and yields that descriptor with the last name, and the other
 * methods take the pair, so renaming a folder on the way afterwards does not redirect them. The
 * caller owns the descriptor and must close it.
 */
#include "FileSystem/LocalTree.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileSystem/file.h"
#include "Utils/utils.h"

FdCloser::~FdCloser()
{
    if (m_fd >= 0)
        close(m_fd);
}

int LocalTree::openParent(const std::string &root, const std::string &inner, bool create, std::string &leaf)
{
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    size_t start = 0;
    while (dir >= 0) {
        const size_t end = inner.find('/', start);
        const std::string name
            = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An inner of "a//b" opens a, then meets an empty name and fails here; ".." would climb
        // out of the root.
        if (name.empty() || name == "." || name == "..") {
            close(dir);
            errno = EINVAL;
            return -1;
        }
        if (end == std::string::npos) {
            leaf = name;
            return dir;
        }
        int next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means another process made the entry first; the second open still refuses it
            // if it is a link.
            if (mkdirat(dir, name.c_str(), 0700) == 0 || errno == EEXIST)
                next = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        // close may change errno, which the caller needs when next is -1 and the loop ends.
        const int saved = errno;
        close(dir);
        errno = saved;
        dir = next;
        start = end + 1;
    }
    return -1;
}

int LocalTree::statAt(int dirFd, const std::string &leaf, struct stat &st)
{
    if (fstatat(dirFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return 0;
    return errno == ENOENT ? 1 : -1;
}

bool LocalTree::listedAt(int dirFd, const std::string &leaf)
{
    // A fresh open has its own read position, and closedir closes it while dirFd stays open.
    const int listFd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0)
        return false;
    DIR *d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return false;
    }
    bool found = false;
    while (dirent *e = readdir(d)) {
        if (leaf == e->d_name) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

bool LocalTree::holdsAt(int dirFd, const std::string &leaf, uint64_t size, const unsigned char *fh)
{
    const int fd = openat(dirFd, leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    FdCloser closer(fd);
    struct stat st { };
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != size)
        return false;
    RegFileMeta meta;
    // The digest is taken against this size, so a file that grows or shrinks meanwhile fails the
    // hashing and gives false.
    meta.prepare(size);
    return generateFdHash(fd, meta) == 0 && memcmp(meta.fh, fh, kHashSize) == 0;
}

int LocalTree::renameConflictAt(int dirFd, const std::string &leaf, const std::string &user)
{
    std::string name = leaf;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // Each attempt derives from the last name tried, while the source stays leaf.
        name = conflit_filepath(name, user);
        // Check and move are one step, so an entry created meanwhile is not overwritten.
        if (renameat2(dirFd, leaf.c_str(), dirFd, name.c_str(), RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

int LocalTree::removeAt(int dirFd, const std::string &leaf, bool folder)
{
    return unlinkat(dirFd, leaf.c_str(), folder ? AT_REMOVEDIR : 0);
}

void LocalTree::setTimeAt(int dirFd, const std::string &leaf, int64_t seconds)
{
    const timespec times[2] = { { time_t(seconds), 0 }, { time_t(seconds), 0 } };
    utimensat(dirFd, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Changes the sync tasks make in an app's local folder, each resolved from the root one component
// at a time without following a link (a link put on the way after a check is not followed either),
// so nothing outside the root is ever written, moved or removed. A folder that is a link, or a
// component that is not a folder, fails the operation.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

class LocalTree {
public:
    // Opens the folder that holds inner's last component below root; with create, missing folders
    // on the way are made (mode 0700). The descriptor with the last component in leaf, or -1
    // (errno set).
    static int openParent(const std::string &root, const std::string &inner, bool create, std::string &leaf);
    // lstat of leaf in the folder: 0; 1 when it does not exist; -1 when it cannot be judged.
    static int statAt(int dirFd, const std::string &leaf, struct stat &st);
    // The folder's listing holds leaf byte for byte. On a folder that folds case a lookup of leaf
    // can find an entry of another case: that entry is not leaf.
    static bool listedAt(int dirFd, const std::string &leaf);
    // leaf is a regular file of size bytes whose content digest is fh (read without following a
    // link).
    static bool holdsAt(int dirFd, const std::string &leaf, uint64_t size, const unsigned char *fh);
    // Moves leaf aside under its conflicted-copy name for user, never over an existing entry (the
    // name counts up while taken). 0; -1 with errno (ENOENT: nothing to move).
    static int renameConflictAt(int dirFd, const std::string &leaf, const std::string &user);
    // Removes leaf (a folder only when empty). 0; -1 with errno.
    static int removeAt(int dirFd, const std::string &leaf, bool folder);
    // Sets leaf's access and modification times.
    static void setTimeAt(int dirFd, const std::string &leaf, int64_t seconds);
};

// Closes a descriptor when it goes.
class FdCloser {
public:
    explicit FdCloser(int fd)
        : m_fd(fd)
    { }
    ~FdCloser();
    FdCloser(const FdCloser &) = delete;
    FdCloser &operator=(const FdCloser &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

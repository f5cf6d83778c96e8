// The file operations of the transfers: the part files and assembly files of downloads, their
// placement over the destination, and the reads of an upload's source. Each is the system call of
// its name (errno as it sets it), so the shipped library behaves as if it called the system itself.
// The static library that the tests link is built with a hook in front of each: a test arms
// faults that fail chosen operations on chosen paths from the n-th call on, as a full disk, a
// read-only folder or a file that vanished while it was read would. Any thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <string>

namespace CFileOps {

int open(const std::string &path, int flags, mode_t mode = 0);
ssize_t read(int fd, void *buffer, size_t length);
ssize_t pread(int fd, void *buffer, size_t length, off_t offset);
ssize_t write(int fd, const void *buffer, size_t length);
int ftruncate(int fd, off_t length);
int rename(const std::string &from, const std::string &to);
int unlink(const std::string &path);
int mkdir(const std::string &path, mode_t mode);
int stat(const std::string &path, struct stat &st);
int lstat(const std::string &path, struct stat &st);

// The kinds of operation a fault may fail.
enum Op : unsigned {
    OpenRead = 1u << 0, // open for reading only
    OpenWrite = 1u << 1, // open for writing, creating or truncating
    Read = 1u << 2, // read, pread
    Write = 1u << 3, // write, ftruncate
    Rename = 1u << 4, // either path of a rename
    Unlink = 1u << 5,
    Mkdir = 1u << 6,
    Stat = 1u << 7, // stat, lstat
};
// What a read-only folder or file system refuses.
constexpr unsigned kChanges = OpenWrite | Write | Rename | Unlink | Mkdir;

#ifdef VLCS_FILE_FAULT_HOOK
// Tests only (the static library).
struct Fault {
    unsigned ops = 0; // Op bits
    // The file or folder the fault watches, with everything below it (a descriptor is known by the
    // file it is open on); empty: every path.
    std::string path;
    int error = EIO; // what a failed call leaves in errno
    long skip = 0; // matching calls let through before the first failure
    long times = -1; // matching calls failed after those; -1: every one until clearFaults
};
// Arms a fault beside those armed already; a call fails when any of them strikes it.
void injectFault(const Fault &fault);
void clearFaults();
// Calls failed since the last clearFaults.
long failedCalls();
#endif

} // namespace CFileOps

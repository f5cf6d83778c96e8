#include "FileSystem/CFileOps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#ifdef VLCS_FILE_FAULT_HOOK
#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

struct Armed {
    CFileOps::Fault fault;
    std::string resolved; // the fault's path with its links resolved
    long seen = 0;
    long failed = 0;
};

std::mutex g_lock;
std::vector<Armed> g_armed; // guarded by g_lock
long g_failed = 0; // guarded by g_lock
// Spares every call the lock while nothing is armed.
std::atomic<bool> g_anyArmed { false };

// The path with the links of its folder resolved (the file itself may not exist yet), so that a
// path given with a linked folder (a temporary folder, say) and the path a descriptor reports
// compare equal.
std::string resolved(const std::string &path)
{
    char buffer[PATH_MAX];
    if (realpath(path.c_str(), buffer))
        return buffer;
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0)
        return path;
    if (!realpath(path.substr(0, slash).c_str(), buffer))
        return path;
    return buffer + path.substr(slash);
}

// The path of the file a descriptor is open on, as the system reports it.
std::string pathOf(int fd)
{
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

bool within(const std::string &path, const std::string &root)
{
    return path == root
        || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/');
}

bool watches(const Armed &armed, const std::string &path, const std::string &resolvedPath)
{
    if (armed.fault.path.empty())
        return true;
    return !path.empty() && (within(path, armed.fault.path) || within(resolvedPath, armed.resolved));
}

// True, with errno set, when an armed fault fails this call of op on path (or on either of the
// two paths of a rename). Paths of descriptors come resolved already.
bool strikes(
    unsigned op, const std::string &path, const std::string &other = std::string(), bool known = false)
{
    if (!g_anyArmed.load(std::memory_order_acquire))
        return false;
    const std::string first = known ? path : resolved(path);
    const std::string second = other.empty() ? other : resolved(other);
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        for (Armed &armed : g_armed) {
            if (!(armed.fault.ops & op) || !(watches(armed, path, first) || watches(armed, other, second)))
                continue;
            if (armed.seen++ < armed.fault.skip
                || (armed.fault.times >= 0 && armed.failed >= armed.fault.times))
                continue;
            ++armed.failed;
            if (!error)
                error = armed.fault.error;
        }
        if (error)
            ++g_failed;
    }
    if (!error)
        return false;
    errno = error;
    return true;
}

bool strikesFd(unsigned op, int fd)
{
    if (!g_anyArmed.load(std::memory_order_acquire))
        return false;
    const std::string path = pathOf(fd);
    return strikes(op, path, std::string(), true);
}

} // namespace

namespace CFileOps {

void injectFault(const Fault &fault)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Armed armed;
    armed.fault = fault;
    if (!fault.path.empty())
        armed.resolved = resolved(fault.path);
    g_armed.push_back(armed);
    g_anyArmed.store(true, std::memory_order_release);
}

void clearFaults()
{
    std::lock_guard<std::mutex> lock(g_lock);
    g_armed.clear();
    g_failed = 0;
    g_anyArmed.store(false, std::memory_order_release);
}

long failedCalls()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_failed;
}

} // namespace CFileOps

#else
namespace {

// The shipped library has no faults: each operation is the system call alone.
inline bool strikes(unsigned, const std::string &, const std::string & = std::string())
{
    return false;
}

inline bool strikesFd(unsigned, int)
{
    return false;
}

} // namespace
#endif

namespace CFileOps {

int open(const std::string &path, int flags, mode_t mode)
{
    const bool writes = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0;
    if (strikes(writes ? OpenWrite : OpenRead, path))
        return -1;
    return ::open(path.c_str(), flags, mode);
}

ssize_t read(int fd, void *buffer, size_t length)
{
    if (strikesFd(Read, fd))
        return -1;
    return ::read(fd, buffer, length);
}

ssize_t pread(int fd, void *buffer, size_t length, off_t offset)
{
    if (strikesFd(Read, fd))
        return -1;
    return ::pread(fd, buffer, length, offset);
}

ssize_t write(int fd, const void *buffer, size_t length)
{
    if (strikesFd(Write, fd))
        return -1;
    return ::write(fd, buffer, length);
}

int ftruncate(int fd, off_t length)
{
    if (strikesFd(Write, fd))
        return -1;
    return ::ftruncate(fd, length);
}

int rename(const std::string &from, const std::string &to)
{
    if (strikes(Rename, from, to))
        return -1;
    return ::rename(from.c_str(), to.c_str());
}

int unlink(const std::string &path)
{
    if (strikes(Unlink, path))
        return -1;
    return ::unlink(path.c_str());
}

int mkdir(const std::string &path, mode_t mode)
{
    if (strikes(Mkdir, path))
        return -1;
    return ::mkdir(path.c_str(), mode);
}

int stat(const std::string &path, struct stat &st)
{
    if (strikes(Stat, path))
        return -1;
    return ::stat(path.c_str(), &st);
}

int lstat(const std::string &path, struct stat &st)
{
    if (strikes(Stat, path))
        return -1;
    return ::lstat(path.c_str(), &st);
}

} // namespace CFileOps

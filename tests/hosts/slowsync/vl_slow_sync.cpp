// Preloaded into a program under test (LD_PRELOAD), it makes the disk behave as one that other
// programs keep busy: every fsync() and fdatasync() waits VL_SLOW_SYNC_MS milliseconds before it
// syncs. With VL_SYNC_LOG set to a file, each sync also appends a line to it: "main" or "other"
// (whether the process's main thread asked) and the file synced, so that a test can tell which
// thread waits for the disk.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int delayMs()
{
    static const int ms = [] {
        const char *value = std::getenv("VL_SLOW_SYNC_MS");
        return value ? std::atoi(value) : 0;
    }();
    return ms;
}

void record(int fd)
{
    static const char *const log = std::getenv("VL_SYNC_LOG");
    if (!log)
        return;
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = ::readlink(link, target, sizeof target - 1);
    target[length > 0 ? length : 0] = '\0';
    const bool main = ::syscall(SYS_gettid) == ::getpid();
    const std::string line = std::string(main ? "main " : "other ") + target + "\n";
    const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    if (::write(out, line.data(), line.size()) < 0) { }
    ::close(out);
}

void slowly(int fd)
{
    const int saved = errno;
    record(fd);
    const int ms = delayMs();
    timespec left { ms / 1000, (ms % 1000) * 1000000L };
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) { }
    errno = saved;
}

using SyncFunction = int (*)(int);

SyncFunction next(const char *name)
{
    return reinterpret_cast<SyncFunction>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const SyncFunction real = next("fsync");
    slowly(fd);
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const SyncFunction real = next("fdatasync");
    slowly(fd);
    return real(fd);
}

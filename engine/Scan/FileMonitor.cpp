/*
 * Reports which paths below a root folder changed, using one inotify watch per folder. watch comes
 * first and sets the watches on the caller's thread; start then runs a thread that reads events,
 * lets handle turn them into paths and adjust the watches, and passes the callback one set per
 * batch. Two maps, descriptor to folder and back, change together under m_lock. stop wakes the
 * thread through an eventfd and joins it, so the callback must not call it.
 */
#include "Scan/FileMonitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileSystem/file.h"
#include "Utils/GlobalLogger.h"

namespace {

// The last two flags make the kernel refuse a path that became a file or a link after addTree's
// lstat.
const uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO
    | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

// The slash test keeps "/a/bc" out of "/a/b"; a folder is not below itself.
bool below(const std::string &path, const std::string &folder)
{
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0
        && path[folder.size()] == '/';
}

} // namespace

FileMonitor::FileMonitor()
{
    m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    m_stopFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

FileMonitor::~FileMonitor()
{
    // The thread must have ended before the descriptors it polls are closed.
    stop();
    if (m_fd >= 0)
        close(m_fd);
    if (m_stopFd >= 0)
        close(m_stopFd);
}

bool FileMonitor::isEngineFolder(const std::string &folder) const
{
    // With the root "/r", "/r/.cs1" and everything below it match, but "/r/a/.cs" does not.
    return below(folder, m_strRoot) && folder.compare(m_strRoot.size() + 1, 3, ".cs") == 0;
}

int FileMonitor::watch(const std::string &root)
{
    if (m_fd < 0 || m_stopFd < 0 || root.empty())
        return -1;
    m_strRoot = root;
    while (m_strRoot.size() > 1 && m_strRoot.back() == '/')
        m_strRoot.pop_back();
    // The root itself may be reached through a link; nothing below it is.
    const int wd = inotify_add_watch(m_fd, m_strRoot.c_str(), kWatchMask & ~uint32_t(IN_DONT_FOLLOW));
    if (wd < 0)
        return -1;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_folders[wd] = m_strRoot;
        m_watches[m_strRoot] = wd;
    }
    std::set<std::string> folders;
    scanDir(m_strRoot, folders);
    // No set is passed, because entries that are already there are not changes.
    for (const std::string &folder : folders)
        addTree(folder, nullptr);
    return 0;
}

void FileMonitor::addTree(const std::string &folder, std::set<std::string> *found)
{
    struct stat st { };
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || isEngineFolder(folder))
        return;
    const int wd = inotify_add_watch(m_fd, folder.c_str(), kWatchMask);
    if (wd < 0) {
        // exchange lets only the call that first sets the flag log and report the loss.
        if (errno == ENOSPC && !m_bAtLimit.exchange(true)) {
            GlobalLogger::instance()->error("watch limit reached at:%s\n", folder.c_str());
            if (m_pCallback)
                m_pCallback->changesLost();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_folders[wd] = folder;
        m_watches[folder] = wd;
    }
    // Scanning after the watch is set leaves no gap: what was created earlier is found here, what
    // comes later arrives as an event.
    std::set<std::string> entries;
    scanDir(folder, entries);
    for (const std::string &entry : entries) {
        if (found)
            found->insert(entry);
        addTree(entry, found);
    }
}

// A moved folder keeps its kernel watches, which would go on reporting under the old path.
void FileMonitor::removeTree(const std::string &folder)
{
    std::lock_guard<std::mutex> lock(m_lock);
    for (auto it = m_watches.lower_bound(folder); it != m_watches.end();) {
        if (it->first != folder && !below(it->first, folder)) {
            // Sorted by path: "a/" entries follow "a" but "a-b" can sit between; look on.
            if (it->first.compare(0, folder.size(), folder) != 0)
                break;
            ++it;
            continue;
        }
        inotify_rm_watch(m_fd, it->second);
        m_folders.erase(it->second);
        it = m_watches.erase(it);
    }
}

int FileMonitor::start()
{
    if (m_fd < 0 || m_thread.joinable())
        return -1;
    m_thread = std::thread([this] { run(); });
    return 0;
}

void FileMonitor::stop()
{
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) < 0)
        GlobalLogger::instance()->error("watcher stop:%s\n", strerror(errno));
    m_thread.join();
}

size_t FileMonitor::watchCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_watches.size();
}

void FileMonitor::handle(int wd, uint32_t mask, const char *name, std::set<std::string> &changed)
{
    // An overflow record carries descriptor -1, so it must be handled before the lookup.
    if (mask & IN_Q_OVERFLOW) {
        GlobalLogger::instance()->error("watcher queue overflow:%s\n", m_strRoot.c_str());
        if (m_pCallback)
            m_pCallback->changesLost();
        return;
    }
    std::string folder;
    {
        // The lock ends with this block because removeTree and addTree take it themselves, and a
        // std::mutex cannot be locked twice by one thread.
        std::lock_guard<std::mutex> lock(m_lock);
        const auto it = m_folders.find(wd);
        if (it == m_folders.end())
            return;
        folder = it->second;
        // The kernel has already dropped this watch. Deleted folders are tidied up here, which is
        // why IN_DELETE needs no removeTree below.
        if (mask & IN_IGNORED) {
            m_watches.erase(folder);
            m_folders.erase(it);
            return;
        }
    }
    if (!name || !*name) {
        // A folder below the root is reported by its parent; the root only by itself.
        if ((mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB)) && folder == m_strRoot)
            changed.insert(folder);
        return;
    }
    const std::string path = folder + "/" + name;
    changed.insert(path);
    if (mask & IN_ISDIR) {
        if (mask & IN_MOVED_FROM)
            removeTree(path);
        if (mask & (IN_CREATE | IN_MOVED_TO))
            addTree(path, &changed);
    }
}

void FileMonitor::run()
{
    // Aligned for the event records the kernel writes into it.
    alignas(inotify_event) char buffer[64 * 1024];
    pollfd fds[2] = { { m_fd, POLLIN, 0 }, { m_stopFd, POLLIN, 0 } };
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // A stop wins over events still queued; they are not reported.
        if (fds[1].revents)
            return;
        std::set<std::string> changed;
        // Reads until the non-blocking descriptor is empty, so a burst of events on one path
        // becomes a single entry.
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const inotify_event *event = reinterpret_cast<const inotify_event *>(buffer + at);
                handle(event->wd, event->mask, event->len ? event->name : nullptr, changed);
                // Records vary in length: len counts the name with its padding and is 0 without a
                // name.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        if (!changed.empty() && m_pCallback)
            m_pCallback->fileChanged(changed);
    }
}

// The watcher of an app's local folder: inotify, one watch per folder, added as folders appear.
// Links are never followed, and the engine's own folders (top-level names beginning ".cs") are not
// watched. Reports go to a ChangedFileCallback from the watcher's own thread.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class ChangedFileCallback {
public:
    virtual ~ChangedFileCallback() = default;
    // Full paths that changed: created, written, removed, moved or with new attributes. A folder
    // that appears brings everything found in it.
    virtual void fileChanged(const std::set<std::string> &paths) = 0;
    // Changes were lost (the kernel's event queue overflowed, or a folder could not be watched):
    // only a full scan catches up.
    virtual void changesLost() = 0;
};

class FileMonitor {
public:
    FileMonitor();
    ~FileMonitor();
    FileMonitor(const FileMonitor &) = delete;
    FileMonitor &operator=(const FileMonitor &) = delete;

    // Before watch and start.
    void setCallback(ChangedFileCallback *callback) { m_pCallback = callback; }
    // Watches root and every folder below it. 0; -1 when the root cannot be watched.
    int watch(const std::string &root);
    // Starts the watcher thread. 0, or -1.
    int start();
    // Ends the watcher thread; no report comes after it returns.
    void stop();

    size_t watchCount() const;
    // The system's watch limit was reached: some folders go unwatched.
    bool atLimit() const { return m_bAtLimit.load(); }

private:
    void run();
    // Watches folder and the folders below it; the entries found go to found when given.
    void addTree(const std::string &folder, std::set<std::string> *found);
    void removeTree(const std::string &folder);
    void handle(int wd, uint32_t mask, const char *name, std::set<std::string> &changed);
    bool isEngineFolder(const std::string &folder) const;

    ChangedFileCallback *m_pCallback = nullptr;
    std::string m_strRoot;
    int m_fd = -1;
    int m_stopFd = -1;
    std::atomic<bool> m_bAtLimit { false };
    mutable std::mutex m_lock; // guards the two maps
    std::map<int, std::string> m_folders; // watch descriptor to folder
    std::map<std::string, int> m_watches; // folder to watch descriptor
    std::thread m_thread;
};

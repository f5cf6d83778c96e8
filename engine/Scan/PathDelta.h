// The changed paths of an app's local folder, collected from its watcher for quick rescans. The
// watcher reports from its own thread; the engine thread takes the paths with getPaths, at most
// once per kHandOverMs, so a burst of reports for one path is handed over once. Reports that were
// lost (an overflow, the watch limit) make a full scan due instead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Scan/FileMonitor.h"

class PathDelta : public ChangedFileCallback {
public:
    static const uint32_t kHandOverMs = 100;
    // More paths than this waiting: they are dropped for a full scan, so memory stays bounded.
    static const size_t kMaxWaitingPaths = 100000;

    // wake is called from the watcher's thread after each report, to end the engine's wait. With
    // watchRoot the folder is watched from now on; without, only reports given to fileChanged
    // count.
    PathDelta(const std::string &root, std::function<void()> wake, bool watchRoot = true);
    ~PathDelta() override;
    PathDelta(const PathDelta &) = delete;
    PathDelta &operator=(const PathDelta &) = delete;

    // Engine thread: adds to paths those collected since the last hand-over, when at least
    // kHandOverMs have passed since it (engine clock); what paths held stays. Returns the count
    // handed over; 0 hands over nothing.
    size_t getPaths(std::set<std::string> &paths);
    // Milliseconds until getPaths hands over what it holds; -1 when nothing waits.
    int64_t nextDueMs();
    // True once after reports were lost.
    bool takeFullScanDue();
    // Whether the watcher runs (false when the folder could not be watched).
    bool watching() const { return m_pMonitor != nullptr; }
    const FileMonitor *monitor() const { return m_pMonitor.get(); }

    void fileChanged(const std::set<std::string> &paths) override;
    void changesLost() override;

private:
    void collect();

    std::string m_strRoot;
    std::function<void()> m_wake;
    std::mutex m_lock; // guards m_incoming and m_bLost
    std::set<std::string> m_incoming;
    bool m_bLost = false;
    std::set<std::string> m_collected; // engine thread
    uint32_t m_lastHandOver = 0;
    bool m_bHandedOver = false;
    std::unique_ptr<FileMonitor> m_pMonitor; // last: stops before the members above go
};

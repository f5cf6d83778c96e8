/*
 * Passes changed paths from the watcher's thread to the engine thread in two stages. fileChanged
 * fills m_incoming under m_lock and calls the wake function; on the engine side collect swaps that
 * set out and merges it into m_collected, which needs no lock. getPaths and nextDueMs both go
 * through collect, so either one picks up new reports. Once reports are lost, m_bLost turns new
 * paths away until takeFullScanDue resets it.
 */
#include "Scan/PathDelta.h"

#include "Utils/CTimeThread.h"
#include "Utils/GlobalLogger.h"
#include "Utils/utils.h"

PathDelta::PathDelta(const std::string &root, std::function<void()> wake, bool watchRoot)
    : m_strRoot(root)
    , m_wake(std::move(wake))
{
    if (!watchRoot)
        return;
    std::unique_ptr<FileMonitor> monitor(new FileMonitor());
    monitor->setCallback(this);
    if (monitor->watch(m_strRoot) != 0 || monitor->start() != 0) {
        GlobalLogger::instance()->error("cannot watch:%s\n", m_strRoot.c_str());
        return;
    }
    m_pMonitor = std::move(monitor);
}

PathDelta::~PathDelta()
{
    if (m_pMonitor)
        m_pMonitor->stop();
}

void PathDelta::fileChanged(const std::set<std::string> &paths)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // No wake either: the full scan already due covers these paths.
        if (m_bLost)
            return;
        m_incoming.insert(paths.begin(), paths.end());
        if (m_incoming.size() > kMaxWaitingPaths) {
            m_incoming.clear();
            m_bLost = true;
        }
    }
    if (m_wake)
        m_wake();
}

void PathDelta::changesLost()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_incoming.clear();
        m_bLost = true;
    }
    if (m_wake)
        m_wake();
}

void PathDelta::collect()
{
    std::set<std::string> incoming;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        incoming.swap(m_incoming);
    }
    if (m_collected.empty())
        m_collected.swap(incoming);
    else
        m_collected.insert(incoming.begin(), incoming.end());
}

int64_t PathDelta::nextDueMs()
{
    collect();
    if (m_collected.empty())
        return -1;
    if (!m_bHandedOver)
        return 0;
    // The 32-bit sum may wrap: a hand-over at 4294967290 gives due 94, and at 4294967295 the
    // difference due - now is still 95.
    const uint32_t due = m_lastHandOver + kHandOverMs;
    const uint32_t now = CTimeThread::currentTime();
    return before(now, due) ? int64_t(due - now) : 0;
}

size_t PathDelta::getPaths(std::set<std::string> &paths)
{
    if (nextDueMs() != 0)
        return 0;
    // Added to what the caller holds already (the files that have settled since the last pass):
    // a path dropped here would never be scanned until the next full scan.
    const size_t count = m_collected.size();
    if (paths.empty())
        paths.swap(m_collected);
    else
        paths.insert(m_collected.begin(), m_collected.end());
    m_collected.clear();
    m_lastHandOver = CTimeThread::currentTime();
    m_bHandedOver = true;
    return count;
}

bool PathDelta::takeFullScanDue()
{
    std::lock_guard<std::mutex> lock(m_lock);
    const bool lost = m_bLost;
    m_bLost = false;
    // The full scan covers these as well; m_incoming was emptied when the flag was set.
    if (lost)
        m_collected.clear();
    return lost;
}

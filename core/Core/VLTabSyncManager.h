#pragma once

#include "core/Utils/VLSingleton.h"

#include <QList>
#include <QString>

#include <memory>

class VLViewControllerNavigator;

// One tab as the user's other devices see it: its id and the title and address of the page it
// shows (both empty when it shows none).
struct VLTabSyncInfo {
    QString tabId;
    QString title;
    QString url;

    bool operator==(const VLTabSyncInfo &other) const
    {
        return tabId == other.tabId && title == other.title && url == other.url;
    }
};

// Who publishes the tabs. It gets plain values, so it needs nothing of the tab model. Main thread.
class VLTabSyncSink {
public:
    virtual ~VLTabSyncSink() = default;
    virtual void monitorNewTab(const VLTabSyncInfo &tab) = 0;
    virtual void updateTabInfo(const VLTabSyncInfo &tab) = 0;
    // The open tabs, in tab order.
    virtual void resetCloudTabsWithTabs(const QList<VLTabSyncInfo> &tabs) = 0;
};

// Publishes the open tabs to the user's other devices, keyed by each tab's id. The browser tells
// it about new tabs and changed pages; it hands each change to the registered sink (the cloud
// host's). Without a sink each operation does nothing, so it is safe to call at any time.
//
// Main thread only.
class VLTabSyncManager : public VLSingleton {
    VL_SINGLETON(VLTabSyncManager)
public:
    // A new tab was opened.
    void monitorNewTab(VLViewControllerNavigator *navigator);
    // The tab's current page changed.
    void updateTabInfo(VLViewControllerNavigator *navigator);
    // The open tabs, in tab order, replace whatever was recorded.
    void resetCloudTabsWithTabs(const QList<VLViewControllerNavigator *> &navigators);

    // The sink is not retained: once its owner lets it go, the operations do nothing again. A
    // later call replaces it; null unregisters.
    void setSink(const std::shared_ptr<VLTabSyncSink> &sink) { m_sink = sink; }
    std::shared_ptr<VLTabSyncSink> sink() const { return m_sink.lock(); }

    // What a sink is told of the tab.
    static VLTabSyncInfo tabInfo(const VLViewControllerNavigator &navigator);

private:
    VLTabSyncManager() = default;
    ~VLTabSyncManager() override = default;

    std::weak_ptr<VLTabSyncSink> m_sink;
};

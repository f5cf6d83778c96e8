#include "core/Core/VLTabSyncManager.h"

#include "core/Core/VLViewControllerNavigator.h"

VLTabSyncInfo VLTabSyncManager::tabInfo(const VLViewControllerNavigator &navigator)
{
    VLTabSyncInfo info;
    info.tabId = navigator.tabId();
    if (const VLViewController *page = navigator.currentController()) {
        info.title = page->title();
        info.url = page->url();
    }
    return info;
}

void VLTabSyncManager::monitorNewTab(VLViewControllerNavigator *navigator)
{
    if (const std::shared_ptr<VLTabSyncSink> sink = m_sink.lock(); sink && navigator)
        sink->monitorNewTab(tabInfo(*navigator));
}

void VLTabSyncManager::updateTabInfo(VLViewControllerNavigator *navigator)
{
    if (const std::shared_ptr<VLTabSyncSink> sink = m_sink.lock(); sink && navigator)
        sink->updateTabInfo(tabInfo(*navigator));
}

void VLTabSyncManager::resetCloudTabsWithTabs(const QList<VLViewControllerNavigator *> &navigators)
{
    const std::shared_ptr<VLTabSyncSink> sink = m_sink.lock();
    if (!sink)
        return;
    QList<VLTabSyncInfo> tabs;
    tabs.reserve(navigators.size());
    for (const VLViewControllerNavigator *navigator : navigators) {
        if (navigator)
            tabs.append(tabInfo(*navigator));
    }
    sink->resetCloudTabsWithTabs(tabs);
}

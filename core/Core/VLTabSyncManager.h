#pragma once

#include "core/Utils/VLSingleton.h"

#include <QList>

class VLViewControllerNavigator;

// Publishes the open tabs to the user's other devices, keyed by each tab's id. The browser tells
// it about new tabs and changed pages. Until the cloud-tabs service is part of the build it
// records nothing, so each operation is safe to call at any time and does nothing.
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

private:
    VLTabSyncManager() = default;
    ~VLTabSyncManager() override = default;
};

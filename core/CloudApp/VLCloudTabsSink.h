#pragma once

#include "core/Core/VLTabSyncManager.h"

// The cloud host's end of the tab publisher. Publishing the tabs to the user's other devices goes
// through the file-sync engine, which the host does not drive yet: until then each change is
// taken and nothing is kept. Main thread only.
class VLCloudTabsSink : public VLTabSyncSink {
public:
    void monitorNewTab(const VLTabSyncInfo &) override { }
    void updateTabInfo(const VLTabSyncInfo &) override { }
    void resetCloudTabsWithTabs(const QList<VLTabSyncInfo> &) override { }
};

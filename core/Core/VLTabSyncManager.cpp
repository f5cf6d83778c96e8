#include "core/Core/VLTabSyncManager.h"

void VLTabSyncManager::monitorNewTab(VLViewControllerNavigator * /*navigator*/)
{ }

void VLTabSyncManager::updateTabInfo(VLViewControllerNavigator * /*navigator*/)
{ }

void VLTabSyncManager::resetCloudTabsWithTabs(const QList<VLViewControllerNavigator *> & /*navigators*/)
{ }

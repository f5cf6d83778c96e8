// The cloud host's end of the tab publisher: registered while the facade lives.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/VLCloudTabsSink.h"
#include "core/Core/VLTabSyncManager.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

namespace {

using TabSyncSinkTest = VLCoreTestHome;

TEST_F(TabSyncSinkTest, TheCloudHostIsTheSinkWhileItLives)
{
    VLTabSyncManager *manager = VLTabSyncManager::sharedInstance();
    EXPECT_EQ(manager->sink(), nullptr);
    CloudAppDelegate::buildInstance();
    EXPECT_NE(std::dynamic_pointer_cast<VLCloudTabsSink>(manager->sink()), nullptr);
    CloudAppDelegate::cleanup();
    EXPECT_EQ(manager->sink(), nullptr);
}

} // namespace

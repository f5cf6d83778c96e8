/*
 * Runs the stored notify block for each push message handed over and ignores the message's data;
 * without a block the message passes with no effect.
 */
#include "core/CloudApp/TabSyncCloudAppMessageHandler.h"

#include "core/CloudApp/TabSyncCloudApp.h"

TabSyncCloudAppMessageHandler::TabSyncCloudAppMessageHandler(const std::shared_ptr<TabSyncCloudApp> &cloudApp)
    : CloudAppMessageHandler(cloudApp)
{ }

TabSyncCloudAppMessageHandler::~TabSyncCloudAppMessageHandler() = default;

void TabSyncCloudAppMessageHandler::handleMessageFromPushEngine(const QVariantMap &)
{
    // A copy: the block may replace itself.
    const TabSyncNotifyBlock block = m_tabSyncNotifyBlock;
    if (block)
        block();
}

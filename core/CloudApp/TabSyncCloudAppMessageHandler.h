#pragma once

#include "core/CloudApp/CloudAppMessageHandler.h"

#include <functional>
#include <memory>

class TabSyncCloudApp;

// The push notices of the published tabs' app ("tbsc"): each says that a device changed its tabs,
// and the notify block (without arguments) runs for it, at once. Without a block the notices wait
// (CloudAppMessageHandler) until one is set and handleAllCachedMessages() runs. Nothing in the
// browser makes one yet. Main thread only.
class TabSyncCloudAppMessageHandler : public CloudAppMessageHandler {
public:
    using TabSyncNotifyBlock = std::function<void()>;

    explicit TabSyncCloudAppMessageHandler(const std::shared_ptr<TabSyncCloudApp> &cloudApp);
    ~TabSyncCloudAppMessageHandler() override;

    void setTabSyncNotifyBlock(TabSyncNotifyBlock block) { m_tabSyncNotifyBlock = std::move(block); }
    const TabSyncNotifyBlock &tabSyncNotifyBlock() const { return m_tabSyncNotifyBlock; }

    bool canHandleNewMessageFromPushEngineNow() const override { return bool(m_tabSyncNotifyBlock); }
    // An accepted notice: the block runs (the notice's content says nothing more).
    void handleMessageFromPushEngine(const QVariantMap &data) override;

private:
    TabSyncNotifyBlock m_tabSyncNotifyBlock;
};

#pragma once

#include "core/Core/VLTabSyncManager.h"

class CloudAppDelegate;

// The cloud host's end of the tab publisher: the facade's published tabs of the signed-in user,
// the guest's "nothing to publish", and the user's switches (traceless browsing, automatic tab
// publishing). Every block is answered once, on a later turn. Main thread only.
class VLCloudTabsSink : public VLTabSyncSink {
public:
    explicit VLCloudTabsSink(CloudAppDelegate *facade)
        : m_facade(facade)
    { }

    bool isGuest() const override;
    bool isTraceless() const override;
    bool autoTabSync() const override;

    void sendTab(const CloudAppTabItem &tab, ReturnBlock block) override;
    void closeTab(const QString &tabId, ReturnBlock block) override;
    void closeAllTabs(ReturnBlock block) override;

private:
    CloudAppDelegate *m_facade;
};

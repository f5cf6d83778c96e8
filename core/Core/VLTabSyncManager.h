#pragma once

#include "core/Core/CloudAppTabItem.h"
#include "core/Utils/VLSingleton.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class VLViewControllerNavigator;

// The states of a tab's record.
extern const QString VLTabSyncStateUnsync; // "unsync": to be published
extern const QString VLTabSyncStateSynced; // "synced": published
extern const QString VLTabSyncStateClosed; // "closed": to be withdrawn

// One tab's record: what was taken of the tab when the record was made, and how far it got. A
// change of the tab makes a new record, so a result that arrives for an older one no longer counts.
struct VLTabSyncObject {
    CloudAppTabItem cloudTab;
    QString syncState;
};

// The cloud host's end of the tab publisher: who the user is and what the settings say, and the
// calls that publish and withdraw. Every answer block is called exactly once, on the main thread
// and on a later turn of the event loop, with the service's code (0 success, -15 nothing
// published there, -39 the same tab's earlier request still pending, others failures).
//
// Main thread only.
class VLTabSyncSink {
public:
    using ReturnBlock = std::function<void(int code)>;

    virtual ~VLTabSyncSink() = default;

    // Whether nobody is signed in: the guest publishes and withdraws nothing.
    virtual bool isGuest() const = 0;
    // Whether traceless browsing is on ("privacy_settings.tracelessBrowsing").
    virtual bool isTraceless() const = 0;
    // Whether the tabs are published automatically ("vl4browser_settings.autoTabSyn").
    virtual bool autoTabSync() const = 0;

    // Publishes the tab under its uuid, replacing what was published there.
    virtual void sendTab(const CloudAppTabItem &tab, ReturnBlock block) = 0;
    // Withdraws what was published under the tab id.
    virtual void closeTab(const QString &tabId, ReturnBlock block) = 0;
    // Withdraws every tab this device published.
    virtual void closeAllTabs(ReturnBlock block) = 0;
};

// Mirrors the browser's open http and https tabs into the user's published tabs, so that the
// user's other devices can show them. The browser reports new tabs, changed pages and closed tabs;
// each report updates the tab's record and (re)starts a short wait, after which the pending
// records go out through the sink: a burst of changes publishes once. After a sign-in the whole
// set is reset: this device's published tabs are withdrawn, and once that succeeded the open tabs
// are published again (none under traceless browsing). A failed reset is retried without limit
// and holds publishing back meanwhile.
//
// Without a sink, or for the guest, changes are recorded and nothing is sent. With automatic
// publishing off, nothing is sent either; the records keep their state and go out at the first
// change after it is turned on. One request per tab is outstanding at a time: a newer state of a
// tab goes out when the earlier request ended. The waits come from VLCloudTiming.
//
// Main thread only.
class VLTabSyncManager : public VLSingleton {
    VL_SINGLETON(VLTabSyncManager)
public:
    using TabsDic = QHash<QString, std::shared_ptr<VLTabSyncObject>>;

    // A page was loaded into a new tab: it is to be published unless traceless browsing is on or
    // the page is not an http or https one.
    void monitorNewTab(VLViewControllerNavigator *navigator);
    // The tab's page changed: published when it can be, else withdrawn.
    void updateTabInfo(VLViewControllerNavigator *navigator);
    // The tab is to be withdrawn (it closed, or shows a page that is not published).
    void removeTabFromMonitor(VLViewControllerNavigator *navigator);
    // After a sign-in: the open tabs, in tab order, replace every record, and this device's
    // published tabs are withdrawn before they are published again.
    void resetCloudTabsWithTabs(const QList<VLViewControllerNavigator *> &navigators);

    // Whether the tab's current page is published: http and https pages only.
    static bool tabCanSync(const VLViewControllerNavigator &navigator);
    // The tab's current title and address under its id (empty title and address when it shows
    // no page).
    static CloudAppTabItem cloudTabItemFormNavigator(const VLViewControllerNavigator &navigator);

    // Whether publishing is held back by a reset that has not succeeded yet.
    bool blockSync() const { return m_blockSync; }
    // The records, by tab id.
    const TabsDic &tabsDic() const { return m_tabsDic; }

    // The sink is not retained: once its owner lets it go, nothing is sent again. A later call
    // replaces it; null unregisters.
    void setSink(const std::shared_ptr<VLTabSyncSink> &sink) { m_sink = sink; }
    std::shared_ptr<VLTabSyncSink> sink() const { return m_sink.lock(); }

private:
    VLTabSyncManager();
    ~VLTabSyncManager() override = default;
    void singletonDealloc() override;

    void record(const VLViewControllerNavigator &navigator, const QString &state);
    // (Re)starts the wait before syncTabs().
    void deferredTabSync();
    void syncTabs();
    void clearCloudTabs();
    // A tab's request ended: a record replaced meanwhile goes out next.
    void requestEnded(const QString &tabId, const std::shared_ptr<VLTabSyncObject> &sent);
    // The sink when it may send now; null for the guest and without a sink.
    std::shared_ptr<VLTabSyncSink> sendingSink() const;

    std::weak_ptr<VLTabSyncSink> m_sink;
    TabsDic m_tabsDic;
    bool m_blockSync = false;
    // The record each tab's outstanding request is for.
    TabsDic m_pending;
    // A reset waits for the outstanding requests, so that none of them lands after the withdrawal.
    bool m_clearWaiting = false;
    // Counts the resets, so that the answer of a superseded reset's withdrawal is ignored.
    int m_resetGeneration = 0;
    QTimer m_syncTimer;
    QTimer m_resetRetryTimer;
    // Expires with the manager, so that an answer arriving later finds nothing to update.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

/*
 * Publishes and withdraws tabs by working through a table of records. Reports from the browser
 * replace a tab's record and restart the sync timer; syncTabs() then sends what is unsynced or
 * closed, with one request per tab in m_pending. Answers are matched to records by pointer, so
 * only the record that was sent is affected. A reset blocks this path, waits for outstanding
 * requests, withdraws everything and then unblocks it. Each answer block checks m_alive before it
 * touches the manager.
 */
#include "core/Core/VLTabSyncManager.h"

#include "core/Core/VLCloudTiming.h"
#include "core/Core/VLViewControllerNavigator.h"

#include <QUrl>

const QString VLTabSyncStateUnsync = QStringLiteral("unsync");
const QString VLTabSyncStateSynced = QStringLiteral("synced");
const QString VLTabSyncStateClosed = QStringLiteral("closed");

namespace {

// The service's answer when nothing was published at the path.
constexpr int kFileNotExist = -15;

bool isBlank(const QString &text)
{
    return text.trimmed().isEmpty();
}

} // namespace

VLTabSyncManager::VLTabSyncManager()
{
    m_syncTimer.setSingleShot(true);
    m_syncTimer.callOnTimeout([this] { syncTabs(); });
    m_resetRetryTimer.setSingleShot(true);
    m_resetRetryTimer.callOnTimeout([this] { clearCloudTabs(); });
}

void VLTabSyncManager::singletonDealloc()
{
    m_syncTimer.stop();
    m_resetRetryTimer.stop();
    m_tabsDic.clear();
    m_pending.clear();
    // The answer blocks hold weak references to this; once it is released they return before using
    // any member.
    m_alive.reset();
    VLSingleton::singletonDealloc();
}

bool VLTabSyncManager::tabCanSync(const VLViewControllerNavigator &navigator)
{
    const VLViewController *page = navigator.currentController();
    if (!page)
        return false;
    const QString scheme = QUrl(page->url()).scheme();
    return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
        || scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

CloudAppTabItem VLTabSyncManager::cloudTabItemFormNavigator(const VLViewControllerNavigator &navigator)
{
    CloudAppTabItem item;
    item.uuid = navigator.tabId();
    if (const VLViewController *page = navigator.currentController()) {
        item.title = page->title();
        item.url = page->url();
    }
    return item;
}

void VLTabSyncManager::record(const VLViewControllerNavigator &navigator, const QString &state)
{
    // Always a new object, never a change to the old one: a request in flight keeps the record it
    // was sent for, and comparing pointers shows whether the tab has changed since.
    m_tabsDic.insert(navigator.tabId(),
        std::make_shared<VLTabSyncObject>(VLTabSyncObject { cloudTabItemFormNavigator(navigator), state }));
}

void VLTabSyncManager::monitorNewTab(VLViewControllerNavigator *navigator)
{
    if (!navigator)
        return;
    const std::shared_ptr<VLTabSyncSink> sink = m_sink.lock();
    const bool traceless = sink && sink->isTraceless();
    // Under traceless browsing an existing record stays as it was. The wait restarts regardless,
    // and the sync after it covers the records of all tabs.
    if (!traceless && tabCanSync(*navigator))
        record(*navigator, VLTabSyncStateUnsync);
    deferredTabSync();
}

void VLTabSyncManager::updateTabInfo(VLViewControllerNavigator *navigator)
{
    if (!navigator)
        return;
    if (tabCanSync(*navigator))
        monitorNewTab(navigator);
    else
        removeTabFromMonitor(navigator);
}

void VLTabSyncManager::removeTabFromMonitor(VLViewControllerNavigator *navigator)
{
    if (!navigator)
        return;
    // Recorded even for a tab that was never published; the service's "nothing there" answer then
    // counts as done and the record is dropped.
    record(*navigator, VLTabSyncStateClosed);
    deferredTabSync();
}

void VLTabSyncManager::resetCloudTabsWithTabs(const QList<VLViewControllerNavigator *> &navigators)
{
    // Set before anything else, so that no sync can publish until the withdrawal has succeeded.
    m_blockSync = true;
    m_syncTimer.stop();
    m_resetRetryTimer.stop();
    ++m_resetGeneration;
    // m_pending is kept on purpose: those requests are still under way, and clearCloudTabs() has
    // to wait for them.
    m_tabsDic.clear();
    // Traceless browsing publishes nothing, also not the tabs open when the user signs in.
    const std::shared_ptr<VLTabSyncSink> sink = m_sink.lock();
    if (!sink || !sink->isTraceless()) {
        for (const VLViewControllerNavigator *navigator : navigators) {
            if (navigator && tabCanSync(*navigator))
                record(*navigator, VLTabSyncStateUnsync);
        }
    }
    clearCloudTabs();
}

void VLTabSyncManager::deferredTabSync()
{
    // Starting a running timer begins its wait again: with the default of 1500 ms, changes at 0
    // and 1000 ms give one sync at 2500 ms.
    m_syncTimer.start(VLCloudTiming::current().tabSyncDelayMs);
}

std::shared_ptr<VLTabSyncSink> VLTabSyncManager::sendingSink() const
{
    std::shared_ptr<VLTabSyncSink> sink = m_sink.lock();
    if (!sink || sink->isGuest())
        return nullptr;
    return sink;
}

void VLTabSyncManager::syncTabs()
{
    const std::shared_ptr<VLTabSyncSink> sink = sendingSink();
    if (!sink || m_blockSync || !sink->autoTabSync())
        return;
    // A snapshot: an answer may come inline and change the records.
    const TabsDic tabs = m_tabsDic;
    const std::weak_ptr<int> alive = m_alive;
    for (auto it = tabs.cbegin(); it != tabs.cend(); ++it) {
        const QString tabId = it.key();
        const std::shared_ptr<VLTabSyncObject> object = it.value();
        // The tab's earlier request is still outstanding: this record goes out once it ended.
        if (m_pending.contains(tabId))
            continue;
        if (object->syncState == VLTabSyncStateUnsync) {
            // Nothing to show the other devices yet: tried again at the next sync.
            if (isBlank(object->cloudTab.title) || isBlank(object->cloudTab.url))
                continue;
            // Entered before sending, so that an answer that comes inline finds its entry and can
            // remove it.
            m_pending.insert(tabId, object);
            sink->sendTab(object->cloudTab, [this, alive, tabId, object](int code) {
                if (!alive.lock())
                    return;
                // A failure starts no timer of its own; the record goes out again with the next
                // sync. If the tab has a newer record by now, that one's state is untouched.
                object->syncState = code == 0 ? VLTabSyncStateSynced : VLTabSyncStateUnsync;
                requestEnded(tabId, object);
            });
        } else if (object->syncState == VLTabSyncStateClosed) {
            m_pending.insert(tabId, object);
            sink->closeTab(object->cloudTab.uuid, [this, alive, tabId, object](int code) {
                if (!alive.lock())
                    return;
                // Removed only if it is still the tab's record: a tab that shows a web page again
                // meanwhile has a newer one that must survive. After other codes the closed record
                // stays for the next sync.
                if ((code == 0 || code == kFileNotExist) && m_tabsDic.value(tabId) == object)
                    m_tabsDic.remove(tabId);
                requestEnded(tabId, object);
            });
        }
    }
}

void VLTabSyncManager::requestEnded(const QString &tabId, const std::shared_ptr<VLTabSyncObject> &sent)
{
    if (m_pending.value(tabId) == sent)
        m_pending.remove(tabId);
    // A waiting reset goes first. It starts when the last outstanding request has ended, and its
    // success schedules the next sync.
    if (m_clearWaiting && m_pending.isEmpty()) {
        m_clearWaiting = false;
        clearCloudTabs();
        return;
    }
    // No record is left after a completed withdrawal, and the same record means nothing changed;
    // only a newer one needs another sync.
    const std::shared_ptr<VLTabSyncObject> now = m_tabsDic.value(tabId);
    if (now && now != sent)
        deferredTabSync();
}

void VLTabSyncManager::clearCloudTabs()
{
    // Without a usable sink the reset stops here and publishing stays blocked; a later reset
    // starts over.
    const std::shared_ptr<VLTabSyncSink> sink = sendingSink();
    if (!sink)
        return;
    if (!m_pending.isEmpty()) {
        // requestEnded() calls this method again once m_pending is empty. Otherwise a tab sent
        // earlier could arrive after the withdrawal and stay published.
        m_clearWaiting = true;
        return;
    }
    const std::weak_ptr<int> alive = m_alive;
    const int generation = m_resetGeneration;
    sink->closeAllTabs([this, alive, generation](int code) {
        // If a second reset began while the first one's withdrawal was out, the captured number is
        // 1 and the current one 2: the first answer must not lift the second reset's block.
        if (!alive.lock() || generation != m_resetGeneration)
            return;
        // Nothing published is as good as withdrawn, so a device without published tabs is not
        // retried forever.
        if (code == 0 || code == kFileNotExist) {
            m_blockSync = false;
            deferredTabSync();
        } else {
            m_resetRetryTimer.start(VLCloudTiming::current().tabResetRetryMs);
        }
    });
}

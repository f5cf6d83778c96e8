/*
 * Owns the navigators in tab order and drives what is published, recorded and saved about them.
 * Tabs enter through insert() and leave through remove(), clear() or destruction, which all end in
 * NavigatorDeleter. Changing the list publishes nothing by itself: the caller pairs it with the
 * publish calls. Recording visits, keeping closed tabs and saving open tabs each check traceless
 * browsing first and then do nothing.
 */
#include "app/MainPage/VLTabSession.h"

#include "core/Core/VLTabSyncManager.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLStringFormat.h"

#include <QtGlobal>

void VLTabSession::NavigatorDeleter::operator()(VLViewControllerNavigator *navigator) const
{
    navigator->clearAll();
    navigator->deleteLater();
}

VLTabSession::VLTabSession() = default;

VLTabSession::~VLTabSession() = default;

VLViewControllerNavigator *VLTabSession::navigatorAt(int index) const
{
    if (index < 0 || index >= count())
        return nullptr;
    return m_navigators[size_t(index)].get();
}

int VLTabSession::indexOf(const VLViewControllerNavigator *navigator) const
{
    // Compares addresses only and never dereferences the navigator, so remove() can pass one that
    // is not held.
    for (size_t i = 0; i < m_navigators.size(); ++i) {
        if (m_navigators[i].get() == navigator)
            return int(i);
    }
    return -1;
}

QList<VLViewControllerNavigator *> VLTabSession::navigators() const
{
    // A snapshot of borrowed pointers: later inserts and removals do not change the returned list,
    // and the session still owns the navigators.
    QList<VLViewControllerNavigator *> navigators;
    for (const NavigatorPtr &navigator : m_navigators)
        navigators.append(navigator.get());
    return navigators;
}

VLViewControllerNavigator *VLTabSession::insert(const VLViewControllerPtr &controller, int index)
{
    // With 3 tabs, index 7 becomes 3 and appends, while -1 becomes 0 and goes to the front.
    index = qBound(0, index, count());
    NavigatorPtr navigator(new VLViewControllerNavigator(controller));
    // Taken before the move, which leaves the local pointer null.
    VLViewControllerNavigator *added = navigator.get();
    m_navigators.insert(m_navigators.begin() + index, std::move(navigator));
    return added;
}

void VLTabSession::remove(VLViewControllerNavigator *navigator)
{
    const int index = indexOf(navigator);
    // Erasing runs the deleter and moves later tabs down one position, so indexes obtained before
    // this call no longer match.
    if (index >= 0)
        m_navigators.erase(m_navigators.begin() + index);
}

void VLTabSession::clear()
{
    m_navigators.clear();
}

void VLTabSession::publishNewTab(VLViewControllerNavigator *navigator)
{
    VLTabSyncManager::sharedInstance()->monitorNewTab(navigator);
}

void VLTabSession::publishTabChange(VLViewControllerNavigator *navigator)
{
    VLTabSyncManager::sharedInstance()->updateTabInfo(navigator);
}

void VLTabSession::publishAllTabs()
{
    VLTabSyncManager::sharedInstance()->resetCloudTabsWithTabs(navigators());
}

void VLTabSession::publishTabClosed(VLViewControllerNavigator *navigator)
{
    VLTabSyncManager::sharedInstance()->removeTabFromMonitor(navigator);
}

QStringList VLTabSession::closedTabsUrls() const
{
    QStringList urls;
    for (const ClosedTab &tab : m_closedTabs)
        urls.append(tab.url);
    return urls;
}

bool VLTabSession::pushClosedTab(
    const QString &url, const QByteArray &pageHistory, const QStringList &earlier, int index)
{
    if (VLIsBlank(url) || isTracelessBrowsingOn())
        return false;
    // Room is made before appending: with 10 tabs held, the oldest goes first and the list ends at
    // 10 again.
    while (m_closedTabs.size() >= maximumClosedTabs)
        m_closedTabs.removeFirst();
    m_closedTabs.append({ url, pageHistory, earlier, index });
    return true;
}

VLTabSession::ClosedTab VLTabSession::takeLastClosedTab()
{
    // An empty list yields a default ClosedTab, whose index is -1.
    return m_closedTabs.isEmpty() ? ClosedTab() : m_closedTabs.takeLast();
}

void VLTabSession::recordVisit(VLViewController *controller)
{
    if (!controller || isTracelessBrowsingOn())
        return;
    publishTabChange(controller->navigator());
    VLBrowsingHistory::recordVisitInBackground(controller->url(), controller->title());
}

void VLTabSession::saveOpenTabs(
    const QList<VLViewControllerNavigator *> &inTabOrder, const VLViewController *selected) const
{
    // Returning before the write leaves the file as it was last saved, rather than emptying it.
    if (isTracelessBrowsingOn())
        return;
    QList<VLOpeningTabs::Entry> entries;
    for (VLViewControllerNavigator *navigator : inTabOrder) {
        // Null navigators and those without a current controller are skipped, so there may be
        // fewer entries than tabs, and a null selected marks none.
        VLViewController *controller = navigator ? navigator->currentController() : nullptr;
        if (controller)
            entries.append({ controller->url(), controller == selected });
    }
    VLOpeningTabs::write(entries);
}

QList<VLOpeningTabs::Entry> VLTabSession::tabsToRestore()
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    const VLOpeningTabs::ReadResult saved = VLOpeningTabs::read();
    // The plan is made from the saved entries, the last-page switch and the home page address
    // together.
    return VLOpeningTabs::restorePlan(saved.entries,
        preferences->preferenceForkey(VLPrefKeyShowLastPage).toBool(),
        preferences->preferenceForkey(VLPrefKeyHomePage).toString());
}

bool VLTabSession::isTracelessBrowsingOn()
{
    return VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyTracelessBrowsing).toBool();
}

#pragma once

#include "core/Core/VLViewController.h"
#include "core/History/VLOpeningTabs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class VLViewControllerNavigator;

// The browser's open tabs as a list, without their widgets: each tab a back/forward list of page
// controllers (a navigator), the addresses of recently closed tabs, the file of open tabs that the
// next start reopens, the history record of visits, and what the user's other devices are told of
// the tabs (every tab publishing call goes through here). The browser controller owns one and
// pairs the tab at position i with the tab at position i of its strip.
//
// Main thread only.
class VLTabSession {
public:
    // The most addresses the closed list holds.
    static constexpr int maximumClosedTabs = 10;

    VLTabSession();
    ~VLTabSession();
    VLTabSession(const VLTabSession &) = delete;
    VLTabSession &operator=(const VLTabSession &) = delete;

    // ---- the tabs ----
    int count() const { return int(m_navigators.size()); }
    bool isEmpty() const { return m_navigators.empty(); }
    // Null when index is out of range.
    VLViewControllerNavigator *navigatorAt(int index) const;
    // -1 when the session does not hold the navigator.
    int indexOf(const VLViewControllerNavigator *navigator) const;
    QList<VLViewControllerNavigator *> navigators() const;
    // A new tab showing the controller, at index (kept within 0 to count()).
    VLViewControllerNavigator *insert(const VLViewControllerPtr &controller, int index);
    // Drops the tab. Its navigator is emptied and goes once the current event is over: a tab may
    // be closed from inside one of its own page's events. A navigator not held is left alone.
    void remove(VLViewControllerNavigator *navigator);
    // Drops every tab.
    void clear();

    // ---- what the user's other devices are told ----
    void publishNewTab(VLViewControllerNavigator *navigator);
    // The tab's current page changed.
    void publishTabChange(VLViewControllerNavigator *navigator);
    // Every open tab, in tab order, replaces what was published.
    void publishAllTabs();
    // The user closed the tab: it is withdrawn. (Dropping the tabs at quit withdraws nothing.)
    void publishTabClosed(VLViewControllerNavigator *navigator);

    // ---- recently closed tabs ----
    // A closed tab, kept in memory only: its page's address, the page's own back and forward list
    // as the page saved it (empty when it showed no web page), the addresses of the pages the tab
    // showed before it (the home page it was opened on), oldest first, and its place in the strip
    // (-1: none known).
    struct ClosedTab {
        QString url;
        QByteArray pageHistory;
        QStringList earlier;
        int index = -1;
    };
    QStringList closedTabsUrls() const;
    bool hasClosedTabs() const { return !m_closedTabs.isEmpty(); }
    // Keeps the tab, dropping the oldest beyond maximumClosedTabs. A blank address has nothing to
    // reopen, and traceless browsing keeps nothing: false when nothing was kept.
    bool pushClosedTab(const QString &url, const QByteArray &pageHistory = QByteArray(),
        const QStringList &earlier = {}, int index = -1);
    // The most recently closed tab, taken off the list; a null address when the list is empty.
    ClosedTab takeLastClosedTab();

    // ---- the history record and the file of open tabs (nothing of either under traceless browsing) ----
    // A visit of the controller's page: the tab's change is published and the visit recorded in
    // the history of the user signed in at the visit, in the background and in the order of the
    // visits (VLBrowsingHistory::recordVisitInBackground; the quit waits for them).
    void recordVisit(VLViewController *controller);
    // Writes the current page of each tab, in the order given (the strip's), marking the selected one.
    void saveOpenTabs(
        const QList<VLViewControllerNavigator *> &inTabOrder, const VLViewController *selected) const;
    // What to open at start, from the saved file and the settings; never empty.
    static QList<VLOpeningTabs::Entry> tabsToRestore();

    static bool isTracelessBrowsingOn();

private:
    struct NavigatorDeleter {
        void operator()(VLViewControllerNavigator *navigator) const;
    };
    using NavigatorPtr = std::unique_ptr<VLViewControllerNavigator, NavigatorDeleter>;

    std::vector<NavigatorPtr> m_navigators;
    QList<ClosedTab> m_closedTabs;
};

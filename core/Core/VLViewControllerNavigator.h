#pragma once

#include "core/Core/VLViewController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <mutex>

// One tab: the page controllers it has shown, oldest first, the index of the shown one, the
// tab's id and the link to its item on the tab strip.
//
// Main thread only. The operations that change the list hold the recursive syncLock for their
// whole run (released on every exit, exceptions included); readers and the back/forward steps
// take no lock.
class VLViewControllerNavigator : public QObject {
    Q_OBJECT
public:
    // currentIndex when no controller is shown.
    static constexpr quint32 NotFound = 0x7FFFFFFF;

    // A tab showing controller alone, at index 0, with a new id.
    explicit VLViewControllerNavigator(const VLViewControllerPtr &controller);
    ~VLViewControllerNavigator() override;

    // Cuts off every controller after the current one (they are only released) and appends the
    // new one as current.
    void addController(const VLViewControllerPtr &controller);
    bool canGoBack() const;
    bool canGoForward() const;
    // One step back or forward; nothing is loaded or removed.
    void goBack();
    void goForward();
    // Keeps only the current controller; the others are stopped and lose their delegate, last first.
    void removeBackForwardList();
    // Empties the list, stopping each controller and clearing its delegate, last first.
    void clearAll();

    // Null when the list is empty or no index is current.
    VLViewController *currentController() const;
    // Null when index is out of range.
    VLViewController *controllerAtIndex(quint32 index) const;
    // The list, oldest first (a copy: safe to walk while the list changes).
    QList<VLViewControllerPtr> controllersEnumerator() const { return m_controllers; }
    quint32 count() const { return quint32(m_controllers.size()); }

    // The tab strip's item of this tab. The strip owns its item widget; the tab links it.
    QObject *tabBarItem() const { return m_tabBarItem; }
    void setTabBarItem(QObject *item) { m_tabBarItem = item; }
    QList<VLViewControllerPtr> controllers() const { return m_controllers; }
    void setControllers(const QList<VLViewControllerPtr> &controllers);
    quint32 currentIndex() const { return m_currentIndex; }
    void setCurrentIndex(quint32 index);
    std::recursive_mutex &syncLock() { return m_syncLock; }
    QString tabId() const { return m_tabId; }
    void setTabId(const QString &tabId) { m_tabId = tabId; }

signals:
    void currentIndexChanged(quint32 index);

private:
    void retire(const VLViewControllerPtr &controller);

    QPointer<QObject> m_tabBarItem;
    QList<VLViewControllerPtr> m_controllers;
    quint32 m_currentIndex = NotFound;
    std::recursive_mutex m_syncLock;
    QString m_tabId;
};

/*
 * Keeps a tab's page controllers in a list with an index into it. Going back or forward moves only
 * the index; adding a page cuts the entries after it and appends, while clearing stops and
 * detaches controllers before letting them go. After construction, index changes go through
 * setCurrentIndex(), which tells listeners.
 */
#include "core/Core/VLViewControllerNavigator.h"

#include "core/Utils/AppUtils.h"

VLViewControllerNavigator::VLViewControllerNavigator(const VLViewControllerPtr &controller)
    : m_tabId(AppUtils::UUIDString())
{
    if (controller) {
        controller->setNavigator(this);
        m_controllers.append(controller);
    }
    m_currentIndex = 0;
}

VLViewControllerNavigator::~VLViewControllerNavigator()
{
    clearAll();
    m_tabBarItem = nullptr;
}

void VLViewControllerNavigator::addController(const VLViewControllerPtr &controller)
{
    std::lock_guard<std::recursive_mutex> lock(m_syncLock);
    if (m_currentIndex < count()) {
        // Runs from the end so lower positions stay valid: with four entries and index 1 it takes
        // out 3, then 2. The check above rules out an empty list, so count() - 1 cannot wrap.
        for (quint32 i = count() - 1; i > m_currentIndex; --i) {
            VLViewControllerPtr cut = m_controllers.takeAt(int(i));
            // A controller cut off here keeps its delegate until it is gone, but no longer points
            // at this tab.
            if (cut && cut->navigator() == this && !m_controllers.contains(cut))
                cut->setNavigator(nullptr);
        }
    }
    if (controller)
        controller->setNavigator(this);
    m_controllers.append(controller);
    // Comes after the append, so a directly connected slot already finds the new controller
    // through currentController().
    setCurrentIndex(count() - 1);
}

bool VLViewControllerNavigator::canGoBack() const
{
    return !m_controllers.isEmpty() && m_currentIndex != NotFound && m_currentIndex != 0;
}

bool VLViewControllerNavigator::canGoForward() const
{
    // The empty check comes first because count() is unsigned and 0 - 1 would wrap to a huge
    // number.
    return !m_controllers.isEmpty() && m_currentIndex < count() - 1;
}

void VLViewControllerNavigator::goBack()
{
    if (canGoBack())
        setCurrentIndex(m_currentIndex - 1);
}

void VLViewControllerNavigator::goForward()
{
    if (canGoForward())
        setCurrentIndex(m_currentIndex + 1);
}

void VLViewControllerNavigator::removeBackForwardList()
{
    std::lock_guard<std::recursive_mutex> lock(m_syncLock);
    // With four entries and index 2, this drops 3, keeps 2, then drops 1 and 0; the kept
    // controller ends at position 0, hence the index set below.
    for (int i = m_controllers.size() - 1; i >= 0; --i) {
        if (quint32(i) == m_currentIndex)
            continue;
        retire(m_controllers.takeAt(i));
    }
    setCurrentIndex(0);
}

void VLViewControllerNavigator::clearAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_syncLock);
    while (!m_controllers.isEmpty()) {
        // This copy keeps the controller alive through retire() and removeAll(), which drops every
        // entry holding the same controller, so none is retired twice.
        VLViewControllerPtr last = m_controllers.last();
        retire(last);
        m_controllers.removeAll(last);
    }
    setCurrentIndex(NotFound);
}

VLViewController *VLViewControllerNavigator::currentController() const
{
    if (m_controllers.isEmpty() || m_currentIndex == NotFound)
        return nullptr;
    return controllerAtIndex(m_currentIndex);
}

VLViewController *VLViewControllerNavigator::controllerAtIndex(quint32 index) const
{
    // An index past the end is a caller's slip; it gets nothing rather than a crash.
    return index < count() ? m_controllers.at(int(index)).get() : nullptr;
}

void VLViewControllerNavigator::setControllers(const QList<VLViewControllerPtr> &controllers)
{
    std::lock_guard<std::recursive_mutex> lock(m_syncLock);
    m_controllers = controllers;
}

void VLViewControllerNavigator::setCurrentIndex(quint32 index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit currentIndexChanged(index);
}

void VLViewControllerNavigator::retire(const VLViewControllerPtr &controller)
{
    if (!controller)
        return;
    // Stopping comes first, so events a subclass sends from stopLoading() can still reach the
    // delegate.
    controller->stopLoading();
    controller->setDelegate(nullptr);
    // Another holder may keep the controller past this tab's life.
    if (controller->navigator() == this)
        controller->setNavigator(nullptr);
}

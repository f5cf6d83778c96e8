#include "app/Utils/VLCustomStatusBarManager.h"

#include "platform/VLWindow.h"

#include <QTimer>

namespace {

VLCustomStatusBarManager::Timing g_timing;

// The orientation of the window the strip lies over; portrait without one.
int hostOrientation()
{
    if (auto *window = qobject_cast<VLWindow *>(VLCustomStatusBar::hostWindow()))
        return int(window->interfaceOrientation());
    return 1;
}

} // namespace

VLCustomStatusBarManager::VLCustomStatusBarManager()
{
    bar();
}

VLCustomStatusBar *VLCustomStatusBarManager::bar()
{
    // The strip lives in its host window and goes with it; the next message makes a new one.
    if (!m_customBar) {
        m_customBar = new VLCustomStatusBar;
        m_customBar->setDelegateCustomBar(this);
    }
    return m_customBar;
}

VLCustomStatusBarManager::~VLCustomStatusBarManager() = default;

VLCustomStatusBarManager::Timing VLCustomStatusBarManager::timing()
{
    return g_timing;
}

void VLCustomStatusBarManager::setTiming(const Timing &timing)
{
    g_timing = timing;
}

void VLCustomStatusBarManager::showOrHide()
{
    const int orientation = hostOrientation();
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    resizeStatusBar();
}

void VLCustomStatusBarManager::showMessage(const QString &message)
{
    if (message.isEmpty())
        return;
    m_messageArray.append(message);
    // A message joining a long period shortens it: the one on screen leaves a pace from now.
    if (m_showTimer && m_messageArray.size() > 1 && m_showTimer->interval() > g_timing.pacedMs)
        startShowTimer(g_timing.pacedMs);
    if (!m_showTimer)
        startShowTimer(g_timing.aloneMs);
    if (m_messageArray.size() == 1)
        bar()->showWithStatusMessage(message);
}

void VLCustomStatusBarManager::handleTimer()
{
    if (m_messageArray.size() >= 2) {
        // The last of a run stays the long period.
        if (m_messageArray.size() == 2)
            startShowTimer(g_timing.aloneMs);
        m_messageArray.removeFirst();
        bar()->showWithStatusMessage(m_messageArray.first());
        return;
    }
    m_messageArray.clear();
    stopShowTimer();
    if (m_customBar)
        m_customBar->hide();
}

int VLCustomStatusBarManager::showTimerInterval() const
{
    return m_showTimer ? m_showTimer->interval() : 0;
}

void VLCustomStatusBarManager::resizeStatusBar()
{
    if (m_customBar)
        m_customBar->followHostWindow();
}

void VLCustomStatusBarManager::hideStatusBar()
{
    if (m_customBar)
        m_customBar->hide();
}

void VLCustomStatusBarManager::createTimer(float seconds)
{
    bar()->createTimer(seconds);
}

void VLCustomStatusBarManager::customStatusBarTimerEnd()
{
    hideStatusBar();
}

void VLCustomStatusBarManager::customStatusBarDidClicked()
{
    if (m_delegate)
        m_delegate->statusBarDidClicked();
}

void VLCustomStatusBarManager::startShowTimer(int ms)
{
    stopShowTimer();
    m_showTimer = std::make_unique<QTimer>();
    m_showTimer->setInterval(ms);
    QObject::connect(m_showTimer.get(), &QTimer::timeout, m_showTimer.get(), [this] { handleTimer(); });
    m_showTimer->start();
}

void VLCustomStatusBarManager::stopShowTimer()
{
    if (!m_showTimer)
        return;
    m_showTimer->stop();
    // handleTimer() may run inside this timer's own signal.
    m_showTimer.release()->deleteLater();
}

void VLCustomStatusBarManager::singletonDealloc()
{
    m_showTimer.reset();
    if (m_customBar) {
        m_customBar->setDelegateCustomBar(nullptr);
        delete m_customBar;
    }
    m_delegate = nullptr;
    m_messageArray.clear();
    VLSingleton::singletonDealloc();
}

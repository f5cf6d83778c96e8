/*
 * Keeps a queue of messages in two parallel lists, texts and kinds, whose first entry is the
 * message on screen. queueMessage() appends and starts or shortens the repeating timer;
 * handleTimer() drops the first entry and shows the next or hides the strip. A tap and
 * removeMessagesOfKind() go through handleTimer() too, so the lists, the actions and the timer
 * change together. The timer exists exactly while the queue holds something.
 */
#include "app/Utils/VLCustomStatusBarManager.h"

#include "platform/VLWindow.h"

#include <QTimer>

namespace {

// A change reaches timers started afterwards; a running one keeps its interval.
VLCustomStatusBarManager::Timing g_timing;

// The orientation of the window the strip lies over; portrait without one.
int hostOrientation()
{
    // The cast gives null both without a host and for a host of another class, and both end at 1.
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

// Defined here because the header just forward-declares QTimer, and destroying the unique_ptr
// needs the full type.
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
    // m_orientation starts at 0, so without a window the first call sees 1 and lays the strip out.
    const int orientation = hostOrientation();
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    resizeStatusBar();
}

void VLCustomStatusBarManager::showMessage(const QString &message)
{
    queueMessage(message, QString());
}

void VLCustomStatusBarManager::showMessageWithAction(
    const QString &kind, const QString &message, std::function<void()> action)
{
    if (message.isEmpty() || kind.isEmpty())
        return;
    // Replaces the action of a kind already queued, so the newest one runs on a tap.
    m_actions.insert(kind, std::move(action));
    const qsizetype queued = m_messageKinds.indexOf(kind);
    if (queued < 0) {
        queueMessage(message, kind);
        return;
    }
    // The new text takes the old place and the timer is left alone: an update does not lengthen
    // the message's stay.
    m_messageArray[queued] = message;
    if (queued == 0)
        bar()->showWithStatusMessage(message);
}

void VLCustomStatusBarManager::removeMessagesOfKind(const QString &kind)
{
    if (kind.isEmpty())
        return;
    m_actions.remove(kind);
    // Runs backwards so that a removal does not shift entries still to be checked, and stops above
    // 0: the message on screen has to leave through handleTimer(), which also shows its successor.
    for (qsizetype i = m_messageKinds.size() - 1; i > 0; --i) {
        if (m_messageKinds.at(i) == kind) {
            m_messageKinds.removeAt(i);
            m_messageArray.removeAt(i);
        }
    }
    if (m_messageKinds.value(0) == kind)
        handleTimer();
}

void VLCustomStatusBarManager::queueMessage(const QString &message, const QString &kind)
{
    if (message.isEmpty())
        return;
    m_messageArray.append(message);
    m_messageKinds.append(kind);
    // A message joining a long period shortens it: the one on screen leaves a pace from now.
    if (m_showTimer && m_messageArray.size() > 1 && m_showTimer->interval() > g_timing.pacedMs)
        startShowTimer(g_timing.pacedMs);
    if (!m_showTimer)
        startShowTimer(g_timing.aloneMs);
    if (m_messageArray.size() == 1)
        bar()->showWithStatusMessage(message);
}

// With A, B and C queued, the first tick shows B and keeps the short pace, the second finds two
// entries, starts the long period and shows C, and the third empties the queue and hides the
// strip.
void VLCustomStatusBarManager::handleTimer()
{
    // The message on screen leaves, and with it its action.
    const QString leaving = m_messageKinds.value(0);
    if (!leaving.isEmpty())
        m_actions.remove(leaving);
    if (m_messageArray.size() >= 2) {
        // The last of a run stays the long period.
        if (m_messageArray.size() == 2)
            startShowTimer(g_timing.aloneMs);
        m_messageArray.removeFirst();
        m_messageKinds.removeFirst();
        bar()->showWithStatusMessage(m_messageArray.first());
        return;
    }
    m_messageArray.clear();
    m_messageKinds.clear();
    stopShowTimer();
    // Tests m_customBar instead of calling bar(), which would make a strip merely to hide it.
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
    const QString kind = m_messageKinds.value(0);
    if (kind.isEmpty() || !m_actions.contains(kind)) {
        if (m_delegate)
            m_delegate->statusBarDidClicked();
        return;
    }
    // The action may queue messages of its own: the tapped one leaves first.
    const std::function<void()> action = m_actions.take(kind);
    handleTimer();
    // A null action may be stored; calling an empty std::function would throw.
    if (action)
        action();
}

void VLCustomStatusBarManager::startShowTimer(int ms)
{
    stopShowTimer();
    m_showTimer = std::make_unique<QTimer>();
    m_showTimer->setInterval(ms);
    // The timer is its own context object, so the connection ends with it.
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
        // Cleared first, so that the strip holds no pointer to this manager while it is destroyed.
        m_customBar->setDelegateCustomBar(nullptr);
        delete m_customBar;
    }
    m_delegate = nullptr;
    m_messageArray.clear();
    m_messageKinds.clear();
    m_actions.clear();
    VLSingleton::singletonDealloc();
}

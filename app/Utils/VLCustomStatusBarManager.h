#pragma once

#include "app/Utils/VLCustomStatusBar.h"
#include "core/Utils/VLSingleton.h"

#include <QHash>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTimer;

// Told when the user taps the message strip.
class VLCustomStatusBarManagerDelegate {
public:
    virtual ~VLCustomStatusBarManagerDelegate() = default;
    virtual void statusBarDidClicked() { }
};

// One-line messages (an item sent, received or not sent; localised by the caller) shown one at a
// time in the message strip, each leaving by itself. A message alone stays 3 s; while others wait
// each stays about 1 s, and the last of a run stays 3 s again:
//   showMessage() queues; with nothing running a repeating 3 s timer starts and the message shows
//   at once; when a message joins a running 3 s period the timer is replaced by a repeating 1 s one.
//   Each tick drops the message on screen and shows the next; the tick that leaves one message
//   waiting returns to the 3 s pace; the tick that leaves none hides the strip and stops the timer.
// Main thread only: callers that finish elsewhere post their messages to the main thread first.
class VLCustomStatusBarManager : public VLSingleton, public VLCustomStatusBarDelegate {
    VL_SINGLETON(VLCustomStatusBarManager)
public:
    // The pace of the queue; tests shorten it.
    struct Timing {
        int aloneMs = 3000;
        int pacedMs = 1000;
    };
    static Timing timing();
    static void setTiming(const Timing &timing);

    // Not owned; cleared by its owner before it goes.
    VLCustomStatusBarManagerDelegate *delegateStatusBar() const { return m_delegate; }
    void setDelegateStatusBar(VLCustomStatusBarManagerDelegate *delegate) { m_delegate = delegate; }
    int interfaceOrientation() const { return m_orientation; }
    void setInterfaceOrientation(int orientation) { m_orientation = orientation; }
    // Lays the strip out again when the window's orientation is not the one it was laid out for.
    void showOrHide();
    // Queues a message; a null or empty one is ignored.
    void showMessage(const QString &message);
    // Queues a message that does something when the strip is tapped while it shows: the tap runs
    // action (not the delegate's statusBarDidClicked()) and the message leaves. A message of the
    // same kind still queued or on screen takes the new text and action instead of queuing again,
    // so that a count told again and again holds one place.
    void showMessageWithAction(const QString &kind, const QString &message, std::function<void()> action);
    // Takes the messages of that kind out of the queue; the one on screen leaves at once.
    void removeMessagesOfKind(const QString &kind);
    // Moves the strip over the top edge of the application's window.
    void resizeStatusBar();
    // Hides the strip at once; the queue stays as it is.
    void hideStatusBar();
    // The strip's own one-shot timer, which hides it when it ends.
    void createTimer(float seconds);
    void handleTimer();

    void customStatusBarDismissed() override { }
    void customStatusBarTimerEnd() override;
    void customStatusBarDidClicked() override;

    // The waiting messages, the one on screen first.
    QStringList messageArray() const { return m_messageArray; }
    // The queue's timer interval in milliseconds; 0 while nothing is shown.
    int showTimerInterval() const;
    VLCustomStatusBar *customBar() const { return m_customBar; }

protected:
    void singletonDealloc() override;

private:
    VLCustomStatusBarManager();
    ~VLCustomStatusBarManager() override;

    void queueMessage(const QString &message, const QString &kind);
    void startShowTimer(int ms);
    void stopShowTimer();

    VLCustomStatusBarManagerDelegate *m_delegate = nullptr;
    // The strip may come to belong to the window it lies over, which may delete it first.
    VLCustomStatusBar *bar();

    QPointer<VLCustomStatusBar> m_customBar;
    QStringList m_messageArray;
    // The kind of each queued message (empty for a plain one), and the action of each kind.
    QStringList m_messageKinds;
    QHash<QString, std::function<void()>> m_actions;
    std::unique_ptr<QTimer> m_showTimer;
    int m_orientation = 0;
};

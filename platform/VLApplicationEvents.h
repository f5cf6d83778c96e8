#pragma once

#include <QObject>
#include <QString>

// The application's life-cycle events, posted on the default notification centre (no object):
//   did finish launching  when the start-up calls applicationDidFinishLaunching();
//   did become active     when the first window is shown (VLWindow calls windowDidShow()) and
//                         when the application comes back after a real suspension;
//   will resign active    when the application is suspended or hidden, and at quit;
//   will terminate        at quit, after will resign active.
// A desktop focus change (the application merely inactive) is none of these, and there is no
// memory warning. Each event is posted once per change: active and resigned alternate.
// GUI thread.
extern const QString VLApplicationDidFinishLaunchingNotification;
extern const QString VLApplicationDidBecomeActiveNotification;
extern const QString VLApplicationWillResignActiveNotification;
extern const QString VLApplicationWillTerminateNotification;

class VLApplicationEvents : public QObject {
    Q_OBJECT
public:
    // Listens to the application object (created on first use, with the application as parent).
    static VLApplicationEvents *instance();

    // A launch starts a new life: after an earlier delegate in this process quit (a host that runs
    // several in turn), the next window's show is an activation again.
    static void applicationWillLaunch();
    static void applicationDidFinishLaunching();
    static void windowDidShow();
    bool isActive() const { return m_active; }

    // What the application object reports; public so that a test can play a suspension.
    void applicationStateChanged(Qt::ApplicationState state);
    void applicationWillQuit();

private:
    explicit VLApplicationEvents(QObject *parent);
    void becomeActive();
    void resignActive();

    bool m_active = false;
    bool m_terminated = false;
};

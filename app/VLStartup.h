#pragma once

#include <QProcessEnvironment>
#include <QString>

// What the process does before the application object exists.
class VLStartup {
public:
    // Ignores SIGPIPE, so that a peer closing a socket fails the write instead of ending the
    // program without a report; called first thing, before any socket or database work.
    static void prepareProcess();

    // Null when a display is there to show the window; otherwise one line that says what is
    // missing. Read from the environment given (QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY) the way
    // the toolkit will choose its platform: offscreen and the other platforms that need no display
    // pass.
    static QString displayProblem(
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());

    // VLProcessEnvironment::prepareBeforeThreads with the web profile's set-up folder
    // (VLWebProfile::setUpFolder(), in the home as the environment gives it now): the web engine
    // sets its profile up there, not in the desktop's data folder. Before the application object,
    // when no thread runs yet.
    static void prepareBeforeThreads();

    // Starts the connection to the session bus on a worker of the pool. On a desktop platform the
    // toolkit's accessibility bridge makes that connection the first time a widget changes, and
    // waits for it on the main thread (where no bus runs, through the bus's attempt to launch one);
    // begun while the web engine starts, the wait is over before the window is built. Nothing on
    // platforms without the bridge (offscreen and the like). Needs the application object.
    static void connectSessionBusInBackground();
};

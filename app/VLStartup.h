#pragma once

#include <QString>

// What the process does before the application object exists.
class VLStartup {
public:
    // Ignores SIGPIPE, so that a peer closing a socket fails the write instead of ending the
    // program without a report; called first thing, before any socket or database work.
    static void prepareProcess();

    // Null when a display is there to show the window; otherwise one line that says what is
    // missing. Read from the environment (QT_QPA_PLATFORM, WAYLAND_DISPLAY, DISPLAY) the way the
    // toolkit will choose its platform: offscreen and the other platforms that need no display
    // pass.
    static QString displayProblem();

    // The one place where the process changes its environment, and the other process-wide
    // settings that threads read: called before the application object exists, when no thread
    // runs yet, so that no thread ever reads the environment while it changes (the C library's
    // getenv is not safe against setenv on another thread). What it sets:
    // - As root, QTWEBENGINE_DISABLE_SANDBOX, unless set: the web engine's sandbox cannot run as
    //   root.
    // - Where the session has no bus (no DBUS_SESSION_BUS_ADDRESS, and none at the runtime
    //   folder's "bus"), the bus library would launch one for the display (dbus-launch), and that
    //   bus would outlive the browser until the display ends. The browser starts nothing that
    //   outlives it: it marks the session's bus as disabled for itself and the processes it
    //   starts, which then do without one.
    // - The application's standard locations go into the web profile's set-up folder
    //   (VLAppHome::keepApplicationLocationsIn, VLWebProfile::setUpFolder()), in the home as the
    //   environment gives it now: the web engine sets its profile up there, not in the desktop's
    //   data folder.
    static void prepareBeforeThreads();

    // Starts the connection to the session bus on a worker of the pool. On a desktop platform the
    // toolkit's accessibility bridge makes that connection the first time a widget changes, and
    // waits for it on the main thread (where no bus runs, through the bus's attempt to launch one);
    // begun while the web engine starts, the wait is over before the window is built. Nothing on
    // platforms without the bridge (offscreen and the like). Needs the application object.
    static void connectSessionBusInBackground();
};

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
};

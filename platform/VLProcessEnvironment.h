#pragma once

#include <QString>

// The one place where the process changes its environment, and the other process-wide settings
// that threads read. The C library's getenv takes no lock: a variable added or removed while
// another thread reads moves the table under the reader, which then reads freed memory. Threads
// read the environment at any time (the session bus's connection, the web engine's threads, the
// pools), so it changes only here, before the first thread starts; the browser's main() and every
// test program's main call it before they make the application object.
class VLProcessEnvironment {
public:
    // Main thread, before the application object and before any thread. What it sets:
    // - As root, QTWEBENGINE_DISABLE_SANDBOX, unless set: the web engine's sandbox cannot run as
    //   root.
    // - Where the session has no bus (no DBUS_SESSION_BUS_ADDRESS, and none at the runtime
    //   folder's "bus"), the bus library would launch one for the display (dbus-launch), and that
    //   bus would outlive the program until the display ends. The program starts nothing that
    //   outlives it: it marks the session's bus as disabled for itself and the processes it
    //   starts, which then do without one.
    // - force_s3tc_enable=true, what the web engine itself sets when it makes its first profile,
    //   with two dozen threads running (the bus connection's among them): set here first, the
    //   engine's own call finds the variable and replaces its value in place, with the same
    //   value, instead of growing the table under a reader.
    // - Qt's per-application standard locations go below applicationLocations
    //   (VLAppHome::keepApplicationLocationsIn): where a library that is given no folder of ours
    //   writes (the web engine's set-up of its profile), never the desktop's data folder.
    static void prepareBeforeThreads(const QString &applicationLocations);
};

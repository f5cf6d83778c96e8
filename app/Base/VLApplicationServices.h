#pragma once

class VLBrowserHost;

// What the running application offers every screen, without the screens knowing the application
// delegate's class: the browser of the main window, for a screen that no browser handed itself
// (a sheet whose browser has gone, a page's send command). The application delegate registers
// itself as it is made and unregisters as it goes; tests that need no delegate register nothing.
// Main thread only.
class VLApplicationServices {
public:
    virtual ~VLApplicationServices() = default;

    // The registered services; null before the application delegate exists and after it is gone.
    static VLApplicationServices *current();
    // Registers services (null: none). The caller unregisters before it is destroyed.
    static void setCurrent(VLApplicationServices *services);
    // The current services' browser; null when none are registered or they have no browser.
    static VLBrowserHost *currentBrowserHost();

    // The main window's browser; null before start-up and after the quit.
    virtual VLBrowserHost *browserHost() const = 0;
};

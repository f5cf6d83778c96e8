#pragma once

#include <QObject>

#include <memory>

class VLWindow;

// The application delegate: starts every part of the program in a fixed order, keeps the main
// window, and answers the application's life events. Main thread only.
class VLAppDelegate : public QObject {
    Q_OBJECT
public:
    VLAppDelegate();
    ~VLAppDelegate() override;

    // The start-up sequence; the window is shown at its end.
    bool applicationDidFinishLaunching();
    // Quit: every manager is destroyed, oldest first, once background work has drained.
    void applicationWillTerminate();

    VLWindow *window() const { return m_window.get(); }

    // The user agent the web views send, registered as a default so that a stored value wins.
    static const char *const DefaultUserAgent;

private:
    std::unique_ptr<VLWindow> m_window;
};

#pragma once

#include "core/Utils/VLSingleton.h"

#include <QString>

// Told when the user taps the message window.
class VLCustomStatusBarManagerDelegate {
public:
    virtual ~VLCustomStatusBarManagerDelegate() = default;
    virtual void statusBarDidClicked() { }
};

// One-line messages shown over the top of the window (received items, send results).
//
// Until the message window is part of the build, messages go to the log only; the other calls
// keep their values and show nothing. Main thread only.
class VLCustomStatusBarManager : public VLSingleton {
    VL_SINGLETON(VLCustomStatusBarManager)
public:
    // Not owned; cleared by its owner before it goes.
    VLCustomStatusBarManagerDelegate *delegateStatusBar() const { return m_delegate; }
    void setDelegateStatusBar(VLCustomStatusBarManagerDelegate *delegate) { m_delegate = delegate; }
    int interfaceOrientation() const { return m_orientation; }
    void setInterfaceOrientation(int orientation) { m_orientation = orientation; }
    // Shows or hides the message window for the current orientation and full-screen state.
    void showOrHide() { }
    // Queues a message; an empty one is ignored.
    void showMessage(const QString &message);

private:
    VLCustomStatusBarManager() = default;
    ~VLCustomStatusBarManager() override = default;

    VLCustomStatusBarManagerDelegate *m_delegate = nullptr;
    int m_orientation = 0;
};

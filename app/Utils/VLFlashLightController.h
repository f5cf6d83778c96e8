#pragma once

// The menu button's download indicator: hidden, steady or blinking after the running downloads
// and cloud transfers.
//
// Until the indicator is part of the build there is nothing to show: the indicator counts as
// hidden and the come-back flag is only kept. Main thread only.
class VLFlashLightController {
public:
    // The next state change hides the indicator unless something is running.
    static void setcomeFromDownloadManager(bool comeBack);
    static bool comeFromDownloadManager();
    // Whether the last state change hid the indicator.
    static bool flashViewIsHidden() { return true; }
};

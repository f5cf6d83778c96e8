#pragma once

// The waits of the cloud services, in one table so that tests can shorten all of them at once.
// Read on the main thread when a wait starts: a change applies to the waits started after it.
struct VLCloudTiming {
    // From the last tab change to publishing the tabs: a burst of changes publishes once.
    int tabSyncDelayMs = 1500;
    // Between attempts to withdraw this device's published tabs after a sign-in.
    int tabResetRetryMs = 2000;
    // Before the push channel is opened again after a failure or close.
    int pushReconnectMs = 2000;
    // Before the device binding is tried again after a failure.
    int bindRetryMs = 2000;
    // The shortest interval between two progress notices of one transfer.
    int progressNoticeMs = 1000;
    // Between two fetches of the list of items waiting for this device while a user is signed in,
    // so that items whose push notice was lost still arrive.
    int listTimerMs = 120000;
    // The least time between the end of one fetch of the cloud folder's changes asked by its push
    // notices and the start of the next: a flood of notices leaves the window usable.
    int fileSyncUpdateMs = 2000;
    // The window in which links from the user's own devices open by themselves (a few of them);
    // the others wait for room in a later window.
    int receivedLinkWindowMs = 60000;

    // The table in force: the defaults above unless a test replaced them.
    static const VLCloudTiming &current();
    static void setForTesting(const VLCloudTiming &timing);
    // Back to the defaults.
    static void resetForTesting();
};

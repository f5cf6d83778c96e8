#pragma once

class QNetworkCookie;
class QWebEngineProfile;

// Keeps the shared network cookie jar (VLNetworkCookieJar) a mirror of the profile's cookie
// store: every cookie the engine holds or gains is added, every one it drops is removed. It also
// gives the jar the profile's user agent, and makes the profile follow the user's "accept cookies"
// switch as the jar does.
// Main thread.
class VLWebCookieBridge {
public:
    static void mirror(QWebEngineProfile *profile);

    // Waits, processing the thread's events (user input aside), until the profile's store has
    // applied every change asked of it before the call, at most timeoutMs; true when it has. It
    // waits also where a nested event loop would return at once (in a quit asked twice). The store applies
    // its changes in the order they were asked, once its network side runs and has read the
    // cookie file of the disk (seconds when the disk is busy): a mark set last is reported back
    // once those before it are in. Until then the changes live only in the engine's queues, and
    // a profile released meanwhile drops them. The mark is a cookie of this session only (never
    // kept on disk) for a host no site has, and the mirror leaves it out.
    static bool waitUntilChangesApplied(QWebEngineProfile *profile, int timeoutMs);
    static bool isMark(const QNetworkCookie &cookie);
};

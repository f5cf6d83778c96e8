#pragma once

class QWebEngineProfile;

// Keeps the shared network cookie jar (VLNetworkCookieJar) a mirror of the profile's cookie
// store: every cookie the engine holds or gains is added, every one it drops is removed. It also
// gives the jar the profile's user agent, and makes the profile follow the user's "accept cookies"
// switch as the jar does.
// Main thread.
class VLWebCookieBridge {
public:
    static void mirror(QWebEngineProfile *profile);
};

#pragma once

class QWebEngineProfile;

// The browser's one web profile, shared by every page: a named, persistent profile (cookies,
// local storage and the HTTP cache survive a restart) with its storage in the application home
// (Library/WebEngine, the cache in Library/Caches/WebEngine). The user agent stored under the
// user default "UserAgent" replaces the engine's own when present. Failed loads end without the
// engine's own error pages: the browser reports failures itself.
//
// Main thread only. The profile is created on first use in the home of that moment, and released
// before the web engine shuts down at exit; pages must be gone before it is released.
class VLWebProfile {
public:
    static QWebEngineProfile *sharedProfile();
    // Deletes the profile now (tests and exit); the next sharedProfile() makes a new one.
    static void releaseSharedProfile();
};

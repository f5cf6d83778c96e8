#pragma once

#include "core/History/VLBrowsingHistory.h"
#include "core/Web/VLWebNavigation.h"

#include <QString>

#include <functional>

class QWebEngineDownloadRequest;
class QWebEngineProfile;
class VLWebPage;

// When the history is cleared (VLWebHistoryClearedNotification) the profile forgets the addresses
// it marks as visited as well.
// The browser's one web profile, shared by every page: a named, persistent profile (cookies,
// local storage and the HTTP cache survive a restart) with its storage in the application home
// (Library/WebEngine, the cache in Library/Caches/WebEngine). The user agent stored under the
// user default "UserAgent" replaces the engine's own when present. Failed loads end without the
// engine's own error pages: the browser reports failures itself.
//
// The engine's files are as private as the browser's own: its storage and cache folders are made
// owner-only (folders 0700, files 0600) when the profile is made, for what an earlier run left,
// and once it is released, for what this run wrote. (Not by a umask: that is the process's, and
// would also narrow what the browser writes for the user, such as downloads.)
//
// Downloads are taken in one place: one receiver of the profile's downloadRequested, connected
// when the profile is made, hands each request to the handler of the page whose navigation led to
// it (setDownloadHandler), with that navigation (VLWebPage keeps a record of them, which other
// requests cannot push out):
// - the pages whose record holds a navigation to the download's address asked for it; of them, a
//   page whose navigation had a click or key of the person that is still unused wins (the browser's
//   own load of the address counts as one), else the one that asked last; the navigation leaves
//   the record;
// - a blob: or data: address has no navigation: it goes to the page the person clicked last,
//   while that click counts (which takes a data: address only when the click went to a link to
//   that very address, and refuses it else); with no such click, a blob: address goes to a page
//   of its origin, which refuses it and says so; a data: address names no page and is cancelled;
// - a download no page asked for is cancelled (its frame is gone: a frame's answer turned into a
//   download as its tab closed).
// Matching by address works around a fault of Qt 6.4: the request's page() reads the client of
// the frame that asked through a pointer that is null once that frame is gone, without a check
// (a crash); later releases of Qt check it. So page() is never called here.
//
// Main thread only. The profile is created on first use in the home of that moment, and released
// before the web engine shuts down at exit; pages must be gone before it is released.
class VLWebProfile {
public:
    static QWebEngineProfile *sharedProfile();
    // The longest releaseSharedProfile() waits for the cookie store.
    static constexpr int kReleaseWaitMs = 30000;
    // Deletes the profile now (tests and exit); the next sharedProfile() makes a new one. When
    // cookie changes were asked of its store (startNetworkSide), it first waits, turning the loop,
    // until the store has applied them (VLWebCookieBridge::waitUntilChangesApplied; kReleaseWaitMs
    // at most), and logs how long it waited: the engine writes to disk what its store holds when
    // the profile goes, and drops what it still queues.
    //
    // The web engine's own shutdown comes after, at the end of the application object: it closes
    // (and syncs) its storage, the cookie file among it, which takes as long as the disk does and
    // is not cut short (what it writes is the person's session). Its start and end are logged.
    static void releaseSharedProfile();
    // Called after each change asked of the shared profile's cookie store (profile is the shared
    // one; any other is left alone): the release waits for the changes, and the network side,
    // which no page may have started yet, starts now: until then the store only queues what it is
    // given. A page of its own loads "about:blank" once per profile and goes once loaded.
    static void startNetworkSide(QWebEngineProfile *profile);
    // Where the engine sets the named profile up before it is told the profile's folders (inside
    // Library/WebEngine of the home the environment gives now): the program hands it to
    // VLAppHome::keepApplicationLocationsIn before its first thread starts. Any thread.
    static QString setUpFolder();

    // The handler of the downloads that page asks for (empty: none), with the navigation that led
    // to the download (for a blob: or data: address, one made up of the address, the origin inside
    // it and the click it goes to). A page's entry goes with it.
    using DownloadHandler = std::function<void(QWebEngineDownloadRequest *, const VLWebNavigation &)>;
    static void setDownloadHandler(VLWebPage *page, DownloadHandler handler);
};

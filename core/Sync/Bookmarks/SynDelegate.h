#pragma once

#include "core/Settings/VLPreferences.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

extern const QString VLSynStartNotification; // "vlcmd:syn_start"
extern const QString VLSynSuccessNotification; // "vlcmd:syn_success"
extern const QString VLSynFailNotification; // "vlcmd:syn_fail"
extern const QString VLSynUserErrorNotification; // "vlcmd:syn_user_error"
extern const QString VLSynNetworkErrorNotification; // "vlcmd:syn_network_error"

// The bookmark sync client: keeps the signed-in user's bookmarks in step with the bookmark sync
// service (service setting "bookmarkSyncHost"), which holds one bookmark document and a version
// per user. A run compares the version stored here with the service's: when they differ the
// service's document replaces the whole local table; when they agree and the bookmarks changed
// here since the last run, the local document goes up and the version grows by one; otherwise
// nothing moves. The user's first run on this device (no version stored) replaces nothing: the
// service's tree and the local entries it lacks are united (BookmarkFirstSyncMerge), saved here
// and, when the local side added anything, sent up in the same run as the next version. Outcomes are posted
// on the main thread: "vlcmd:syn_start" then "vlcmd:syn_success" or "vlcmd:syn_fail"; a run refused at its
// start posts only "vlcmd:syn_user_error" (the guest) or "vlcmd:syn_network_error" (no network).
//
// The application delegate makes one at start-up and keeps it for the life of the process; it is
// then the process's client (delegate()). The run's steps go one at a time on a worker of the pool
// (a step not started at the quit is dropped); requests are made from the main thread, over https
// only, and their answers hand back to the worker. Main thread only, apart from the run itself.
class SynDelegate : public QObject, public VLPreferencesObserver {
    Q_OBJECT
public:
    // Durations, shorter in tests.
    struct Timing {
        int autoSyncIntervalMs = 1800 * 1000;
        // A request still unanswered after this long fails its run (else one hung request would
        // keep every later run from starting).
        int requestTimeoutMs = 60 * 1000;
    };

    // While it lives, every user's "vlbrowser.db" that opens gets the bookmark update hook that
    // sets the user's modified flag (the guest's gets none), and a user's file made new forgets
    // that user's sync state (forgetSyncStateOfUser).
    SynDelegate();
    explicit SynDelegate(const Timing &timing);
    ~SynDelegate() override;

    // The client made last and still alive; null when there is none.
    static SynDelegate *delegate();

    // Starts one run unless one runs already; returns at once, the outcome is posted later on the
    // main thread (object none).
    void startToSyn();
    bool isRunning() const { return m_running->load(); }
    // How often a run was asked for.
    int synRequests() const { return m_synRequests; }

    // Seconds since 1970 of the user's last run that moved the document; 0 when none.
    static double lastSyncTimestamp(const QString &userId);
    // The service's version after the user's last run that moved the document; 0 when none.
    static qint64 syncedVersion(const QString &userId);
    // Drops the user's stored version, time stamp and modified flag, for a bookmarks table that
    // never met the service's document (a new file in place of one that no longer read): the
    // user's next run is a first run and merges, where the stored version would have let the
    // first change here replace the service's document. Any thread.
    static void forgetSyncStateOfUser(const QString &userId);

    // Arms the automatic sync when every setting may have changed (key null) or the sync settings
    // changed, the sync mode is not 0 and a user is signed in.
    void preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key) override;

    // The repeating automatic-sync timer: once armed it runs for the rest of the process.
    bool isAutoSyncArmed() const { return m_timer.isActive(); }
    void cancelAutoSyn() { m_timer.stop(); }

private:
    void startAutoSyn();
    void handleSyncTimerTimeout();

    Timing m_timing;
    QTimer m_timer;
    // Shared with the run, which clears it at its end even if this client is gone by then.
    std::shared_ptr<std::atomic<bool>> m_running = std::make_shared<std::atomic<bool>>(false);
    int m_synRequests = 0;
};

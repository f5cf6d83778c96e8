#pragma once

#include <QObject>
#include <QString>

extern const QString VLSynStartNotification; // "vlcmd:syn_start"
extern const QString VLSynSuccessNotification; // "vlcmd:syn_success"
extern const QString VLSynFailNotification; // "vlcmd:syn_fail"
extern const QString VLSynUserErrorNotification; // "vlcmd:syn_user_error"
extern const QString VLSynNetworkErrorNotification; // "vlcmd:syn_network_error"

// The bookmark sync client. The application delegate makes one at start-up and keeps it for the
// life of the process; it is then the process's client (delegate()).
//
// Until the sync service is part of the build a run transfers nothing, but it ends as a real one
// would, on the main thread: refused at its start with "vlcmd:syn_user_error" (the guest is
// current) or "vlcmd:syn_network_error" (no network); otherwise "vlcmd:syn_start", then
// "vlcmd:syn_fail". Main thread only.
class SynDelegate : public QObject {
    Q_OBJECT
public:
    // While it lives, every user's "vlbrowser.db" that opens gets the bookmark update hook that
    // sets the user's modified flag (the guest's gets none).
    SynDelegate();
    ~SynDelegate() override;

    // The client made last and still alive; null when there is none.
    static SynDelegate *delegate();

    // Starts one synchronisation unless one runs already; returns at once, the outcome is posted
    // later on the main thread (object none).
    void startToSyn();
    // How often a synchronisation was asked for.
    int synRequests() const { return m_synRequests; }

private:
    int m_synRequests = 0;
    bool m_running = false;
};

#pragma once

#include <QObject>

// The bookmark sync client. The application delegate makes one at start-up and keeps it for the
// life of the process; it is then the process's client (delegate()).
//
// Until bookmark sync is part of the build it synchronises nothing: startToSyn() returns at once
// without starting anything. Main thread only.
class SynDelegate : public QObject {
    Q_OBJECT
public:
    SynDelegate();
    ~SynDelegate() override;

    // The client made last and still alive; null when there is none.
    static SynDelegate *delegate();

    // Starts one synchronisation in the background unless one runs already; returns at once.
    void startToSyn();
    // How often a synchronisation was asked for.
    int synRequests() const { return m_synRequests; }

private:
    int m_synRequests = 0;
};

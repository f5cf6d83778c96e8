#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT end the program the way closing its window does. The signal handler only
// writes the signal's number into a pipe; the main loop reads it (QSocketNotifier) and emits
// quitRequested(), where the orderly quit runs. One instance per process, main thread only.
class VLQuitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handler and its pipe, once, before anything slow: a signal that comes while the
    // program starts (before the application object, an instance of this class or the main loop
    // exist) waits in the pipe instead of ending the process by the default action. The
    // constructor calls it when main() did not. Main thread.
    static void catchEarly();

    explicit VLQuitSignals(QObject *parent = nullptr);
    // Restores the default handlers.
    ~VLQuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }
    // A quit signal was read. Read during the start-up (whose waits turn the loop before the main
    // loop runs), the request found no loop to end: the caller acts on it once the loop runs.
    bool received() const { return m_received; }

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};

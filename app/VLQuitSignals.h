#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT end the program the way closing its window does. The signal handler only
// writes the signal's number into a pipe; the main loop reads it (QSocketNotifier) and emits
// quitRequested(), where the orderly quit runs. One instance per process, main thread only.
class VLQuitSignals : public QObject {
    Q_OBJECT
public:
    explicit VLQuitSignals(QObject *parent = nullptr);
    // Restores the default handlers.
    ~VLQuitSignals() override;

    bool isInstalled() const { return m_notifier != nullptr; }

signals:
    void quitRequested(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
};

#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

// One running browser per data folder. The first start listens on a local socket in the data
// folder (mode 0600); a later start on the same folder finds it there, hands its addresses over
// and ends. A socket left by a run that crashed refuses connections and is taken over; one whose
// browser is still starting accepts the connection and is waited for, never taken over. A lock file
// beside the socket makes the check and the claim one step, so two starts at once cannot both
// become the running browser. Main thread only.
class VLSingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running, // this process is the browser of the folder: it listens now
        HandedOver, // another process runs it and has the addresses
        NoAnswer, // another process listens but did not take the addresses in time
        Failed, // neither: the socket could not be made (the browser runs alone)
    };

    explicit VLSingleInstance(const QString &dataFolder, QObject *parent = nullptr);
    ~VLSingleInstance() override;

    // Becomes the running browser, or hands the addresses to the one that runs.
    Outcome claim(const QStringList &addresses);

    QString socketPath() const { return m_socketPath; }

signals:
    // Addresses another start handed over (possibly none: it then only asks to be shown).
    void addressesReceived(const QStringList &addresses);

private:
    enum class HandOver { Delivered, NoListener, NoAnswer };
    HandOver handOver(const QStringList &addresses);
    void readFrom(QLocalSocket *socket);

    QString m_socketPath;
    QString m_lockPath;
    QLocalServer *m_server = nullptr;
};

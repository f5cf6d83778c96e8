#pragma once

#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <vector>

class QTemporaryDir;

// What the benchmarks of the cloud stack share: the standalone file-sync fake (and the push,
// device and transfer fakes) in processes of their own, the busy-disk writers, the load average, seeded
// files, and a failure that cleans all of it up before the program ends. One per program; not copyable. Main
// thread.
class VLBenchRig {
public:
    // program names the benchmark in its messages; the folder (may be null) goes at a failure.
    explicit VLBenchRig(const char *program, QTemporaryDir *folder = nullptr);
    ~VLBenchRig();
    VLBenchRig(const VLBenchRig &) = delete;
    VLBenchRig &operator=(const VLBenchRig &) = delete;

    void setFolder(QTemporaryDir *folder) { m_folder = folder; }

    // Prints what failed, stops the fake and the writers, removes the folder and ends the program.
    [[noreturn]] void fail(const QString &what);

    // Starts the file-sync fake (fakePath) for one user ("uid:key") on a free port, without its
    // own checks of contents and segments, so that its one thread does not set the pace; its
    // address. The fake ends with this program however that ends.
    QString startFileSyncFake(const QString &fakePath, const QString &user);
    void stopFileSyncFake();
    // Starts the push, device and transfer fakes (cloudFakePath) for the same user, their
    // certificate appended to caFile (the one the account settings trust); the service settings
    // that point at them.
    QVariantMap startCloudFakes(const QString &cloudFakePath, const QString &user, const QString &caFile);

    // Four writers of mib MiB each, synced, in a loop, in folder (the data folder's disk), until
    // stopBusyDisk(). CI's own writers write 1024 MiB each.
    void startBusyDisk(const QString &folder, int mib = 256);
    void stopBusyDisk();

    // Seeded pseudo-random bytes, so that no two files share a segment the fake could skip.
    void writeRandomFile(const QString &path, qint64 size, quint64 seed);

    // The first three fields of /proc/loadavg ("?" when unreadable).
    static QString loadAverage();

private:
    const char *m_program;
    QTemporaryDir *m_folder;
    QProcess *m_fake = nullptr;
    QProcess *m_cloudFakes = nullptr;
    // Shells looping over dd, each the leader of its own process group.
    std::vector<QProcess *> m_writers;
};

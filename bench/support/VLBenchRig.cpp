/*
 * Starts and ends the helpers of a benchmark (server fakes and shell loops that keep a disk busy),
 * writes repeatable random files and reads the system load. The start methods keep their QProcess
 * objects in members, and the stop methods kill, reap and delete them. The destructor calls the
 * stop methods, and so does fail(), because std::exit does not destroy local objects. Each child
 * also asks the kernel to kill it when its parent dies, for endings that reach neither.
 */
#include "VLBenchRig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QRandomGenerator64>
#include <QTemporaryDir>

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>

// The folder is not owned and may be null; otherwise it must outlive the rig, since fail() removes
// it.
VLBenchRig::VLBenchRig(const char *program, QTemporaryDir *folder)
    : m_program(program)
    , m_folder(folder)
{ }

VLBenchRig::~VLBenchRig()
{
    stopBusyDisk();
    stopFileSyncFake();
}

// Does not return, and callers rely on that by going on without a check. The children are stopped
// before the folder is removed, so that they cannot write into it meanwhile.
void VLBenchRig::fail(const QString &what)
{
    std::fprintf(stderr, "%s: %s\n", m_program, qPrintable(what));
    stopBusyDisk();
    stopFileSyncFake();
    if (m_folder)
        m_folder->remove();
    std::exit(1);
}

QString VLBenchRig::startFileSyncFake(const QString &fakePath, const QString &user)
{
    // The member is overwritten, so a running fake has to be stopped before another is started.
    m_fake = new QProcess;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Its stored segments live in huge pages: first touches of small pages would set the pace.
    environment.insert("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1");
    m_fake->setProcessEnvironment(environment);
    m_fake->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It ends with the benchmark however that ends: it would hold the measuring lock.
    m_fake->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_fake->start(fakePath,
        { "--port", "0", "--quiet-log", "--no-content-check", "--no-segment-check", "--user", user });
    QElapsedTimer clock;
    clock.start();
    // Ends with a full line, after 30 seconds, or as soon as the process is not running, which
    // includes a program that could not be started.
    while (!m_fake->canReadLine() && clock.elapsed() < 30000 && m_fake->state() != QProcess::NotRunning)
        m_fake->waitForReadyRead(100);
    const QString address = QString::fromUtf8(m_fake->readLine()).trimmed();
    if (address.isEmpty())
        fail("the file-sync fake printed no address");
    return address;
}

void VLBenchRig::stopFileSyncFake()
{
    // Pointers to the members, so that each can be set to null after its delete; a second call, as
    // from the destructor, then finds nothing to do.
    for (QProcess **fake : { &m_fake, &m_cloudFakes }) {
        if (!*fake)
            continue;
        if ((*fake)->state() != QProcess::NotRunning) {
            (*fake)->kill();
            (*fake)->waitForFinished(10000);
        }
        delete *fake;
        *fake = nullptr;
    }
}

QVariantMap VLBenchRig::startCloudFakes(
    const QString &cloudFakePath, const QString &user, const QString &caFile)
{
    m_cloudFakes = new QProcess;
    m_cloudFakes->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_cloudFakes->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    m_cloudFakes->start(cloudFakePath, { "--user", user, "--ca", caFile });
    // Its settings, one "  key = value" line each, after a heading; what it prints later (the
    // devices and channels it sees) is left in the process's buffer.
    QVariantMap settings;
    QElapsedTimer clock;
    clock.start();
    // Counts distinct keys, so a repeated key does not bring the end nearer.
    while (settings.size() < 3 && clock.elapsed() < 30000 && m_cloudFakes->state() != QProcess::NotRunning) {
        if (!m_cloudFakes->canReadLine()) {
            m_cloudFakes->waitForReadyRead(100);
            continue;
        }
        const QString line = QString::fromUtf8(m_cloudFakes->readLine());
        // Splits at the first " = " only: "  key = a = b" gives the key "key" and the value "a =
        // b". The heading fails the test for two leading spaces.
        const int equals = line.indexOf(QLatin1String(" = "));
        if (line.startsWith(QLatin1String("  ")) && equals > 0)
            settings.insert(line.left(equals).trimmed(), line.mid(equals + 3).trimmed());
    }
    if (settings.size() < 3)
        fail("the push, device and transfer fakes printed no settings");
    return settings;
}

void VLBenchRig::startBusyDisk(const QString &folder, int mib)
{
    for (int i = 0; i < 4; ++i) {
        auto *writer = new QProcess;
        writer->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A group of its own, so that the dd running at the end goes with its loop.
        writer->setChildProcessModifier([] {
            ::setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
        });
        // The path is put between single quotes in the shell command, so the folder name must not
        // contain one. Each loop rewrites its own file, so the four take up to 4 * mib MiB.
        const QString target = folder + QStringLiteral("/busy%1.bin").arg(i);
        writer->start(QStringLiteral("/bin/sh"),
            { "-c",
                QStringLiteral("while :; do dd if=/dev/zero of='%1' bs=1M count=%2 conv=fsync status=none; "
                               "done")
                    .arg(target)
                    .arg(mib) });
        if (!writer->waitForStarted(10000))
            fail("a busy-disk writer did not start");
        m_writers.push_back(writer);
    }
}

void VLBenchRig::stopBusyDisk()
{
    for (QProcess *writer : m_writers) {
        // A negative number addresses the whole process group. The test for a positive id matters:
        // for an ended process it is 0, and kill(0) would hit the benchmark's own group.
        if (writer->state() != QProcess::NotRunning && writer->processId() > 0)
            ::kill(-pid_t(writer->processId()), SIGKILL);
        writer->waitForFinished(10000);
        delete writer;
    }
    m_writers.clear();
}

// The same seed gives the same bytes, and a shorter file is the beginning of a longer one. A size
// of 0 leaves an empty file.
void VLBenchRig::writeRandomFile(const QString &path, qint64 size, quint64 seed)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("cannot write " + path);
    QRandomGenerator64 random(seed);
    std::vector<quint64> block((1 << 20) / sizeof(quint64));
    for (qint64 written = 0; written < size;) {
        random.fillRange(block.data(), qsizetype(block.size()));
        // Blocks are 1 MiB and the last is cut to fit: 2.5 MiB is written as 1, 1 and 0.5.
        const qint64 n = std::min<qint64>(qint64(block.size() * sizeof(quint64)), size - written);
        if (file.write(reinterpret_cast<const char *>(block.data()), n) != n)
            fail("cannot write " + path);
        written += n;
    }
}

QString VLBenchRig::loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields, the averages over 1, 5 and 15 minutes: "0.52 0.58 0.59 1/467
    // 1234" becomes "0.52 0.58 0.59".
    return QString::fromLatin1(file.readLine()).section(QLatin1Char(' '), 0, 2);
}

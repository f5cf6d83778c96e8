// A large file up and down through the cloud facade (its transfer rows, notices and the hops of
// every answer to the main thread included) beside the same bytes moved by the engine's plain C
// host (engine_c_host put/get, a process of its own), both against one standalone file-sync fake
// (without its own checks of contents and segments, so its one thread does not set the pace), in
// rounds that alternate the two. In one run:
//  - MB/s up and down of each (the C host timed from its call's first progress report, so that its
//    process start and sign-in are not counted), the medians, and the facade's ratio to the C host
//    (target: 0.9 or more);
//  - the longest gap a 10 ms timer on the main thread sees (target: under 50 ms) in each phase on
//    its own: the sign-in (the account's sign-in, then the facade signing the engine in and opening
//    its apps), the start of each facade transfer (the first one is the first engine call after the
//    sign-in) and the rest of that transfer; and the longest of them all.
//
// With VL_BENCH_BUSY_DISK=1 four writers (dd ... conv=fsync, in a loop) keep the disk of the data
// folder busy from before the sign-in to the end, so that every wait of the main thread for the
// disk or for a thread that waits for it shows.
//
// The signed-in user comes from the account fake in this process; the file-sync fake knows that
// user's key. Bounded: the size from the environment (VL_BENCH_CLOUD_MIB, default 256, in
// VL_BENCH_CLOUD_ROUNDS rounds, default 3), every
// wait ends after 600 s, files live in a temporary folder removed at the end, and the fake is
// killed at exit.
#include "support/VLBenchRig.h"

#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Databases/CloudTaskDBItem.h"
#include "core/Databases/FileDBManager.h"
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLDispatch.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Support/AccountServiceSettings.h"
#include "tests/fakes/VLFakeAccountService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr int kTimeoutMs = 600000;
const QString kAccount = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench-password");

VLBenchRig *g_rig = nullptr;
QTemporaryDir *g_dir = nullptr;

[[noreturn]] void fail(const QString &what)
{
    g_rig->fail(what);
}

QByteArray digestOf(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        fail("cannot read " + path);
    return hash.result();
}

// Seconds the C host's transfer takes: from its first progress line (the call's first run; the
// process's start, the key derivation of its databases and its sign-in come before) to its end.
double timeCHost(const QString &address, const QString &user, const QStringList &command)
{
    const QString work = g_dir->filePath("c-host-work"), root = g_dir->filePath("c-host-root");
    QProcess host;
    host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    std::optional<qint64> startedNs;
    host.start(QStringLiteral(VL_BENCH_C_HOST),
        QStringList { address, "--user", user, "--work", work, "--app", "disk", "--root", root } + command);
    while (!startedNs && host.state() != QProcess::NotRunning && clock.elapsed() < kTimeoutMs) {
        // Without output to read the process may have ended: that wait tells.
        if (!host.canReadLine() && !host.waitForReadyRead(100)) {
            host.waitForFinished(10);
            continue;
        }
        while (!startedNs && host.canReadLine()) {
            if (host.readLine().startsWith("progress "))
                startedNs = clock.nsecsElapsed();
        }
    }
    if (!host.waitForFinished(kTimeoutMs) || host.exitStatus() != QProcess::NormalExit
        || host.exitCode() != 0)
        fail("engine_c_host " + command.join(' ') + " failed");
    const qint64 endedNs = clock.nsecsElapsed();
    if (!startedNs)
        fail("engine_c_host " + command.join(' ') + " reported no progress");
    return double(endedNs - *startedNs) / 1e9;
}

// The gaps between two ticks of a 10 ms timer on the main thread, from start() on. Each phase
// (from begin() to end()) keeps the longest gap that ended within it: its own worst, whether or
// not an earlier phase had a longer one. Gaps outside every phase (the benchmark's own work
// between transfers) count nowhere.
class StallProbe {
public:
    struct Phase {
        QString name;
        double longestMs = 0;
        // Of the longest gap: the main thread's own work, and its wait for a processor.
        double runningMs = 0;
        double waitingForProcessorMs = 0;
    };

    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        m_times = schedulerTimes();
        m_sinceTick.start();
        m_timer.start();
    }
    void begin(const QString &name)
    {
        tick();
        m_phases.push_back({ name, 0 });
        m_current = int(m_phases.size()) - 1;
    }
    // The gap up to now belongs to the phase: the end of a synchronous call is seen at once.
    void end()
    {
        tick();
        m_current = -1;
    }
    double longestMs() const
    {
        double longest = 0;
        for (const Phase &phase : m_phases)
            longest = std::max(longest, phase.longestMs);
        return longest;
    }
    const std::vector<Phase> &phases() const { return m_phases; }

private:
    // The main thread's time on a processor and waiting for one, in ns (the scheduler's own
    // account): a gap is its own work, a wait for a processor, or a wait for anything else.
    static std::pair<double, double> schedulerTimes()
    {
        QFile file(QStringLiteral("/proc/thread-self/schedstat"));
        if (!file.open(QIODevice::ReadOnly))
            return { 0, 0 };
        const QList<QByteArray> fields = file.readAll().split(' ');
        return { fields.value(0).toDouble(), fields.value(1).toDouble() };
    }

    void tick()
    {
        const double gapMs = double(m_sinceTick.nsecsElapsed()) / 1e6;
        m_sinceTick.restart();
        const std::pair<double, double> times = schedulerTimes();
        if (m_current >= 0 && gapMs > m_phases[size_t(m_current)].longestMs) {
            Phase &phase = m_phases[size_t(m_current)];
            phase.longestMs = gapMs;
            phase.runningMs = (times.first - m_times.first) / 1e6;
            phase.waitingForProcessorMs = (times.second - m_times.second) / 1e6;
        }
        m_times = times;
    }

    QTimer m_timer;
    QElapsedTimer m_sinceTick;
    int m_current = -1;
    std::vector<Phase> m_phases;
    std::pair<double, double> m_times { 0, 0 };
};

// Runs one transfer of the file lists and waits for its end; its seconds. start() starts it with
// the block that gets the key and the local file whose row tells how it ended. The probe sees the
// call up to that answer as the phase "<label> start" and the rest as "<label> during".
double timeFacadeTransfer(StallProbe &probe, const QString &label, const QString &user,
    const std::function<void(CloudAppDelegate::TransferReturnBlock)> &start)
{
    std::optional<int> status;
    std::optional<qint64> endedNs;
    QElapsedTimer clock;
    QString path;
    int token = 0;
    // Each change of a row is announced (progress at most once a second), its end always.
    VLNotificationCenter::defaultCenter().addObserver(
        &token, CloudAppDelegate::kCloudTransfersChangedNotification, [&](const VLNotification &) {
            const std::optional<CloudTaskDBItem> row
                = FileDBManager::getCloudTaskDBItemAtPathForUser(path, user);
            if (endedNs || !row || row->cloudTaskStatus == VLCloudTaskStatusRunning)
                return;
            endedNs = clock.nsecsElapsed();
            status = row->cloudTaskStatus;
        });
    clock.start();
    probe.begin(label + QStringLiteral(" start"));
    std::optional<QString> key;
    start([&](const QString &started, const QString &file) {
        key = started;
        path = file;
    });
    VLDispatch::waitUntil([&] { return key.has_value(); }, QDeadlineTimer(kTimeoutMs), 5);
    probe.end();
    if (!key || key->isNull())
        fail("the facade refused the transfer");
    probe.begin(label + QStringLiteral(" during"));
    VLDispatch::waitUntil([&] { return endedNs.has_value(); }, QDeadlineTimer(kTimeoutMs), 5);
    probe.end();
    VLNotificationCenter::defaultCenter().removeObserver(&token);
    if (status != VLCloudTaskStatusFinished)
        fail("the facade's transfer of " + path + " did not finish");
    return double(*endedNs) / 1e9;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void row(const char *what, double facade, double cHost)
{
    std::printf("%-26s %9.1f MB/s   engine_c_host %9.1f MB/s   ratio %.2f (target >= 0.9)\n", what, facade,
        cHost, facade / cHost);
}

// Signs the account of the account fake in (its files written as the browser writes them).
void signIn()
{
    VLAccountManager *account = VLAccountManager::sharedInstance();
    bool answered = false;
    account->loginAsAccountPasswordRegionDomainOptionResult(
        kAccount, kPassword, QString(), 0, [&](const QVariantMap &) { answered = true; });
    VLDispatch::waitUntil([&] { return answered; }, QDeadlineTimer(60000), 10);
    if (account->isDefaultUser())
        fail("the sign-in failed");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const qint64 mib = qEnvironmentVariableIsEmpty("VL_BENCH_CLOUD_MIB")
        ? 256
        : qEnvironmentVariable("VL_BENCH_CLOUD_MIB").toLongLong();
    if (mib <= 0)
        fail("VL_BENCH_CLOUD_MIB must be a positive number of MiB");
    VLBenchRig rig("bench_cloud_transfer");
    g_rig = &rig;
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vl-bench-cloud-XXXXXX"));
    if (!dir.isValid())
        fail("no temporary folder");
    g_dir = &dir;
    rig.setFolder(&dir);
    qputenv("VL_HOME", dir.filePath("home").toUtf8());

    VLFakeAccountService accounts;
    if (!startAccountServiceFor(accounts, g_dir->path()))
        fail("the account fake did not start");
    const qint64 uid = accounts.addAccount(kAccount, kPassword);
    const QString user = QString::number(uid) + QLatin1Char(':') + accounts.account(kAccount)->key;
    const QString address = rig.startFileSyncFake(QStringLiteral(VL_BENCH_FAKE), user);
    VLServiceSettings::setOverride("fileSyncHost", address);

    // The browser makes the shared database of transfer rows at start-up, after its first page;
    // so does this host, before anything is timed.
    if (!VLDatabaseUtils::databaseQueueWithName(VLCommonDatabase)->isOpen())
        fail("the shared database could not be made");
    const bool busyDisk = qEnvironmentVariableIntValue("VL_BENCH_BUSY_DISK") != 0;
    if (busyDisk)
        rig.startBusyDisk(dir.path());
    const QString loadBefore = VLBenchRig::loadAverage();

    const qint64 size = mib << 20;
    const double mb = double(size) / 1e6;
    const int rounds = qEnvironmentVariableIsEmpty("VL_BENCH_CLOUD_ROUNDS")
        ? 3
        : std::max(1, qEnvironmentVariable("VL_BENCH_CLOUD_ROUNDS").toInt());
    const auto sourceOf = [&dir](const QString &side, int round) {
        return dir.filePath(side + QString::number(round) + ".bin");
    };
    const auto writeSources = [&](int round) {
        rig.writeRandomFile(sourceOf("facade", round), size, quint64(2 * round + 1));
        rig.writeRandomFile(sourceOf("c-host", round), size, quint64(2 * round + 2));
    };
    // The first round's files are there before the sign-in, so that its upload is the first
    // engine call right after it.
    writeSources(0);

    StallProbe probe;
    probe.start();
    // The sign-in as the browser makes it: the account's, then the facade's.
    probe.begin(QStringLiteral("sign-in"));
    signIn();
    CloudAppDelegate *facade = CloudAppDelegate::sharedInstance();
    facade->accountChange();
    probe.end();
    // The engine's work folder of the user (a refused sign-in shows in the first transfer).
    if (facade->rootPath().isEmpty())
        fail("the facade did not sign the user in");
    const QString userID = QString::number(uid);
    std::printf(
        "%lld MiB up and down, through the facade and through engine_c_host, %d alternating rounds%s\n",
        static_cast<long long>(mib), rounds, busyDisk ? ", disk busy (4 x dd conv=fsync)" : "");
    std::fflush(stdout);

    // Rounds alternate the two (the loopback's pace drifts), each with content of its own so
    // that nothing is skipped because the service holds it; the medians are compared.
    std::vector<double> facadeUp, facadeDown, hostUp, hostDown;
    for (int round = 0; round < rounds; ++round) {
        const QString tag = QString::number(round);
        const QString facadeSource = sourceOf("facade", round), hostSource = sourceOf("c-host", round);
        if (round > 0)
            writeSources(round);

        // The first upload's start is the first engine call after the sign-in.
        const QString upLabel = round == 0 ? QStringLiteral("first call: up0") : "up" + tag;
        facadeUp.push_back(mb
            / timeFacadeTransfer(probe, upLabel, userID, [&](CloudAppDelegate::TransferReturnBlock answer) {
                  facade->sendFileAtPathNamed(facadeSource, "facade" + tag + ".bin", std::move(answer));
              }));
        hostUp.push_back(mb / timeCHost(address, user, { "put", hostSource, "c-host" + tag + ".bin" }));

        QString facadeTarget;
        facadeDown.push_back(mb
            / timeFacadeTransfer(
                probe, "down" + tag, userID, [&](CloudAppDelegate::TransferReturnBlock answer) {
                    facade->getFileToPathNamed(dir.filePath("facade-down" + tag + ".bin"),
                        "facade" + tag + ".bin",
                        [&facadeTarget, answer = std::move(answer)](const QString &key, const QString &file) {
                            facadeTarget = file;
                            answer(key, file);
                        });
                }));
        if (digestOf(facadeTarget) != digestOf(facadeSource))
            fail("the facade's download differs from the upload");
        const QString hostTarget = dir.filePath("c-host-down" + tag + ".bin");
        hostDown.push_back(mb / timeCHost(address, user, { "get", "c-host" + tag + ".bin", hostTarget }));
        if (digestOf(hostTarget) != digestOf(hostSource))
            fail("the C host's download differs from the upload");
        for (const QString &file : { facadeSource, hostSource, facadeTarget, hostTarget })
            QFile::remove(file);
    }

    std::printf("each round (facade / engine_c_host, MB/s):");
    for (int round = 0; round < rounds; ++round)
        std::printf(" up %.0f/%.0f down %.0f/%.0f;", facadeUp[size_t(round)], hostUp[size_t(round)],
            facadeDown[size_t(round)], hostDown[size_t(round)]);
    std::printf("\nlongest main-thread stall of each phase on its own, ms (of which running / waiting for "
                "a processor):");
    for (const StallProbe::Phase &phase : probe.phases())
        std::printf(" %s %.1f (%.1f / %.1f);", qPrintable(phase.name), phase.longestMs, phase.runningMs,
            phase.waitingForProcessorMs);
    std::printf("\n");
    row("up (median)", median(facadeUp), median(hostUp));
    row("down (median)", median(facadeDown), median(hostDown));
    std::printf("%-26s %9.1f ms (target < 50 ms)%s, load average %s before, %s after\n",
        "longest main-thread stall", probe.longestMs(), busyDisk ? " with the disk busy" : "",
        qPrintable(loadBefore), qPrintable(VLBenchRig::loadAverage()));

    facade->applicationWillTerminate();
    VLSingleton::cleanupAtTermination();
    accounts.stop();
    rig.stopBusyDisk();
    rig.stopFileSyncFake();
    dir.remove();
    return VLProgramEnd::end(0);
}

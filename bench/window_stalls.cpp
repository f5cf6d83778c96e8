// The browser's window as a person uses it, measured from outside: how long its main thread takes
// to answer, under a private Xvfb. A probe on an X connection of its own sends a _NET_WM_PING
// client message to the top-level window every 10 ms (the toolkit answers it on its main thread,
// to the root window) and records each answer's delay; a stall of the main thread shows as the
// delays of the pings sent during it. A second probe pings the cold start's bare web view, a
// program of its own showing a page of the same origin in the same run: what the X server and the
// processors did to both windows is what the bare view shows, and the window's own stall is each
// of its delays less the bare view's delay for the ping sent nearest in time.
//
// The session, in one process with the real application delegate and window (first-run questions
// answered, the automatic upload of downloads on), on a fresh data folder, against the account
// fake, a download origin and the suggestion fake (in this process, each on a thread of its own),
// the standalone file-sync fake and the standalone push, device and transfer fakes. Every ping
// from the window's first frame to the quit counts, the moments between the phases too ("between
// phases", and all of them in the last row):
//  - first start: the first 8 s from the first frame on a fresh folder (the databases are made,
//    the home page shown, the start-up's deferred work done);
//  - visits: five pages of the origin, each to its end;
//  - bookmark: Ctrl+D on the page, until the notice says it was added;
//  - typing: an address typed a key every 120 ms, each key's suggestions waited for;
//  - sign-in: the avatar's sheet, the account and password typed, Return, until the cloud engine
//    runs for the user, and 5 s more for what the sign-in sets off (profile, avatar, sync);
//  - file manager: opened, its cloud list shown (the engine lists the folder), back to the local
//    list;
//  - download question: a link of the page clicked as a person clicks (VL_BENCH_WINDOW_MIB MiB,
//    default 256), until the download question shows and is read;
//  - download: from the question's answer, the file through the page; then upload: the automatic
//    upload of the finished file;
//  - cloud download: from the cloud list, the uploaded file fetched back as a person does (a
//    right click opens the row, its download button).
// Each transfer is two phases: "start", its first 250 ms from the person's action (or the
// download's end, for the upload: what the start does on the main thread falls there), and
// "during", the rest up to its end (over loopback a 256 MiB transfer takes about a second). For each
// phase: the pings sent in it, the window's median, 95th percentile and largest delay and how many
// waited over 50 ms, the bare view's in the same time, and the window's own largest stall and how
// many of its own stalls were over 50 ms (target: none).
//
// One command: the benchmark starts Xvfb, then runs the session twice, each in a process of its
// own on a fresh data folder: with the disk quiet and with it busy (four dd ... conv=fsync
// writers of 1 GiB in a loop on the data folder's disk, as CI's, from before the start to the
// end). VL_BENCH_BUSY_DISK=0 or 1 runs only the one. The load average is printed with each run (the
// machine may be shared). Every wait is bounded; the data folders are removed at the end.
#include "support/VLBenchRig.h"

#include "app/Account/VLLoginViewController.h"
#include "app/Account/VLSetNavController.h"
#include "app/Base/VLButton.h"
#include "app/FileManager/CloudFileListViewController.h"
#include "app/FileManager/FSSegmentedControl.h"
#include "app/FileManager/FSTableViewCell.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLLeftTopMenuController.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/VLAppDelegate.h"
#include "app/VLStartup.h"
#include "core/Account/VLAccountManager.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/SendFileItem.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Download/VLDownloadTransfer.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "core/Web/VLWebDrawing.h"
#include "core/Web/VLWebView.h"
#include "platform/VLDispatch.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLProgressHUD.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWindow.h"
#include "tests/app/Support/AccountServiceSettings.h"
#include "tests/app/Support/WebPageInput.h"
#include "tests/fakes/VLFakeAccountService.h"
#include "tests/fakes/VLFakeDownloadOrigin.h"
#include "tests/fakes/VLFakeSearchSuggestions.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QMessageBox>
#include <QNetworkRequest>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator64>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWindow>

#include <xcb/xcb.h>

#include <poll.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr int kSessionTimeoutMs = 30 * 60 * 1000;
constexpr int kWaitMs = 300000;
constexpr int kPingIntervalMs = 10;
constexpr double kTargetMs = 50;
// What the sign-in sets off after the engine runs (profile, avatar, sync, the guest's offer).
constexpr int kAfterSignInMs = 5000;
// The start of a transfer: its first 250 ms.
constexpr int kStartPhaseMs = 250;
// The first start: from the first frame, the first page and the work deferred after it.
constexpr int kFirstStartMs = 8000;
// Each busy-disk writer's file, as CI's.
constexpr int kBusyDiskMib = 1024;
const QString kAccount = QStringLiteral("bench@example.com");
const QString kPassword = QStringLiteral("bench-password");
const QString kFileName = QStringLiteral("page-file.bin");

VLBenchRig *g_rig = nullptr;

[[noreturn]] void fail(const QString &what)
{
    g_rig->fail(what);
}

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Pings the top-level window every 10 ms from a thread and an X connection of its own, and keeps
// each ping's phase and delay. A ping not answered by stop() counts the time up to stop().
class PingProbe {
public:
    struct Ping {
        int phase = -1;
        double delayMs = 0;
        double sentMs = 0; // since the probes' shared epoch
    };

    ~PingProbe() { stop(); }

    bool start(xcb_window_t window)
    {
        int screenNumber = 0;
        m_connection = xcb_connect(nullptr, &screenNumber);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return false;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return false;
        m_root = screens.data->root;
        m_window = window;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        if (!m_protocols || !m_ping)
            return false;
        // The toolkit sends its answers to the root window for the listeners of its structure.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (m_thread.joinable()) {
            m_running = false;
            m_thread.join();
        }
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }

    // Pings sent from now on belong to the phase (-1: between phases).
    void setPhase(int phase) { m_phase = phase; }

    // The time both probes count their pings from.
    static Clock::time_point epoch()
    {
        static const Clock::time_point start = Clock::now();
        return start;
    }

    std::vector<Ping> pings() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::vector<Ping> result;
        for (const Sent &sent : m_sent)
            result.push_back({ sent.phase, sent.delayMs ? *sent.delayMs : msBetween(sent.at, m_stoppedAt),
                msBetween(epoch(), sent.at) });
        return result;
    }

private:
    struct Sent {
        Clock::time_point at;
        int phase = -1;
        std::optional<double> delayMs;
    };

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return value;
    }

    void send(uint32_t sequence)
    {
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = m_window;
        event.type = m_protocols;
        event.data.data32[0] = m_ping;
        // Where a window manager puts its timestamp: the answer carries it back.
        event.data.data32[1] = sequence;
        event.data.data32[2] = m_window;
        xcb_send_event(
            m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
        xcb_flush(m_connection);
    }

    void run()
    {
        Clock::time_point next = Clock::now();
        pollfd descriptor { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        while (m_running) {
            Clock::time_point now = Clock::now();
            if (now >= next) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_sent.push_back({ now, m_phase.load(), std::nullopt });
                send(uint32_t(m_sent.size() - 1));
                next += std::chrono::milliseconds(kPingIntervalMs);
                if (next < now)
                    next = now + std::chrono::milliseconds(kPingIntervalMs);
            }
            const int waitMs = std::max(0, int(std::ceil(msBetween(Clock::now(), next))));
            ::poll(&descriptor, 1, waitMs);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                const Clock::time_point received = Clock::now();
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *message = reinterpret_cast<const xcb_client_message_event_t *>(event);
                    if (message->type == m_protocols && message->data.data32[0] == m_ping) {
                        const uint32_t sequence = message->data.data32[1];
                        std::lock_guard<std::mutex> lock(m_mutex);
                        if (sequence < m_sent.size() && !m_sent[sequence].delayMs)
                            m_sent[sequence].delayMs = msBetween(m_sent[sequence].at, received);
                    }
                }
                free(event);
            }
            if (xcb_connection_has_error(m_connection))
                break;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stoppedAt = Clock::now();
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0;
    xcb_window_t m_window = 0;
    xcb_atom_t m_protocols = 0;
    xcb_atom_t m_ping = 0;
    std::thread m_thread;
    std::atomic<bool> m_running { false };
    std::atomic<int> m_phase { -1 };
    mutable std::mutex m_mutex;
    std::vector<Sent> m_sent; // guarded by m_mutex
    Clock::time_point m_stoppedAt; // guarded by m_mutex
};

// Turns the event loop until done() or the deadline; fails the run at the deadline.
void waitFor(const char *what, const std::function<bool()> &done, int ms = kWaitMs)
{
    if (!VLDispatch::waitUntil(done, QDeadlineTimer(ms), 5))
        fail(QStringLiteral("timed out waiting for ") + QLatin1String(what));
}

// Turns the event loop for ms.
void settle(int ms)
{
    QElapsedTimer clock;
    clock.start();
    VLDispatch::waitUntil([&] { return clock.elapsed() >= ms; }, QDeadlineTimer(ms + 1000), 5);
}

QByteArray randomBytes(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator64 random(7);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), qsizetype(size / 4));
    return bytes;
}

// The shown top-level window of another process (its _NET_WM_PID), looked for until the deadline;
// 0 when there is none.
xcb_window_t windowOfProcess(qint64 pid, int ms)
{
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screenNumber);
    xcb_window_t found = 0;
    if (connection && !xcb_connection_has_error(connection)) {
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        xcb_intern_atom_reply_t *atom
            = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 11, "_NET_WM_PID"), nullptr);
        const xcb_atom_t pidAtom = atom ? atom->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(atom);
        QElapsedTimer clock;
        clock.start();
        while (screens.rem && pidAtom && !found && clock.elapsed() < ms) {
            xcb_query_tree_reply_t *tree
                = xcb_query_tree_reply(connection, xcb_query_tree(connection, screens.data->root), nullptr);
            const int count = tree ? xcb_query_tree_children_length(tree) : 0;
            const xcb_window_t *children = tree ? xcb_query_tree_children(tree) : nullptr;
            for (int i = 0; i < count && !found; ++i) {
                xcb_get_property_reply_t *property = xcb_get_property_reply(connection,
                    xcb_get_property(connection, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
                const bool ours = property && xcb_get_property_value_length(property) == 4
                    && *static_cast<const uint32_t *>(xcb_get_property_value(property)) == uint32_t(pid);
                free(property);
                xcb_get_window_attributes_reply_t *attributes = ours
                    ? xcb_get_window_attributes_reply(
                        connection, xcb_get_window_attributes(connection, children[i]), nullptr)
                    : nullptr;
                if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                    found = children[i];
                free(attributes);
            }
            free(tree);
            if (!found)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    if (connection)
        xcb_disconnect(connection);
    return found;
}

// A transfer of the facade seen without asking the database (which would make the benchmark's own
// main thread wait): running once its key runs, over once it no longer does.
struct FacadeTransfer {
    std::function<QString()> key;
    bool seenRunning = false;
    bool over()
    {
        const bool running = CloudAppDelegate::sharedInstance()->fileSyncCloudTaskIsRunning(key());
        seenRunning = seenRunning || running;
        return seenRunning && !running;
    }
};

struct Statistics {
    int count = 0;
    double median = 0, p95 = 0, max = 0;
    int over = 0;
};

Statistics statisticsOf(std::vector<double> delays)
{
    Statistics s;
    if (delays.empty())
        return s;
    std::sort(delays.begin(), delays.end());
    s.count = int(delays.size());
    s.median = delays[delays.size() / 2];
    s.p95 = delays[std::min(delays.size() - 1, size_t(std::ceil(0.95 * double(delays.size()))) - 1)];
    s.max = delays.back();
    s.over = int(std::count_if(delays.begin(), delays.end(), [](double d) { return d > kTargetMs; }));
    return s;
}

// One row: the window's answers, the bare view's in the same time, and the window's own stall
// (each of its delays less the bare view's delay for the ping sent nearest in time: what the X
// server and the processors did to both is taken out).
void printRow(const QString &name, const Statistics &window, const Statistics &bare, const Statistics &own)
{
    std::printf("  %-22s %6d | %7.1f %7.1f %7.1f %5d | %7.1f %7.1f %5d | %7.1f %5d\n", qPrintable(name),
        window.count, window.median, window.p95, window.max, window.over, bare.p95, bare.max, bare.over,
        own.max, own.over);
}

// The delay of the bare view's ping sent nearest to at (pings sorted by their sending).
double nearestDelay(const std::vector<PingProbe::Ping> &pings, double at)
{
    if (pings.empty())
        return 0;
    const auto after = std::lower_bound(pings.begin(), pings.end(), at,
        [](const PingProbe::Ping &ping, double value) { return ping.sentMs < value; });
    if (after == pings.end())
        return pings.back().delayMs;
    if (after == pings.begin())
        return after->delayMs;
    const auto before = after - 1;
    return at - before->sentMs <= after->sentMs - at ? before->delayMs : after->delayMs;
}

// With VL_BENCH_WINDOW_STALL_LOG set, each of the window's own stalls over the target goes to
// that file, a line each: the phase, the moment its ping was sent on the monotonic clock (seconds,
// as a profiler's samples taken with that clock show it), its delay and its own delay, after a line
// "span <phase> <first> <last>" for each phase; for finding what the main thread did then.
void writeStallLog(const QStringList &phaseNames, const std::vector<PingProbe::Ping> &window,
    const std::vector<PingProbe::Ping> &bare)
{
    const QString path = qEnvironmentVariable("VL_BENCH_WINDOW_STALL_LOG");
    if (path.isEmpty())
        return;
    QFile log(path);
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    const double epochSeconds = std::chrono::duration<double>(PingProbe::epoch().time_since_epoch()).count();
    // First each phase's span (from its first ping to its last), then the stalls.
    for (int phase = 0; phase < int(phaseNames.size()); ++phase) {
        std::optional<double> first;
        double last = 0;
        for (const PingProbe::Ping &ping : window) {
            if (ping.phase != phase)
                continue;
            first = first.value_or(ping.sentMs);
            last = ping.sentMs;
        }
        if (first)
            log.write(QStringLiteral("span %1 %2 %3\n")
                          .arg(phaseNames.at(phase).simplified().replace(QLatin1Char(' '), QLatin1Char('-')))
                          .arg(epochSeconds + *first / 1000, 0, 'f', 4)
                          .arg(epochSeconds + last / 1000, 0, 'f', 4)
                          .toUtf8());
    }
    for (const PingProbe::Ping &ping : window) {
        const double own = ping.delayMs - nearestDelay(bare, ping.sentMs);
        if (own <= kTargetMs)
            continue;
        const QString phase = ping.phase < 0 ? QStringLiteral("between") : phaseNames.at(ping.phase);
        log.write(QStringLiteral("%1 %2 %3 %4\n")
                      .arg(phase.simplified().replace(QLatin1Char(' '), QLatin1Char('-')))
                      .arg(epochSeconds + ping.sentMs / 1000, 0, 'f', 4)
                      .arg(ping.delayMs, 0, 'f', 1)
                      .arg(own, 0, 'f', 1)
                      .toUtf8());
    }
}

void printTable(const QStringList &phaseNames, const std::vector<PingProbe::Ping> &window,
    const std::vector<PingProbe::Ping> &bare)
{
    std::printf("  %-22s %6s | %-29s | %-23s | %-13s\n", "phase", "pings", "window: median p95 max >50",
        "bare view: p95 max >50", "own: max >50");
    // Row 0: the moments between the phases (phase -1); the last row: every ping.
    for (int row = 0; row <= int(phaseNames.size()) + 1; ++row) {
        const bool all = row == int(phaseNames.size()) + 1;
        const int wanted = row - 1;
        std::vector<double> ours, theirs, own;
        for (const PingProbe::Ping &ping : window) {
            if (!all && ping.phase != wanted)
                continue;
            ours.push_back(ping.delayMs);
            own.push_back(std::max(0.0, ping.delayMs - nearestDelay(bare, ping.sentMs)));
        }
        for (const PingProbe::Ping &ping : bare) {
            if (all || ping.phase == wanted)
                theirs.push_back(ping.delayMs);
        }
        const QString name = all ? QStringLiteral("all, first frame to quit")
            : wanted < 0         ? QStringLiteral("between phases")
                                 : phaseNames.at(wanted);
        printRow(name, statisticsOf(ours), statisticsOf(theirs), statisticsOf(own));
    }
}

// Starts the bare web view beside the browser, on a profile that keeps its files in folder, showing
// the page; its window.
xcb_window_t startBareView(QProcess &bare, const QString &folder, const QString &page)
{
    bare.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    bare.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    bare.start(QStringLiteral(VL_BENCH_BARE_VIEW), { QStringLiteral("--storage"), folder, page });
    if (!bare.waitForStarted(30000))
        return 0;
    return windowOfProcess(bare.processId(), 60000);
}

// One session of the browser in this process; the data folder is the environment's VL_HOME.
int runSession(int argc, char **argv, bool busyDisk, const QString &folder)
{
    VLStartup::prepareProcess();
    VLStartup::prepareBeforeThreads();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    // As the program does (its main()).
    VLWebDrawing::choose();
    VLBenchRig rig("bench_window_stalls");
    g_rig = &rig;
    const qint64 mib = qEnvironmentVariableIsEmpty("VL_BENCH_WINDOW_MIB")
        ? 256
        : qEnvironmentVariable("VL_BENCH_WINDOW_MIB").toLongLong();
    if (mib <= 0)
        fail("VL_BENCH_WINDOW_MIB must be a positive number of MiB");
    const qint64 size = mib << 20;

    // A person who answered the first-run questions and has downloads go to the cloud. Only the
    // settings file is written ahead: the databases are made by the start measured below.
    {
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(true, QStringLiteral("promptShow"));
        defaults.setObjectForKey(true, QStringLiteral("ifShowUIUE"));
        VLPreferences::sharedInstance()->loadPreferences();
        VLPreferences::sharedInstance()->setPreferenceForKey(true, VLPrefKeyAutoFileToClould);
        VLSingleton::cleanup();
        if (!VLFileWriter::flush(QDeadlineTimer(60000)))
            fail("the settings were not written");
    }
    SendFileItem::setUnmeteredLinkTestForTesting([] { return true; });

    VLFakeAccountService accounts;
    if (!startAccountServiceFor(accounts, qEnvironmentVariable("VL_HOME")))
        fail("the account fake did not start");
    const qint64 uid = accounts.addAccount(kAccount, kPassword);
    const QString user = QString::number(uid) + QLatin1Char(':') + accounts.account(kAccount)->key;
    VLServiceSettings::setOverride(
        "fileSyncHost", rig.startFileSyncFake(QStringLiteral(VL_BENCH_FAKE), user));
    const QVariantMap cloudSettings = rig.startCloudFakes(QStringLiteral(VL_BENCH_CLOUD_FAKE), user,
        VLServiceSettings::stringValue(QStringLiteral("accountExtraCaFile")));
    for (auto it = cloudSettings.cbegin(); it != cloudSettings.cend(); ++it)
        VLServiceSettings::setOverride(it.key(), it.value());
    VLFakeDownloadOrigin origin;
    origin.setFile(kFileName, randomBytes(size));
    if (!origin.start())
        fail("the download origin did not start");
    VLFakeSearchSuggestions suggestions;
    if (!suggestions.start())
        fail("the suggestion fake did not start");
    suggestions.setDefaultWords({ QStringLiteral("page one"), QStringLiteral("page two") });
    VLServiceSettings::setOverride(QStringLiteral("searchSuggestIntlTemplate"), suggestions.intlTemplate());
    VLServiceSettings::setOverride(QStringLiteral("searchSuggestHansTemplate"), suggestions.hansTemplate());

    const QStringList phaseNames { "first start", "visits", "bookmark", "typing", "sign-in", "file manager",
        "download question", "download start", "download during", "upload start", "upload during",
        "cloud download start", "cloud download during" };
    PingProbe probe;
    PingProbe bareProbe;
    int phase = -1;
    const auto enter = [&](const QString &name) {
        phase = int(phaseNames.indexOf(name));
        probe.setPhase(phase);
        bareProbe.setPhase(phase);
    };
    // Before the delegate's own observers: the upload starts inside this notice.
    std::optional<QString> downloaded;
    int observer = 0;
    VLNotificationCenter::defaultCenter().addObserver(
        &observer, VLDownloadedNotification, [&](const VLNotification &notice) {
            const VLDownloadTransferFacts facts = notice.objectAs<VLDownloadTransferFacts>();
            if (downloaded || !facts.complete)
                return;
            downloaded = facts.destinationPath;
            enter("upload start");
        });

    // The writers run from before the start; the bare view shows a page of the same origin, its
    // files on the same disk.
    if (busyDisk) {
        rig.startBusyDisk(folder, kBusyDiskMib);
        settle(2000);
    }
    QProcess bare;
    const xcb_window_t bareWindow
        = startBareView(bare, folder + QStringLiteral("/bare"), origin.url(QStringLiteral("/page.html")));
    if (!bareWindow)
        fail("the bare web view showed no window");
    if (!bareProbe.start(bareWindow))
        fail("the ping probe could not connect to the display");
    const QString loadBefore = VLBenchRig::loadAverage();

    // The first start on a fresh folder, from its first frame on.
    VLAppDelegate delegate;
    if (!delegate.applicationDidFinishLaunching())
        fail("the browser did not start");
    VLWindow *window = delegate.window();
    waitFor("the window", [&] { return window->windowHandle() && window->windowHandle()->isExposed(); });
    if (!probe.start(xcb_window_t(window->winId())))
        fail("the ping probe could not connect to the display");
    enter("first start");
    VLBrowserController *browser = delegate.browserController();
    settle(kFirstStartMs);
    enter(QString());
    window->activateWindow();
    settle(500);

    // Visits: pages of the origin, one after another, each to its end.
    const auto webPage = [&]() -> VLWebViewController * {
        return qobject_cast<VLWebViewController *>(browser->selectedController());
    };
    enter("visits");
    for (const char *path :
        { "/page.html", "/frames.html", "/echo", "/redirect?to=/page.html", "/page.html" }) {
        const QString url = origin.url(QLatin1String(path));
        browser->loadUrlOrSearchKeywordInSelectedTab(url);
        waitFor("a visited page", [&] {
            return webPage() && !webPage()->isLoading() && webPage()->url().startsWith(origin.url(QString()));
        });
        settle(500);
    }
    enter(QString());
    settle(1000);

    // Adding a bookmark with Ctrl+D, until the notice says it was added.
    enter("bookmark");
    QTest::keyClick(window, Qt::Key_D, Qt::ControlModifier);
    if (!VLDispatch::waitUntil(
            [&] { return !browser->browserView()->findChildren<VLProgressHUD *>().isEmpty(); },
            QDeadlineTimer(3000), 5)) {
        // No shortcut without a window manager's focus: the panel's own row.
        browser->showAddToMenu();
        if (VLLeftTopMenuController *panel = browser->addToMenu())
            QTest::mouseClick(panel->favoritesButton(), Qt::LeftButton);
    }
    waitFor("the bookmark's notice",
        [&] { return !browser->browserView()->findChildren<VLProgressHUD *>().isEmpty(); });
    settle(1000);
    enter(QString());
    settle(2000);

    // Typing an address with suggestions, a key every 120 ms as a person types.
    enter("typing");
    VLUrlAddressTextField *field = browser->addressTextField();
    field->setFocus(Qt::ShortcutFocusReason);
    field->selectAll();
    QString installed;
    const QMetaObject::Connection suggested = QObject::connect(field,
        &VLAutoCompleteTextField::filterResultInstalled, [&](const QString &text) { installed = text; });
    for (const QChar key : QStringLiteral("page one")) {
        QTest::keyClick(field, key.toLatin1());
        const QString typed = field->text();
        VLDispatch::waitUntil([&] { return installed == typed; }, QDeadlineTimer(5000), 5);
        settle(120);
    }
    settle(1000);
    QObject::disconnect(suggested);
    QTest::keyClick(field, Qt::Key_Escape);
    browser->focusSelectedPage();
    enter(QString());
    settle(1000);

    // Sign-in through the avatar's sheet.
    enter("sign-in");
    browser->didTapinAvatarImage();
    VLLoginViewController *login = nullptr;
    waitFor("the sign-in sheet", [&] {
        login = browser->accountSheet() ? browser->accountSheet()->findChild<VLLoginViewController *>()
                                        : nullptr;
        return login && login->isVisible();
    });
    QTest::keyClicks(login->account(), kAccount);
    QTest::keyClicks(login->password(), kPassword);
    QTest::keyClick(login->password(), Qt::Key_Return);
    waitFor("the signed-in cloud engine", [] {
        return !VLAccountManager::sharedInstance()->isDefaultUser()
            && CloudAppDelegate::sharedInstance()->isCloudEngineStarted();
    });
    settle(kAfterSignInMs);
    enter(QString());
    if (auto *sheet = qobject_cast<VLSetNavController *>(browser->accountSheet()))
        sheet->dismiss();
    waitFor("the sheet to close", [&] { return !browser->accountSheet(); });
    settle(1000);

    // The file manager, its cloud list, back to the local list.
    enter("file manager");
    browser->showRightBar(VLSidePanel::Screen::Files);
    FileSyncViewController *files = nullptr;
    waitFor("the file manager", [&] {
        files = qobject_cast<FileSyncViewController *>(browser->rightController());
        return files && files->isVisible() && browser->isPanelTapEnabled();
    });
    const auto flipTo = [&](int index) {
        FSSegmentedControl *control = files->segmentedControl();
        QTest::mouseClick(control, Qt::LeftButton, {}, control->segmentRect(index).center());
        waitFor("the list", [&] { return files->currentStackIndex() == index; });
    };
    flipTo(1);
    settle(3000);
    flipTo(0);
    settle(1000);
    enter(QString());

    // The page's file: a link of the page clicked, the download question, its answer; the upload
    // follows on its own.
    enter("download question");
    if (!webPage() || !webPage()->webView())
        fail("no web page to download from");
    VLWebView *view = webPage()->webView();
    view->evaluateJavaScript(
        QStringLiteral("(function(){var a=document.createElement('a');a.id='vl-bench-file';a.href='%1';"
                       "a.textContent='page-file.bin';a.style.cssText='position:fixed;left:0;top:0;"
                       "width:300px;height:80px;display:block;background:#eef;z-index:99';"
                       "document.body.appendChild(a);return 1;})()")
            .arg(origin.fileUrl(kFileName)));
    QMessageBox *question = nullptr;
    const auto questionShown = [&] {
        question = window->findChild<QMessageBox *>(QStringLiteral("VLDownloadQuestion"));
        return question && question->isVisible();
    };
    // A person's click on the page's link (again when the page took no input yet).
    if (!WebPageInput::clickUntil(view, QStringLiteral("#vl-bench-file"), questionShown))
        fail("the page's file brought no download question");
    settle(700);
    QAbstractButton *accept = nullptr;
    for (QAbstractButton *button : question->buttons()) {
        if (question->buttonRole(button) == QMessageBox::AcceptRole)
            accept = button;
    }
    if (!accept)
        fail("the download question has no button to accept");
    // Its OK takes no click for a moment after it shows.
    waitFor("the download question's OK", [&] { return accept->isEnabled(); });
    QElapsedTimer clock;
    enter("download start");
    clock.start();
    QTest::mouseClick(accept, Qt::LeftButton);
    waitFor("the download", [&] {
        if (phase == phaseNames.indexOf("download start") && clock.elapsed() >= kStartPhaseMs)
            enter("download during");
        return downloaded.has_value();
    });
    clock.start();
    FacadeTransfer upload { [&] {
        return CloudAppDelegate::sharedInstance()->fileSyncCloudTaskIdentifierForFilePath(*downloaded);
    } };
    waitFor("the upload", [&] {
        if (phase == phaseNames.indexOf("upload start") && clock.elapsed() >= kStartPhaseMs)
            enter("upload during");
        return upload.over();
    });
    enter(QString());
    settle(1000);

    // Back from the cloud list: the row swiped open, its download button.
    flipTo(1);
    CloudFileListViewController *cloudList = files->cloudList();
    waitFor("the uploaded file in the cloud list", [&] {
        return cloudList->table()->count() == 1 && cloudList->cellAtRow(0)
            && cloudList->cellAtRow(0)->fullText() == kFileName;
    });
    settle(1000);
    // A right click opens the row as a swipe to the right does (again when the list was refreshed
    // under it meanwhile).
    const auto opened = [&] { return cloudList->flankCell() && !cloudList->animatingFlank(); };
    for (int attempt = 0; attempt < 20 && !opened(); ++attempt) {
        QWidget *viewport = cloudList->table()->viewport();
        const QPoint point = cloudList->table()->visualItemRect(cloudList->table()->item(0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        VLDispatch::waitUntil(opened, QDeadlineTimer(3000), 5);
    }
    if (!opened())
        fail(QStringLiteral("the cloud row did not open"));
    const QString cloudPath = cloudList->cellAtRow(0)->fileItem().fileItem.filePath;
    enter("cloud download start");
    clock.start();
    QTest::mouseClick(cloudList->swipeButton(0), Qt::LeftButton);
    FacadeTransfer download { [&] {
        return cloudList ? cloudList->getCloudTaskFromPath(cloudPath) : QString();
    } };
    waitFor("the download from the cloud", [&] {
        if (phase == phaseNames.indexOf("cloud download start") && clock.elapsed() >= kStartPhaseMs)
            enter("cloud download during");
        return download.over();
    });
    enter(QString());
    settle(1000);
    // Up to the quit.
    probe.stop();
    bareProbe.stop();
    const QString loadAfter = VLBenchRig::loadAverage();
    if (QFileInfo(*downloaded).size() != size)
        fail("the page's file was not downloaded whole");
    const QFileInfo back(QFileInfo(*downloaded).path() + QStringLiteral("/page-file(1).bin"));
    if (back.size() != size)
        fail("the download from the cloud did not carry the whole file");

    std::printf("%s disk%s, %lld MiB; load average %s before, %s after\n", busyDisk ? "busy" : "quiet",
        busyDisk ? " (4 x dd bs=1M count=1024 conv=fsync in a loop)" : "", static_cast<long long>(mib),
        qPrintable(loadBefore), qPrintable(loadAfter));
    std::vector<PingProbe::Ping> barePings = bareProbe.pings();
    std::sort(barePings.begin(), barePings.end(),
        [](const PingProbe::Ping &a, const PingProbe::Ping &b) { return a.sentMs < b.sentMs; });
    printTable(phaseNames, probe.pings(), barePings);
    writeStallLog(phaseNames, probe.pings(), barePings);
    std::fflush(stdout);

    VLNotificationCenter::defaultCenter().removeObserver(&observer);
    delegate.applicationWillTerminate();
    bare.kill();
    bare.waitForFinished(10000);
    accounts.stop();
    origin.stop();
    suggestions.stop();
    rig.stopBusyDisk();
    rig.stopFileSyncFake();
    return 0;
}

// Starts Xvfb on a free display; its display name.
QString startDisplay(QProcess &xvfb)
{
    xvfb.setProcessChannelMode(QProcess::SeparateChannels);
    xvfb.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    xvfb.start(QStringLiteral("Xvfb"),
        { "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset" });
    QElapsedTimer clock;
    clock.start();
    while (!xvfb.canReadLine() && clock.elapsed() < 30000 && xvfb.state() != QProcess::NotRunning)
        xvfb.waitForReadyRead(100);
    const QString number = QString::fromLatin1(xvfb.readLine()).trimmed();
    return number.isEmpty() ? QString() : QLatin1Char(':') + number;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--session") == 0)
        return runSession(argc, argv, qstrcmp(argv[2], "busy") == 0, QString::fromLocal8Bit(argv[3]));

    QCoreApplication application(argc, argv);
    std::vector<bool> sessions { false, true };
    if (!qEnvironmentVariableIsEmpty("VL_BENCH_BUSY_DISK"))
        sessions = { qEnvironmentVariableIntValue("VL_BENCH_BUSY_DISK") != 0 };
    QProcess xvfb;
    const QString display = startDisplay(xvfb);
    if (display.isEmpty()) {
        std::fprintf(stderr, "bench_window_stalls: Xvfb did not start\n");
        return 1;
    }
    std::printf("The window's answers to a ping every %d ms (target: none over %.0f ms), Xvfb %s\n",
        kPingIntervalMs, kTargetMs, qPrintable(display));
    std::fflush(stdout);
    int status = 0;
    for (const bool busy : sessions) {
        QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/vl-bench-window-XXXXXX"));
        if (!folder.isValid()) {
            std::fprintf(stderr, "bench_window_stalls: no temporary folder\n");
            return 1;
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // The figures, not the browser's log (QT_LOGGING_RULES set outside wins).
        if (!environment.contains(QStringLiteral("QT_LOGGING_RULES")))
            environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*=false"));
        environment.insert(QStringLiteral("VL_HOME"), folder.filePath(QStringLiteral("home")));
        // Where the web engine and the toolkit keep their own files.
        environment.insert(QStringLiteral("HOME"), folder.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), folder.filePath(QStringLiteral(".local/share")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), folder.filePath(QStringLiteral(".cache")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral(".config")));
        QProcess session;
        session.setProcessEnvironment(environment);
        session.setProcessChannelMode(QProcess::ForwardedChannels);
        session.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
        session.start(QCoreApplication::applicationFilePath(),
            { QStringLiteral("--session"), busy ? QStringLiteral("busy") : QStringLiteral("quiet"),
                folder.path() });
        if (!session.waitForFinished(kSessionTimeoutMs) || session.exitStatus() != QProcess::NormalExit
            || session.exitCode() != 0) {
            std::fprintf(
                stderr, "bench_window_stalls: the %s-disk session failed\n", busy ? "busy" : "quiet");
            session.kill();
            session.waitForFinished(10000);
            status = 1;
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished(10000);
    return VLProgramEnd::end(status);
}

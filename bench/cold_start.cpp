// Cold start and memory: the browser beside bare web-engine programs, in three sessions, each
// run alternately with its yardstick so that both meet the same machine.
//
// - Beacon: from the start of the process to the page's own paint beacon, and the memory of the
//   whole process tree (proportional set size, the sum over the browser and its web-engine
//   helpers) 5 s later. Each run starts on a fresh data folder whose only file is the settings
//   with the home page set to a page on a loopback server; the page sets its title, paints one
//   colour and, two animation frames later (once painted), asks the server for "/painted". The
//   yardstick is a bare QWebEngineView program on an off-the-record profile. On a fresh folder
//   the browser's first-run prompt covers the page: the beacon fires under it.
// - Screen (needs a display, for example Xvfb): the first frame on screen that shows the page,
//   found by grabbing the middle of the screen from this program every few milliseconds and
//   checking that it has the page's colour. The browser starts on a folder whose first-run
//   questions are answered (the settings only, as above, plus those answers), the bare view on
//   a disk profile in a fresh folder, as the browser keeps one. Separately, the browser on a
//   fresh folder: the first frame of its first-run prompt (the first grab equal to the picture
//   it settles on once the page behind it has painted), beside the same bare view's page.
// - Memory: 20 tabs of the same 2 MB page, the browser (first-run questions answered) beside a
//   bare program that holds the pages in QWebEngineView tabs on a disk profile
//   (bench_quit_bare_tabs), measured once every page has been served and the tree's memory has
//   settled: the tree's PSS, and the distinct physical pages resident in the tree, each page
//   counted once however many of the tree's processes map it (from /proc/PID/pagemap; unlike
//   PSS, other processes mapping the same files do not move it). Reading page frame numbers
//   needs CAP_SYS_ADMIN; without it the tree's private memory (smaps_rollup Private_*) plus the
//   largest shared memory of one of its processes stands in, and the output says so. Beside the
//   memory: when the first and the last page were asked for, and when the memory settled, from the
//   start of the process.
//
// Under Xvfb or another display when DISPLAY is set, otherwise offscreen. Every wait is bounded.
// Select sessions with --benchmark_filter (ColdStart, OnScreen, Memory).
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLProgramEnd.h"
#include "platform/VLUserDefaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kRuns = 5;
constexpr int kMemoryRuns = 3;
constexpr int kMemoryTabs = 20;
constexpr int kPaintTimeoutMs = 60000;
constexpr int kSettleMs = 5000;
// The screen is grabbed this often; a first frame is known to within it.
constexpr int kGrabIntervalMs = 2;
// The prompt's picture is the one it shows this long after the page behind it painted.
constexpr int kPromptSettleMs = 1500;
// Memory has settled when three samples a second apart lie within this many MiB, at least
// kMemoryQuietMs after the last page was served; it is taken anyway kMemorySettleLimitMs after
// the start.
constexpr double kMemorySettledMiB = 2;
constexpr int kMemoryQuietMs = 5000;
constexpr int kMemorySettleLimitMs = 120000;

const QRgb kPageColour = qRgb(0x1e, 0x88, 0xe5);
const QByteArray kPage = "<!DOCTYPE html><html><head><title>Cold start</title></head>"
                         "<body style=\"margin:0;background:#1e88e5\"><script>"
                         "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                         "new Image().src='/painted?'+Date.now();});});"
                         "</script></body></html>";

// The memory session's page: 2 MB of text in paragraphs under headings, the same for every tab.
QByteArray bigPage()
{
    static const QByteArray page = [] {
        constexpr int kBytes = 2 * 1024 * 1024;
        const QByteArray sentence
            = "The quick brown fox jumps over the lazy dog, while five boxing wizards jump "
              "quickly and a wizard's job is to vex chumps quickly in fog. ";
        QByteArray html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Big page</title>"
                          "<style>body{font:15px sans-serif;margin:2em}h2{color:#1e88e5}</style>"
                          "</head><body><h1>Big page</h1>";
        html.reserve(kBytes + 4096);
        for (int paragraph = 0; html.size() < kBytes; ++paragraph) {
            if (paragraph % 20 == 0)
                html += "<h2>Section " + QByteArray::number(paragraph / 20) + "</h2>";
            html += "<p>" + QByteArray::number(paragraph) + ". " + sentence.repeated(6) + "</p>";
        }
        html += "</body></html>";
        return html;
    }();
    return page;
}

// A loopback server that serves the pages and notes when "/painted" is asked for.
class PageServer : public QTcpServer {
public:
    PageServer()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { answer(socket); });
            }
        });
    }
    QString pageUrl() const { return QStringLiteral("http://127.0.0.1:%1/start.html").arg(serverPort()); }
    QString bigPageUrl(int tab) const
    {
        return QStringLiteral("http://127.0.0.1:%1/big.html?tab=%2").arg(serverPort()).arg(tab);
    }
    std::function<void()> onPainted;
    std::function<void()> onRequested;
    std::function<void()> onBigPageServed;

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray line = request.left(request.indexOf('\n'));
        const bool page = line.startsWith("GET /start.html");
        const bool big = line.startsWith("GET /big.html");
        if (page && onRequested)
            onRequested();
        if (line.startsWith("GET /painted") && onPainted)
            onPainted();
        if (big && onBigPageServed)
            onBigPageServed();
        const QByteArray body = page ? kPage : big ? bigPage() : QByteArray();
        socket->write("HTTP/1.1 " + QByteArray(page || big ? "200 OK" : "204 No Content")
            + "\r\nContent-Type: text/html\r\nCache-Control: no-store\r\nConnection: "
              "close\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        socket->disconnectFromHost();
    }
};

// The process and its descendants, from /proc.
std::vector<qint64> processTree(qint64 root)
{
    std::multimap<qint64, qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1)
            children.emplace(fields.at(1).toLongLong(), pid);
    }
    std::vector<qint64> tree { root };
    for (size_t i = 0; i < tree.size(); ++i) {
        auto [from, to] = children.equal_range(tree[i]);
        for (auto it = from; it != to; ++it)
            tree.push_back(it->second);
    }
    return tree;
}

// The tree's proportional set size in KiB by what is mapped (a file, or "[anon]", "[heap]", ...):
// where the browser's extra memory lies, beside the bare view's.
std::map<QByteArray, qint64> treePssByMapping(qint64 root)
{
    std::map<QByteArray, qint64> kib;
    for (qint64 pid : processTree(root)) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        if (!smaps.open(QIODevice::ReadOnly))
            continue;
        QByteArray mapping;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            if (line.startsWith("Pss:")) {
                kib[mapping] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
                continue;
            }
            // A mapping's first line: address range, permissions, offset, device, inode, name.
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() >= 5 && fields.at(0).contains('-') && !fields.at(0).endsWith(':'))
                mapping = fields.size() > 5 ? fields.at(5) : QByteArray("[anon]");
        }
    }
    return kib;
}

double totalMiB(const std::map<QByteArray, qint64> &kib)
{
    qint64 sum = 0;
    for (const auto &entry : kib)
        sum += entry.second;
    return sum / 1024.0;
}

// The tree's memory from each process's smaps_rollup, in KiB: PSS, private (clean and dirty), and
// the largest shared (clean and dirty) of one process.
struct Rollup {
    qint64 pss = 0;
    qint64 privateKiB = 0;
    qint64 largestShared = 0;
};

Rollup treeRollup(const std::vector<qint64> &pids)
{
    Rollup sum;
    for (qint64 pid : pids) {
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        qint64 shared = 0;
        for (const QByteArray &line : rollup.readAll().split('\n')) {
            const qint64 kib = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0).toLongLong();
            if (line.startsWith("Pss:"))
                sum.pss += kib;
            else if (line.startsWith("Private_"))
                sum.privateKiB += kib;
            else if (line.startsWith("Shared_"))
                shared += kib;
        }
        sum.largestShared = std::max(sum.largestShared, shared);
    }
    return sum;
}

// The physical pages resident in the processes, each counted once however many of them map it,
// in MiB; nullopt when the page frame numbers cannot be read (they need CAP_SYS_ADMIN). Only
// mappings with resident pages are read: the engine reserves far more address space than it uses.
std::optional<double> distinctResidentMiB(const std::vector<qint64> &pids)
{
    const quint64 pageSize = quint64(sysconf(_SC_PAGESIZE));
    constexpr quint64 kPresent = quint64(1) << 63;
    constexpr quint64 kFrameMask = (quint64(1) << 55) - 1;
    constexpr quint64 kChunk = 8192; // entries read at once
    std::vector<quint64> frames;
    std::vector<quint64> entries(kChunk);
    bool hiddenFrames = false;
    for (qint64 pid : pids) {
        QFile smaps(QStringLiteral("/proc/%1/smaps").arg(pid));
        const int pagemap
            = ::open(QStringLiteral("/proc/%1/pagemap").arg(pid).toLocal8Bit().constData(), O_RDONLY);
        if (pagemap < 0 || !smaps.open(QIODevice::ReadOnly)) {
            if (pagemap >= 0)
                ::close(pagemap);
            continue;
        }
        quint64 start = 0, end = 0;
        for (const QByteArray &line : smaps.readAll().split('\n')) {
            if (line.startsWith("Rss:")) {
                if (line.mid(4).trimmed().split(' ').value(0).toLongLong() == 0)
                    continue;
                for (quint64 page = start / pageSize; page < end / pageSize; page += kChunk) {
                    const quint64 count = std::min(kChunk, end / pageSize - page);
                    const ssize_t got = ::pread(
                        pagemap, entries.data(), count * sizeof(quint64), off_t(page * sizeof(quint64)));
                    if (got <= 0)
                        break;
                    for (size_t i = 0; i < size_t(got) / sizeof(quint64); ++i) {
                        if (!(entries[i] & kPresent))
                            continue;
                        const quint64 frame = entries[i] & kFrameMask;
                        if (frame == 0)
                            hiddenFrames = true;
                        else
                            frames.push_back(frame);
                    }
                }
                continue;
            }
            // A mapping's first line: address range, permissions, offset, device, inode, name.
            const int dash = line.indexOf('-');
            const int space = line.indexOf(' ');
            if (dash > 0 && space > dash && !line.left(space).endsWith(':')) {
                bool startOk = false, endOk = false;
                start = line.left(dash).toULongLong(&startOk, 16);
                end = line.mid(dash + 1, space - dash - 1).toULongLong(&endOk, 16);
                if (!startOk || !endOk)
                    start = end = 0;
            }
        }
        ::close(pagemap);
    }
    if (hiddenFrames && frames.empty())
        return std::nullopt;
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return double(frames.size()) * double(pageSize) / (1024.0 * 1024.0);
}

struct Run {
    std::optional<double> requestMs; // the page asked for
    std::optional<double> paintMs;
    double pssMiB = 0;
    std::map<QByteArray, qint64> pssByMapping; // KiB
};

enum class Program { Bare, Browser };

// The data folder of a browser run: the settings, with the home page when one is given, and with
// the first-run questions (the statistics consent and the prompt) answered when asked.
void prepareBrowserHome(const QString &home, const QString &homePage, bool answered)
{
    const QByteArray previousHome = qgetenv("VL_HOME");
    qputenv("VL_HOME", home.toLocal8Bit());
    if (!homePage.isEmpty()) {
        VLPreferences::sharedInstance()->loadPreferences();
        VLPreferences::sharedInstance()->setPreferenceForKey(
            homePage, QStringLiteral("advanced_settings.homePage"));
        VLSingleton::cleanup();
    }
    if (answered) {
        VLUserDefaults::resetStandardUserDefaults();
        VLUserDefaults &defaults = VLUserDefaults::standardUserDefaults();
        defaults.setObjectForKey(true, QStringLiteral("promptShow"));
        defaults.setObjectForKey(true, QStringLiteral("ifShowUIUE"));
        defaults.synchronize();
        VLUserDefaults::resetStandardUserDefaults();
    }
    qputenv("VL_HOME", previousHome);
}

QProcessEnvironment environmentFor(const QString &home)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VL_HOME"), home);
    // Where a bare program's named profile keeps its files.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/.local/share"));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && !environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return environment;
}

// Ends the process in order (SIGTERM), or kills it when that takes too long.
void stopProcess(QProcess &process)
{
    if (process.state() != QProcess::Running)
        return;
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(20000))
        process.kill();
    process.waitForFinished(5000);
}

Run coldRun(Program program)
{
    PageServer server;
    QTemporaryDir home;
    const QProcessEnvironment environment = environmentFor(home.path());
    QStringList arguments;
    QString path;
    if (program == Program::Browser) {
        // The data folder holds only the settings, with the page as the home page.
        prepareBrowserHome(home.path(), server.pageUrl(), false);
        path = QStringLiteral(VL_BENCH_BROWSER);
    } else {
        path = QStringLiteral(VL_BENCH_BARE_VIEW);
        arguments << server.pageUrl();
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QElapsedTimer clock;
    Run run;
    server.onRequested = [&] {
        if (!run.requestMs)
            run.requestMs = clock.nsecsElapsed() / 1e6;
    };
    server.onPainted = [&] {
        if (!run.paintMs) {
            run.paintMs = clock.nsecsElapsed() / 1e6;
            loop.quit();
        }
    };
    QTimer::singleShot(kPaintTimeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    process.start(path, arguments);
    loop.exec();
    if (run.paintMs && process.state() == QProcess::Running) {
        QTimer::singleShot(kSettleMs, &loop, &QEventLoop::quit);
        loop.exec();
        run.pssByMapping = treePssByMapping(process.processId());
        run.pssMiB = totalMiB(run.pssByMapping);
    }
    stopProcess(process);
    return run;
}

std::map<Program, std::vector<Run>> g_runs;

// The runs alternate between the two programs, so that both meet the same machine.
void runAll()
{
    for (int i = 0; i < kRuns; ++i) {
        for (Program program : { Program::Bare, Program::Browser })
            g_runs[program].push_back(coldRun(program));
    }
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_ColdStart(benchmark::State &state, Program program)
{
    if (g_runs.empty())
        runAll();
    const std::vector<Run> &runs = g_runs[program];
    std::vector<double> paints, pss;
    for (const Run &run : runs) {
        if (run.paintMs) {
            paints.push_back(*run.paintMs);
            pss.push_back(run.pssMiB);
        }
    }
    for (auto _ : state)
        state.SetIterationTime(median(paints) / 1000.0);
    if (paints.size() != runs.size())
        state.SkipWithError("a run did not paint its page in time");
    state.counters["first_paint_median_ms"] = median(paints);
    state.counters["pss_median_MiB"] = median(pss);
    state.counters["runs"] = double(runs.size());
}

// ---- on screen ----

// Grabs the middle of the screen every kGrabIntervalMs and keeps each picture that differs from
// the one before, with the time it was first seen.
class ScreenWatch {
public:
    struct Frame {
        double ms = 0;
        QImage picture;
    };

    ScreenWatch(QScreen *screen, const QElapsedTimer &clock)
        : m_screen(screen)
        , m_clock(clock)
    {
        const QRect geometry = screen->geometry();
        m_region = QRect(0, 0, 200, 100);
        m_region.moveCenter(geometry.center());
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kGrabIntervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { grab(); });
    }
    void start()
    {
        grab();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    const std::vector<Frame> &frames() const { return m_frames; }
    std::function<void(const Frame &)> onFrame;

private:
    void grab()
    {
        const double ms = m_clock.nsecsElapsed() / 1e6;
        QImage picture
            = m_screen->grabWindow(0, m_region.x(), m_region.y(), m_region.width(), m_region.height())
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32);
        if (!m_frames.empty() && m_frames.back().picture == picture)
            return;
        m_frames.push_back({ ms, std::move(picture) });
        if (onFrame)
            onFrame(m_frames.back());
    }

    QScreen *m_screen;
    const QElapsedTimer &m_clock;
    QRect m_region;
    QTimer m_timer;
    std::vector<Frame> m_frames;
};

// Every pixel within a step or two of the page's colour.
bool showsPage(const QImage &picture)
{
    if (picture.isNull())
        return false;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x) {
            if (std::abs(qRed(line[x]) - qRed(kPageColour)) > 2
                || std::abs(qGreen(line[x]) - qGreen(kPageColour)) > 2
                || std::abs(qBlue(line[x]) - qBlue(kPageColour)) > 2)
                return false;
        }
    }
    return true;
}

enum class OnScreen { BareDiskPage, BrowserPage, BrowserPrompt };

struct ScreenRun {
    std::optional<double> frameMs; // the first frame showing the page, or the prompt
    std::optional<double> paintMs; // the page's own beacon
};

ScreenRun screenRun(OnScreen kind)
{
    PageServer server;
    QTemporaryDir home;
    const QProcessEnvironment environment = environmentFor(home.path());
    QStringList arguments;
    QString path;
    if (kind == OnScreen::BareDiskPage) {
        path = QStringLiteral(VL_BENCH_BARE_VIEW);
        arguments << QStringLiteral("--storage") << home.path() << server.pageUrl();
    } else {
        prepareBrowserHome(home.path(), server.pageUrl(), kind == OnScreen::BrowserPage);
        path = QStringLiteral(VL_BENCH_BROWSER);
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QElapsedTimer clock;
    ScreenWatch watch(QGuiApplication::primaryScreen(), clock);
    ScreenRun run;
    const bool wantsPage = kind != OnScreen::BrowserPrompt;
    watch.onFrame = [&](const ScreenWatch::Frame &frame) {
        if (wantsPage && !run.frameMs && showsPage(frame.picture)) {
            run.frameMs = frame.ms;
            loop.quit();
        }
    };
    server.onPainted = [&] {
        if (run.paintMs)
            return;
        run.paintMs = clock.nsecsElapsed() / 1e6;
        // The prompt settles over the painted page.
        if (!wantsPage)
            QTimer::singleShot(kPromptSettleMs, &loop, &QEventLoop::quit);
    };
    QTimer::singleShot(kPaintTimeoutMs, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    watch.start();
    process.start(path, arguments);
    loop.exec();
    watch.stop();
    if (!wantsPage && run.paintMs && !watch.frames().empty()) {
        const QImage &settled = watch.frames().back().picture;
        if (!showsPage(settled)) {
            for (const ScreenWatch::Frame &frame : watch.frames()) {
                if (frame.picture == settled) {
                    run.frameMs = frame.ms;
                    break;
                }
            }
        }
    }
    stopProcess(process);
    return run;
}

std::map<OnScreen, std::vector<ScreenRun>> g_screenRuns;
bool g_hasScreen = false;

void runAllOnScreen()
{
    for (int i = 0; i < kRuns; ++i) {
        for (OnScreen kind : { OnScreen::BareDiskPage, OnScreen::BrowserPage, OnScreen::BrowserPrompt })
            g_screenRuns[kind].push_back(screenRun(kind));
    }
}

std::vector<double> frameTimes(OnScreen kind)
{
    std::vector<double> times;
    for (const ScreenRun &run : g_screenRuns[kind])
        times.push_back(run.frameMs.value_or(kPaintTimeoutMs));
    return times;
}

void BM_OnScreen(benchmark::State &state, OnScreen kind)
{
    if (!g_hasScreen) {
        state.SkipWithError("needs a display (DISPLAY, for example Xvfb)");
        return;
    }
    if (g_screenRuns.empty())
        runAllOnScreen();
    const std::vector<ScreenRun> &runs = g_screenRuns[kind];
    const std::vector<double> times = frameTimes(kind);
    for (auto _ : state)
        state.SetIterationTime(median(times) / 1000.0);
    if (std::any_of(runs.begin(), runs.end(), [](const ScreenRun &run) { return !run.frameMs; }))
        state.SkipWithError("a run did not show its first frame in time");
    state.counters["first_frame_median_ms"] = median(times);
    state.counters["runs"] = double(runs.size());
}

// ---- memory ----

struct MemoryRun {
    int pagesServed = 0;
    // From the start to the first page's request and to the last one's.
    double firstServedMs = 0;
    double lastServedMs = 0;
    bool settled = false;
    double settleMs = 0; // from the start to the measurement
    double pssMiB = 0;
    double privateMiB = 0;
    double largestSharedMiB = 0;
    std::optional<double> distinctMiB;
    int processes = 0;
    double programPssMiB = 0; // of the program's own process; the rest is the engine's helpers
    std::map<QByteArray, qint64> pssByMapping; // KiB
};

MemoryRun memoryRun(Program program)
{
    PageServer server;
    QTemporaryDir home;
    const QProcessEnvironment environment = environmentFor(home.path());
    QStringList addresses;
    for (int tab = 1; tab <= kMemoryTabs; ++tab)
        addresses << server.bigPageUrl(tab);
    QString path;
    if (program == Program::Browser) {
        prepareBrowserHome(home.path(), QString(), true);
        path = QStringLiteral(VL_BENCH_BROWSER);
    } else {
        path = QStringLiteral(VL_BENCH_BARE_TABS);
    }

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    QEventLoop loop;
    QElapsedTimer clock;
    QElapsedTimer sinceServed;
    MemoryRun run;
    server.onBigPageServed = [&] {
        if (++run.pagesServed == 1)
            run.firstServedMs = clock.nsecsElapsed() / 1e6;
        run.lastServedMs = clock.nsecsElapsed() / 1e6;
        sinceServed.start();
    };
    std::vector<double> samples;
    QTimer sampler;
    sampler.setInterval(1000);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (process.state() != QProcess::Running)
            return;
        samples.push_back(treeRollup(processTree(process.processId())).pss / 1024.0);
        if (clock.elapsed() > kMemorySettleLimitMs) {
            loop.quit();
            return;
        }
        if (run.pagesServed < kMemoryTabs || sinceServed.elapsed() < kMemoryQuietMs || samples.size() < 3)
            return;
        const auto [low, high] = std::minmax_element(samples.end() - 3, samples.end());
        if (*high - *low <= kMemorySettledMiB) {
            run.settled = true;
            loop.quit();
        }
    });
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    clock.start();
    process.start(path, addresses);
    sampler.start();
    loop.exec();
    sampler.stop();
    if (process.state() == QProcess::Running) {
        run.settleMs = double(clock.elapsed());
        const std::vector<qint64> tree = processTree(process.processId());
        const Rollup rollup = treeRollup(tree);
        run.pssMiB = rollup.pss / 1024.0;
        run.privateMiB = rollup.privateKiB / 1024.0;
        run.largestSharedMiB = rollup.largestShared / 1024.0;
        run.distinctMiB = distinctResidentMiB(tree);
        run.processes = int(tree.size());
        run.programPssMiB = treeRollup({ process.processId() }).pss / 1024.0;
        run.pssByMapping = treePssByMapping(process.processId());
    }
    stopProcess(process);
    return run;
}

std::map<Program, std::vector<MemoryRun>> g_memoryRuns;

void runAllMemory()
{
    for (int i = 0; i < kMemoryRuns; ++i) {
        for (Program program : { Program::Bare, Program::Browser })
            g_memoryRuns[program].push_back(memoryRun(program));
    }
}

// The memory that a run stands for: the distinct resident pages, or what stands in for them.
double residentMiB(const MemoryRun &run)
{
    return run.distinctMiB.value_or(run.privateMiB + run.largestSharedMiB);
}

void BM_Memory(benchmark::State &state, Program program)
{
    if (g_memoryRuns.empty())
        runAllMemory();
    const std::vector<MemoryRun> &runs = g_memoryRuns[program];
    std::vector<double> pss, resident;
    for (const MemoryRun &run : runs) {
        pss.push_back(run.pssMiB);
        resident.push_back(residentMiB(run));
    }
    for (auto _ : state)
        state.SetIterationTime(median(pss) / 1000.0);
    if (std::any_of(runs.begin(), runs.end(),
            [](const MemoryRun &run) { return run.pagesServed < kMemoryTabs || run.pssMiB <= 0; }))
        state.SkipWithError("a run did not load every tab");
    state.counters["pss_median_MiB"] = median(pss);
    state.counters["resident_median_MiB"] = median(resident);
    state.counters["runs"] = double(runs.size());
}

// The mappings whose PSS differs most between the programs, as means over the runs.
template <typename RunType>
void printLargestDifferences(
    const std::map<Program, std::vector<RunType>> &runsByProgram, const char *yardstick)
{
    std::map<QByteArray, double> difference;
    for (const auto &[program, runs] : runsByProgram) {
        for (const RunType &run : runs)
            for (const auto &entry : run.pssByMapping)
                difference[entry.first]
                    += (program == Program::Browser ? 1 : -1) * entry.second / 1024.0 / double(runs.size());
    }
    std::vector<std::pair<double, QByteArray>> largest;
    for (const auto &entry : difference)
        largest.emplace_back(entry.second, entry.first);
    std::sort(largest.begin(), largest.end(),
        [](const auto &a, const auto &b) { return std::abs(a.first) > std::abs(b.first); });
    std::printf("\nlargest differences, browser minus %s, MiB (mean PSS over the runs):\n", yardstick);
    for (size_t i = 0; i < largest.size() && i < 20; ++i)
        std::printf("%+8.1f  %s\n", largest[i].first, largest[i].second.constData());
}

void printColdStart()
{
    std::printf("\nrun   bare request/paint ms  bare PSS MiB  browser request/paint ms  browser PSS MiB\n");
    for (int i = 0; i < kRuns; ++i) {
        const Run &bare = g_runs[Program::Bare][size_t(i)];
        const Run &browser = g_runs[Program::Browser][size_t(i)];
        std::printf("%3d  %10.0f / %10.0f  %12.0f  %13.0f / %10.0f  %15.0f\n", i + 1,
            bare.requestMs.value_or(-1), bare.paintMs.value_or(-1), bare.pssMiB,
            browser.requestMs.value_or(-1), browser.paintMs.value_or(-1), browser.pssMiB);
    }
    std::vector<double> barePaint, browserPaint, browserPss;
    for (const Run &run : g_runs[Program::Bare])
        barePaint.push_back(run.paintMs.value_or(kPaintTimeoutMs));
    for (const Run &run : g_runs[Program::Browser]) {
        browserPaint.push_back(run.paintMs.value_or(kPaintTimeoutMs));
        browserPss.push_back(run.pssMiB);
    }
    const double ratio = median(browserPaint) / std::max(1.0, median(barePaint));
    std::printf("median paint beacon: browser %.0f ms, bare view %.0f ms, ratio %.3f (target <= 1.05)\n",
        median(browserPaint), median(barePaint), ratio);
    std::vector<double> barePss;
    for (const Run &run : g_runs[Program::Bare])
        barePss.push_back(run.pssMiB);
    std::printf("median PSS of the process tree: browser %.0f MiB, bare view %.0f MiB, browser %+.1f MiB "
                "(target <= +15)\n",
        median(browserPss), median(barePss), median(browserPss) - median(barePss));
    printLargestDifferences(g_runs, "bare view");
}

void printOnScreen()
{
    std::printf(
        "\nrun  bare view (disk) page  browser page  browser prompt (fresh folder)  [first frame on screen, "
        "ms; beacon in brackets]\n");
    for (int i = 0; i < kRuns; ++i) {
        const auto &bare = g_screenRuns[OnScreen::BareDiskPage][size_t(i)];
        const auto &page = g_screenRuns[OnScreen::BrowserPage][size_t(i)];
        const auto &prompt = g_screenRuns[OnScreen::BrowserPrompt][size_t(i)];
        std::printf("%3d  %10.0f [%6.0f]  %7.0f [%6.0f]  %16.0f [%6.0f]\n", i + 1, bare.frameMs.value_or(-1),
            bare.paintMs.value_or(-1), page.frameMs.value_or(-1), page.paintMs.value_or(-1),
            prompt.frameMs.value_or(-1), prompt.paintMs.value_or(-1));
    }
    const double bare = median(frameTimes(OnScreen::BareDiskPage));
    const double page = median(frameTimes(OnScreen::BrowserPage));
    const double prompt = median(frameTimes(OnScreen::BrowserPrompt));
    std::printf(
        "median page on screen: browser %.0f ms, bare view (disk profile) %.0f ms, ratio %.3f (target <= "
        "1.00)\n",
        page, bare, page / std::max(1.0, bare));
    std::printf("median first-run prompt on screen: browser %.0f ms, bare view's page %.0f ms, ratio %.3f\n",
        prompt, bare, prompt / std::max(1.0, bare));
}

void printMemory()
{
    std::printf("\n%d tabs of a %.1f MB page, at a settled point:\n", kMemoryTabs, bigPage().size() / 1e6);
    std::printf("run  program    pages  first/last asked s  settled  at s  processes  PSS MiB  distinct MiB  "
                "private MiB  program's own PSS MiB\n");
    for (int i = 0; i < kMemoryRuns; ++i) {
        for (Program program : { Program::Bare, Program::Browser }) {
            const MemoryRun &run = g_memoryRuns[program][size_t(i)];
            std::printf("%3d  %-9s  %5d  %8.1f / %6.1f  %7s  %4.0f  %9d  %7.0f  %12.0f  %11.0f  %9.0f\n",
                i + 1, program == Program::Browser ? "browser" : "bare tabs", run.pagesServed,
                run.firstServedMs / 1000, run.lastServedMs / 1000, run.settled ? "yes" : "no",
                run.settleMs / 1000, run.processes, run.pssMiB, run.distinctMiB.value_or(-1), run.privateMiB,
                run.programPssMiB);
        }
    }
    const bool distinct = std::all_of(g_memoryRuns.begin(), g_memoryRuns.end(), [](const auto &entry) {
        return std::all_of(entry.second.begin(), entry.second.end(),
            [](const MemoryRun &run) { return run.distinctMiB.has_value(); });
    });
    std::vector<double> pss[2], resident[2], lastAsked[2], settledAt[2];
    for (Program program : { Program::Bare, Program::Browser }) {
        for (const MemoryRun &run : g_memoryRuns[program]) {
            pss[int(program)].push_back(run.pssMiB);
            resident[int(program)].push_back(residentMiB(run));
            lastAsked[int(program)].push_back(run.lastServedMs / 1000);
            settledAt[int(program)].push_back(run.settleMs / 1000);
        }
    }
    const auto timeLine = [](const char *what, const std::vector<double> *values) {
        const double bare = median(values[int(Program::Bare)]);
        const double browser = median(values[int(Program::Browser)]);
        std::printf("median %s: browser %.1f s, bare tabs %.1f s, ratio %.3f (target <= 1.00)\n", what,
            browser, bare, browser / std::max(0.001, bare));
    };
    timeLine("last page asked for", lastAsked);
    timeLine("memory settled", settledAt);
    const auto line = [](const char *what, const std::vector<double> *values) {
        const double bare = median(values[int(Program::Bare)]);
        const double browser = median(values[int(Program::Browser)]);
        std::printf("median %s: browser %.0f MiB, bare tabs %.0f MiB, ratio %.3f, browser %+.1f MiB a tab "
                    "(target <= +10)\n",
            what, browser, bare, browser / std::max(1.0, bare), (browser - bare) / kMemoryTabs);
    };
    line("PSS of the process tree", pss);
    line(distinct ? "distinct resident pages of the tree"
                  : "private memory of the tree plus its largest shared memory (page frames unreadable: no "
                    "CAP_SYS_ADMIN)",
        resident);
    printLargestDifferences(g_memoryRuns, "bare tabs");
}

} // namespace

BENCHMARK_CAPTURE(BM_ColdStart, bare_view, Program::Bare)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdStart, browser, Program::Browser)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OnScreen, bare_view_disk_page, OnScreen::BareDiskPage)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OnScreen, browser_page, OnScreen::BrowserPage)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OnScreen, browser_prompt, OnScreen::BrowserPrompt)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memory, bare_tabs, Program::Bare)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Memory, browser, Program::Browser)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    // Grabbing the screen needs the display's platform; without a display nothing is shown.
    std::unique_ptr<QCoreApplication> app;
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        app = std::make_unique<QGuiApplication>(argc, argv);
        g_hasScreen = QGuiApplication::primaryScreen() != nullptr;
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_runs.empty())
        printColdStart();
    if (!g_screenRuns.empty())
        printOnScreen();
    if (!g_memoryRuns.empty())
        printMemory();
    return VLProgramEnd::end(0);
}

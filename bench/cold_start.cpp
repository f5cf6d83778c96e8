// Cold start: from the start of the process to the first painted page, and the memory of the
// whole process tree (proportional set size, the sum over the browser and its web-engine
// helpers) 5 s later. Each run starts on a fresh data folder whose only file is the settings
// with the home page set to a page on a loopback server; the page sets its title, paints one
// colour and, two animation frames later (once painted), asks the server for "/painted". The
// browser runs beside a bare QWebEngineView program showing the same page, alternately, in the
// same run.
//
// Under Xvfb or another display when DISPLAY is set, otherwise offscreen. Every wait is bounded.
#include "core/Settings/VLPreferences.h"
#include "core/Utils/VLSingleton.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include <csignal>

namespace {

constexpr int kRuns = 5;
constexpr int kPaintTimeoutMs = 60000;
constexpr int kSettleMs = 5000;

const QByteArray kPage = "<!DOCTYPE html><html><head><title>Cold start</title></head>"
                         "<body style=\"margin:0;background:#1e88e5\"><script>"
                         "requestAnimationFrame(function(){requestAnimationFrame(function(){"
                         "new Image().src='/painted?'+Date.now();});});"
                         "</script></body></html>";

// A loopback server that serves the page and notes when "/painted" is asked for.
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
    std::function<void()> onPainted;
    std::function<void()> onRequested;

private:
    void answer(QTcpSocket *socket)
    {
        const QByteArray request = socket->readAll();
        const QByteArray line = request.left(request.indexOf('\n'));
        const bool page = line.startsWith("GET /start.html");
        if (page && onRequested)
            onRequested();
        if (line.startsWith("GET /painted") && onPainted)
            onPainted();
        const QByteArray body = page ? kPage : QByteArray();
        socket->write("HTTP/1.1 " + QByteArray(page ? "200 OK" : "204 No Content")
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

struct Run {
    std::optional<double> requestMs; // the page asked for
    std::optional<double> paintMs;
    double pssMiB = 0;
    std::map<QByteArray, qint64> pssByMapping; // KiB
};

enum class Program { Bare, Browser };

Run coldRun(Program program)
{
    PageServer server;
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VL_HOME"), home.path());
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && !environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QStringList arguments;
    QString path;
    if (program == Program::Browser) {
        // The data folder holds only the settings, with the page as the home page.
        const QByteArray previousHome = qgetenv("VL_HOME");
        qputenv("VL_HOME", home.path().toLocal8Bit());
        VLPreferences::sharedInstance()->loadPreferences();
        VLPreferences::sharedInstance()->setPreferenceForKey(
            server.pageUrl(), QStringLiteral("advanced_settings.homePage"));
        VLSingleton::cleanup();
        qputenv("VL_HOME", previousHome);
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
    if (process.state() == QProcess::Running) {
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(20000))
            process.kill();
        process.waitForFinished(5000);
    }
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

} // namespace

BENCHMARK_CAPTURE(BM_ColdStart, bare_view, Program::Bare)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ColdStart, browser, Program::Browser)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_runs.empty())
        return 0;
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
    std::printf("median first paint: browser %.0f ms, bare view %.0f ms, ratio %.3f (target <= 1.05)\n",
        median(browserPaint), median(barePaint), ratio);
    std::vector<double> barePss;
    for (const Run &run : g_runs[Program::Bare])
        barePss.push_back(run.pssMiB);
    std::printf("median PSS of the process tree: browser %.0f MiB, bare view %.0f MiB, browser %+.1f MiB "
                "(target <= +15)\n",
        median(browserPss), median(barePss), median(browserPss) - median(barePss));

    // The mappings that differ most, as means over the runs.
    std::map<QByteArray, double> difference;
    for (Program program : { Program::Bare, Program::Browser }) {
        const std::vector<Run> &runs = g_runs[program];
        for (const Run &run : runs)
            for (const auto &entry : run.pssByMapping)
                difference[entry.first]
                    += (program == Program::Browser ? 1 : -1) * entry.second / 1024.0 / double(runs.size());
    }
    std::vector<std::pair<double, QByteArray>> largest;
    for (const auto &entry : difference)
        largest.emplace_back(entry.second, entry.first);
    std::sort(largest.begin(), largest.end(),
        [](const auto &a, const auto &b) { return std::abs(a.first) > std::abs(b.first); });
    std::printf("\nlargest differences, browser minus bare view, MiB (mean PSS over the runs):\n");
    for (size_t i = 0; i < largest.size() && i < 20; ++i)
        std::printf("%+8.1f  %s\n", largest[i].first, largest[i].second.constData());
    return 0;
}

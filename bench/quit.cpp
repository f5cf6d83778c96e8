// Quit: from SIGTERM (the same orderly quit as closing the window) to the end of the process,
// with 1 and 11 tabs of local pages, for the browser and beside it a bare program that holds the
// same pages in QWebEngineView tabs, alternately, five times each. The engine's own teardown
// (its helper processes, its storage) is part of both.
//
// Under Xvfb or another display when DISPLAY is set, otherwise offscreen. Every wait is bounded.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include <csignal>

namespace {

constexpr int kRuns = 5;
// Long enough for every tab to load its local page; a benchmark's settling time, not a test's wait.
constexpr int kSettleMs = 8000;
constexpr int kQuitTimeoutMs = 30000;

enum class Program { Bare, Browser };

QStringList pageAddresses(const QString &folder, int tabs)
{
    QStringList addresses;
    for (int i = 1; i <= tabs; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("page%1.html").arg(i));
        QFile page(path);
        if (page.open(QIODevice::WriteOnly)) {
            page.write(QStringLiteral("<!DOCTYPE html><html><head><title>Page %1</title></head><body>"
                                      "<h1>Page %1</h1><p>Some text.</p></body></html>")
                           .arg(i)
                           .toUtf8());
        }
        addresses << QUrl::fromLocalFile(path).toString();
    }
    return addresses;
}

// Milliseconds from SIGTERM to the end of the process; negative when it did not start or end.
double quitRun(Program program, int tabs)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VL_HOME"), home.path());
    environment.insert(QStringLiteral("HOME"), home.path());
    if (environment.value(QStringLiteral("DISPLAY")).isEmpty()
        && !environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    const QStringList addresses = pageAddresses(home.path(), tabs);

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(
        program == Program::Browser ? QStringLiteral(VL_BENCH_BROWSER) : QStringLiteral(VL_BENCH_BARE_TABS),
        addresses);
    if (!process.waitForStarted(10000))
        return -1;
    if (process.waitForFinished(kSettleMs))
        return -1; // ended on its own
    QElapsedTimer clock;
    clock.start();
    ::kill(pid_t(process.processId()), SIGTERM);
    if (!process.waitForFinished(kQuitTimeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    return clock.nsecsElapsed() / 1e6;
}

std::map<std::pair<Program, int>, std::vector<double>> g_runs;

void runAll()
{
    for (int i = 0; i < kRuns; ++i) {
        for (int tabs : { 1, 11 }) {
            for (Program program : { Program::Bare, Program::Browser })
                g_runs[{ program, tabs }].push_back(quitRun(program, tabs));
        }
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

void BM_Quit(benchmark::State &state, Program program)
{
    if (g_runs.empty())
        runAll();
    const int tabs = int(state.range(0));
    const std::vector<double> &runs = g_runs[{ program, tabs }];
    const bool allEnded = std::none_of(runs.begin(), runs.end(), [](double ms) { return ms < 0; });
    for (auto _ : state)
        state.SetIterationTime(median(runs) / 1000.0);
    if (!allEnded)
        state.SkipWithError("a run did not start, ended early or did not quit in time");
    state.counters["quit_median_ms"] = median(runs);
}

} // namespace

BENCHMARK_CAPTURE(BM_Quit, bare_tabs, Program::Bare)
    ->Arg(1)
    ->Arg(11)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Quit, browser, Program::Browser)
    ->Arg(1)
    ->Arg(11)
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
    for (int tabs : { 1, 11 }) {
        const double bare = median(g_runs[{ Program::Bare, tabs }]);
        const double browser = median(g_runs[{ Program::Browser, tabs }]);
        std::printf("%2d tabs: median quit browser %.0f ms, bare tabs %.0f ms, ratio %.2f (target: browser < "
                    "500 ms)\n",
            tabs, browser, bare, browser / std::max(1.0, bare));
    }
    return 0;
}

// The local folder scan on trees of 10,000 and 100,000 files of 0-8 KiB in 1,000 folders: the first
// full scan (empty hash cache and snapshot), a repeat full scan (nothing changed), and a changed-path
// scan after 1,000 files changed (the watcher's report through the path delta to the tasks made; the
// median of five rounds). The
// baseline, in the same run: `find ROOT -printf '%P %s %T@\n'` plus the engine's own hash cache over
// the same files (ScanSystem::getFileMeta per file: hashing on the first pass, cached rows on the
// repeat). Counters: files/s of each scan, the ratios scan/baseline, the changed-path scan's time,
// and the process's peak memory.
//
// VL_BENCH_SCAN_SIZES picks the sizes ("10000,100000" by default). Trees are made in TMPDIR (or /tmp)
// and removed afterwards.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "App/CAppNode.h"
#include "Scan/PathDelta.h"
#include "Scan/ScanSystem.h"
#include "Task/TaskNode.h"

namespace {

const int kFolders = 1000;
const int kChanged = 1000;
const int kChangedRounds = 5;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

std::string tempBase()
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-bench-scan-XXXXXX";
    if (!mkdtemp(&pattern[0])) {
        perror("mkdtemp");
        exit(1);
    }
    return pattern;
}

std::string fileOf(const std::string &root, int i)
{
    return root + "/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i);
}

// Writes file i with pseudo-random content of 0-8 KiB, modified an hour ago (settled).
void writeFile(const std::string &path, uint64_t seed, time_t mtime)
{
    uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
    x ^= x << 13;
    const size_t size = size_t(x % 8193);
    std::vector<unsigned char> data(size);
    for (size_t j = 0; j < size; ++j) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        data[j] = static_cast<unsigned char>(x);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, data.data(), data.size()) != ssize_t(data.size())) {
        perror(path.c_str());
        exit(1);
    }
    const timespec times[2] = { { mtime, 0 }, { mtime, 0 } };
    futimens(fd, times);
    close(fd);
}

// File i of a round of changes: spread over the tree, and no file in two rounds (files must be
// at least kChanged * kChangedRounds).
int changedFile(int round, int i, int files)
{
    return int((uint64_t((round - 1) * kChanged + i) * 7919) % uint64_t(files));
}

std::unique_ptr<CAppNode> openApp(const std::string &root, const std::string &data)
{
    SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    return std::unique_ptr<CAppNode>(new CAppNode("u1", "disk", data, attribute));
}

// The baseline pass: find's listing, then getFileMeta of every file it listed.
double baseline(const std::string &root, CAppNode *app)
{
    const auto start = std::chrono::steady_clock::now();
    const std::string command = "find '" + root + "' -printf '%P %s %T@\\n'";
    FILE *find = popen(command.c_str(), "r");
    std::vector<std::string> files;
    char line[4096];
    while (fgets(line, sizeof line, find)) {
        const char *space = strchr(line, ' ');
        if (space && space != line && strncmp(line, ".cs", 3) != 0)
            files.emplace_back(root + "/" + std::string(line, size_t(space - line)));
    }
    pclose(find);
    for (const std::string &file : files) {
        RegFileMeta meta;
        ScanSystem::getFileMeta(app, file, meta);
    }
    app->DB()->commitMeta();
    return seconds(start);
}

// Records the scan's tasks as in step, as the sync tasks would once sent.
void markInStep(CAppNode *app, ScanSystem::TaskList &tasks)
{
    for (const auto &task : tasks) {
        SnapshotNode node = task->_info;
        node.state = SnapshotNode::InStep | SnapshotNode::Present;
        app->Snapshot()->AddLocal(task->_path, node);
    }
    tasks.clear();
}

void BM_ScanTree(benchmark::State &state)
{
    const int files = int(state.range(0));
    const std::string base = tempBase();
    const std::string root = base + "/root";
    const time_t old = time(nullptr) - 3600;
    std::filesystem::create_directories(root);
    for (int d = 0; d < kFolders; ++d)
        mkdir((root + "/d" + std::to_string(d)).c_str(), 0755);
    for (int i = 0; i < files; ++i)
        writeFile(fileOf(root, i), uint64_t(i), old);

    for (auto _ : state) {
        std::unique_ptr<CAppNode> app = openApp(root, base + "/data-scan");
        std::unique_ptr<CAppNode> reference = openApp(root, base + "/data-base");
        ScanSystem scanner(app.get());
        ScanSystem::TaskList tasks;

        auto start = std::chrono::steady_clock::now();
        scanner.scan(app->Snapshot()->LocalMap(), tasks);
        app->DB()->commitMeta();
        const double first = seconds(start);
        const size_t firstTasks = tasks.size();
        markInStep(app.get(), tasks);
        const double baseFirst = baseline(root, reference.get());

        start = std::chrono::steady_clock::now();
        scanner.scan(app->Snapshot()->LocalMap(), tasks);
        app->DB()->commitMeta();
        const double repeat = seconds(start);
        const size_t repeatTasks = tasks.size();
        tasks.clear();
        const double baseRepeat = baseline(root, reference.get());

        // Rounds of 1,000 changed files, other files in each round (a round after another must not
        // find their rows where the one before left them); the median round counts.
        std::vector<double> rounds;
        size_t changedTasks = 0;
        for (int round = 1; round <= kChangedRounds; ++round) {
            std::set<std::string> written;
            for (int i = 0; i < kChanged; ++i) {
                const int which = changedFile(round, i, files);
                writeFile(fileOf(root, which), uint64_t(which) + 1000003, old + 60);
                written.insert(fileOf(root, which));
            }
            PathDelta delta(root, nullptr, false);
            start = std::chrono::steady_clock::now();
            // The watcher's report, handed over by the delta, scanned into tasks.
            delta.fileChanged(written);
            std::set<std::string> paths;
            delta.getPaths(paths);
            scanner.scan(paths, app->Snapshot()->LocalMap(), tasks);
            app->DB()->commitMeta();
            rounds.push_back(seconds(start));
            changedTasks = tasks.size();
            tasks.clear();
        }
        std::sort(rounds.begin(), rounds.end());
        const double changed = rounds[rounds.size() / 2];
        // The changed files back as they were, for a next iteration.
        for (int round = 1; round <= kChangedRounds; ++round) {
            for (int i = 0; i < kChanged; ++i) {
                const int which = changedFile(round, i, files);
                writeFile(fileOf(root, which), uint64_t(which), old);
            }
        }

        state.SetIterationTime(first + repeat + changed);
        state.counters["first_files_per_s"] = files / first;
        state.counters["repeat_files_per_s"] = files / repeat;
        state.counters["first_ratio_to_baseline"] = baseFirst / first;
        state.counters["repeat_ratio_to_baseline"] = baseRepeat / repeat;
        state.counters["changed_scan_ms"] = changed * 1000;
        state.counters["first_tasks"] = double(firstTasks);
        state.counters["repeat_tasks"] = double(repeatTasks);
        state.counters["changed_tasks"] = double(changedTasks);
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mib"] = double(usage.ru_maxrss) / 1024.0;
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

void sizes(benchmark::internal::Benchmark *bench)
{
    const char *env = getenv("VL_BENCH_SCAN_SIZES");
    std::string list = env && *env ? env : "10000,100000";
    size_t start = 0;
    while (start < list.size()) {
        const size_t comma = list.find(',', start);
        const std::string item
            = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!item.empty())
            bench->Arg(atoll(item.c_str()));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

} // namespace

BENCHMARK(BM_ScanTree)->Apply(sizes)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();

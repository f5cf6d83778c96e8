// Transfers through the engine against the standalone file-sync fake (its own process, loopback,
// without its own checks of contents and segments, so its one thread does not set the pace),
// beside a baseline that moves the same bytes to and from the same fake: sha256sum for the
// hashing plus curl on the fake's plain store. In one run:
//  - one large file up (put_file) and down (get_file), in MB/s;
//  - many small files up and down, all calls issued at once, in files/s (the median of several
//    rounds that alternate with the baseline);
//  - how long host calls (a listing) take while the engine hashes a large file.
// The small files also show the processor time each side spends per file (ours: this process,
// the engine's threads; the baseline: its finished commands), which does not depend on which
// processor the engine's thread happens to run on: on a shared host some run markedly slower.
// Every figure is printed with its ratio to the baseline (above 1: the engine is faster).
//
// Bounded: sizes and counts from the environment (VL_BENCH_LARGE_MIB, default 512;
// VL_BENCH_SMALL_FILES, default 2000 of 4 KiB, in VL_BENCH_SMALL_ROUNDS rounds, default 5;
// VL_BENCH_HASH_MIB, default 1024), every wait ends
// after 300 s, files live in a temporary folder removed at the end, and the fake is killed at exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vl_cs.h"

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
const char *const kUser = "bench";
const char *const kApp = "disk";
pid_t g_fake = -1;
std::string g_dir;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor seconds (user and system) of this process (RUSAGE_SELF) or of its waited-for children.
double cpuSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void stopFake()
{
    if (g_fake > 0) {
        kill(g_fake, SIGKILL);
        waitpid(g_fake, nullptr, 0);
        g_fake = -1;
    }
}

[[noreturn]] void fail(const std::string &what)
{
    fprintf(stderr, "bench_engine_transfers: %s\n", what.c_str());
    stopFake();
    exit(1);
}

uint64_t envNumber(const char *name, uint64_t fallback)
{
    const char *text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

// Starts the fake on a free port and returns its address.
std::string startFake()
{
    int out[2];
    if (pipe(out) != 0)
        fail("pipe");
    g_fake = fork();
    if (g_fake == 0) {
        // Its stored segments live in huge pages: first touches of small pages would set the pace.
        setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=1", 1);
        // The toolkit's own event loop: the glib one wakes itself through a descriptor whenever a
        // socket's write watch comes or goes, two system calls more per request on its one thread.
        setenv("QT_NO_GLIB", "1", 1);
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        execl(VL_BENCH_FAKE, VL_BENCH_FAKE, "--port", "0", "--quiet-log", "--no-content-check",
            "--no-segment-check", "--user", "bench:bench-key", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string address;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n')
        address += c;
    close(out[0]);
    if (address.empty())
        fail("the fake printed no address");
    return address;
}

// Runs a shell command line (only our own paths and the fake's address go into it); its seconds.
double timeCommand(const std::string &command)
{
    const Clock::time_point start = Clock::now();
    if (system(command.c_str()) != 0)
        fail("failed: " + command);
    return secondsSince(start);
}

void writeFile(const std::string &path, uint64_t size, uint64_t seed)
{
    std::vector<unsigned char> block(
        size_t(std::min<uint64_t>(uint64_t(1) << 20, (size + 7) & ~uint64_t(7))));
    uint64_t x = 0x9E3779B97F4A7C15ULL ^ (seed * 0x100000001B3ULL);
    FILE *file = fopen(path.c_str(), "wb");
    if (!file)
        fail("cannot write " + path);
    for (uint64_t written = 0; written < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            memcpy(&block[i], &x, 8);
        }
        const size_t n = size_t(std::min<uint64_t>(block.size(), size - written));
        if (fwrite(block.data(), 1, n, file) != n)
            fail("cannot write " + path);
        written += n;
    }
    fclose(file);
}

// The host's calls of one phase: how many ended, and how many with a code other than 0.
std::atomic<int> g_ended { 0 };
std::atomic<int> g_failed { 0 };

void onReturn(const char *, const char *, const char *path, int code, void *, unsigned char *, unsigned long)
{
    if (code != 0) {
        fprintf(stderr, "%s ended with %d\n", path, code);
        ++g_failed;
    }
    ++g_ended;
}

void waitForCalls(int calls)
{
    const Clock::time_point start = Clock::now();
    while (g_ended < calls) {
        if (secondsSince(start) > 300)
            fail("calls did not end within 300 s");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (g_failed)
        fail("some calls failed");
}

// Issues one call per path (call(i) returns the immediate code) and waits until all have ended.
template <typename Call> double timeCalls(int count, Call call)
{
    g_ended = 0;
    g_failed = 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        if (call(i) != 0)
            fail("a call was refused");
    waitForCalls(count);
    return secondsSince(start);
}

void row(const char *what, double ours, double baseline, const char *unit)
{
    printf("%-34s %10.1f %-7s baseline %10.1f %-7s ratio %.2f\n", what, ours, unit, baseline, unit,
        ours / baseline);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Milliseconds a listing takes, sampled count times 10 ms apart.
std::vector<double> listingLatencies(int count)
{
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
        _vl_cs_file_entry *entries = nullptr;
        int n = 0;
        const Clock::time_point start = Clock::now();
        if (vl_cs_app_ls(kUser, kApp, false, &entries, &n) != 0)
            fail("listing failed");
        ms.push_back(secondsSince(start) * 1000);
        if (entries)
            vl_cs_release_buffer(kUser, kApp, entries);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ms;
}

} // namespace

int main()
{
    const uint64_t largeMib = envNumber("VL_BENCH_LARGE_MIB", 512);
    const int smallFiles = int(envNumber("VL_BENCH_SMALL_FILES", 2000));
    const uint64_t smallSize = 4096;
    const uint64_t hashMib = envNumber("VL_BENCH_HASH_MIB", 1024);
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-bench-transfers-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        fail("mkdtemp");
    g_dir = pattern;
    mkdir((g_dir + "/small").c_str(), 0700);
    mkdir((g_dir + "/down").c_str(), 0700);
    mkdir((g_dir + "/curl").c_str(), 0700);

    const std::string address = startFake();
    const std::string plain = address + "/plain/";
    if (vl_cs_start(address.c_str()) != 0)
        fail("vl_cs_start");
    const std::string work = g_dir + "/work", root = g_dir + "/root";
    if (vl_cs_user_login(kUser, "{\"app\":\"bench\",\"device\":\"bench\",\"key\":\"bench-key\"}", kUser,
            kUser, 5, work.c_str(), nullptr, nullptr)
        != 0)
        fail("login");
    SAppAtrribute attribute = { root.c_str(), true, false, VL_CS_NOTIFY_PATCH, nullptr, nullptr, nullptr,
        nullptr, nullptr, nullptr };
    if (vl_cs_app_init(kUser, kApp, &attribute) != 0)
        fail("app init");

    printf("large file %llu MiB, %d small files of %llu bytes, hashing %llu MiB while listing\n",
        (unsigned long long)largeMib, smallFiles, (unsigned long long)smallSize, (unsigned long long)hashMib);

    // One large file.
    const std::string large = g_dir + "/large.bin";
    writeFile(large, largeMib << 20, 1);
    const double mib = double(largeMib) * 1.048576; // MB
    const double upOurs = timeCalls(1, [&](int) {
        return vl_cs_app_put_file_nonblock(
            kUser, kApp, "large.bin", 1, large.c_str(), onReturn, nullptr, nullptr, nullptr, true);
    });
    const std::string largeDown = g_dir + "/down/large.bin";
    const double downOurs = timeCalls(1, [&](int) {
        return vl_cs_app_get_file_nonblock(
            kUser, kApp, "large.bin", largeDown.c_str(), onReturn, nullptr, nullptr, nullptr, true);
    });
    if (system(("cmp -s " + large + " " + largeDown).c_str()) != 0)
        fail("the downloaded large file differs");
    const double upBase = timeCommand("sha256sum " + large + " >/dev/null && curl -sS -f -T " + large + " "
        + plain + "large.bin >/dev/null");
    const std::string curlOut = g_dir + "/curl/large.bin";
    const double downBase = timeCommand(
        "curl -sS -f -o " + curlOut + " " + plain + "large.bin && sha256sum " + curlOut + " >/dev/null");
    unlink(curlOut.c_str());
    unlink(largeDown.c_str());
    row("large file up", mib / upOurs, mib / upBase, "MB/s");
    row("large file down", mib / downOurs, mib / downBase, "MB/s");

    // Many small files, in several rounds that alternate with the baseline (the loopback's pace
    // drifts between runs): each round has files of its own content, so nothing is sent again
    // because an earlier round sent it. The medians of the rounds are compared.
    const int rounds = int(envNumber("VL_BENCH_SMALL_ROUNDS", 5));
    std::vector<double> smallUpOurs, smallDownOurs, smallUpBase, smallDownBase;
    // Microseconds of processor time per file, in the same order.
    std::vector<double> cpuUpOurs, cpuDownOurs, cpuUpBase, cpuDownBase;
    const auto perFile
        = [&](double before, int who) { return (cpuSeconds(who) - before) * 1e6 / smallFiles; };
    for (int round = 0; round < rounds; ++round) {
        const std::string tag = "r" + std::to_string(round) + "f";
        std::vector<std::string> names, sources, targets;
        std::string upConfig, downConfig, sourceList, targetList;
        for (int i = 0; i < smallFiles; ++i) {
            names.push_back("small/" + tag + std::to_string(i) + ".bin");
            sources.push_back(g_dir + "/" + names.back());
            targets.push_back(g_dir + "/down/" + tag + std::to_string(i) + ".bin");
            writeFile(sources.back(), smallSize, uint64_t(round) * 1000003 + uint64_t(i) + 100);
            upConfig += "upload-file = \"" + sources.back() + "\"\nurl = \"" + plain + tag + std::to_string(i)
                + "\"\n";
            downConfig += "url = \"" + plain + tag + std::to_string(i) + "\"\noutput = \"" + g_dir + "/curl/"
                + tag + std::to_string(i) + "\"\n";
            sourceList += sources.back() + "\n";
            targetList += g_dir + "/curl/" + tag + std::to_string(i) + "\n";
        }
        std::ofstream(g_dir + "/up.curl") << upConfig;
        std::ofstream(g_dir + "/down.curl") << downConfig;
        std::ofstream(g_dir + "/sources.txt") << sourceList;
        std::ofstream(g_dir + "/targets.txt") << targetList;
        double before = cpuSeconds(RUSAGE_SELF);
        smallUpOurs.push_back(smallFiles / timeCalls(smallFiles, [&](int i) {
            return vl_cs_app_put_file_nonblock(kUser, kApp, names[i].c_str(), 1, sources[i].c_str(), onReturn,
                nullptr, nullptr, nullptr, true);
        }));
        cpuUpOurs.push_back(perFile(before, RUSAGE_SELF));
        before = cpuSeconds(RUSAGE_CHILDREN);
        smallUpBase.push_back(smallFiles
            / timeCommand("xargs -d '\\n' sha256sum <" + g_dir + "/sources.txt >/dev/null && curl -sS -f -K "
                + g_dir + "/up.curl >/dev/null"));
        cpuUpBase.push_back(perFile(before, RUSAGE_CHILDREN));
        before = cpuSeconds(RUSAGE_SELF);
        smallDownOurs.push_back(smallFiles / timeCalls(smallFiles, [&](int i) {
            return vl_cs_app_get_file_nonblock(
                kUser, kApp, names[i].c_str(), targets[i].c_str(), onReturn, nullptr, nullptr, nullptr, true);
        }));
        cpuDownOurs.push_back(perFile(before, RUSAGE_SELF));
        before = cpuSeconds(RUSAGE_CHILDREN);
        smallDownBase.push_back(smallFiles
            / timeCommand("curl -sS -f -K " + g_dir + "/down.curl && xargs -d '\\n' sha256sum <" + g_dir
                + "/targets.txt >/dev/null"));
        cpuDownBase.push_back(perFile(before, RUSAGE_CHILDREN));
    }
    printf("small files, %d rounds (ours / baseline, files/s):", rounds);
    for (size_t round = 0; round < size_t(rounds); ++round)
        printf(" up %.0f/%.0f down %.0f/%.0f;", smallUpOurs[round], smallUpBase[round], smallDownOurs[round],
            smallDownBase[round]);
    printf("\n");
    row("small files up (median)", median(smallUpOurs), median(smallUpBase), "files/s");
    row("small files down (median)", median(smallDownOurs), median(smallDownBase), "files/s");
    printf("processor time per small file, us (ours / baseline):");
    for (size_t round = 0; round < size_t(rounds); ++round)
        printf(" up %.0f/%.0f down %.0f/%.0f;", cpuUpOurs[round], cpuUpBase[round], cpuDownOurs[round],
            cpuDownBase[round]);
    printf("\n%-34s up %.0f/%.0f us (ratio %.2f), down %.0f/%.0f us (ratio %.2f); above 1: the engine spends "
           "less\n",
        "processor time per file (median)", median(cpuUpOurs), median(cpuUpBase),
        median(cpuUpBase) / median(cpuUpOurs), median(cpuDownOurs), median(cpuDownBase),
        median(cpuDownBase) / median(cpuDownOurs));

    // Host calls while a large file is hashed.
    const std::vector<double> idle = listingLatencies(50);
    const std::string hashed = g_dir + "/hashed.bin";
    writeFile(hashed, hashMib << 20, 2);
    g_ended = 0;
    g_failed = 0;
    if (vl_cs_app_put_file_nonblock(
            kUser, kApp, "hashed.bin", 1, hashed.c_str(), onReturn, nullptr, nullptr, nullptr, true)
        != 0)
        fail("put of the hashed file refused");
    const std::vector<double> busy = listingLatencies(50);
    // Cancelled (or done): it ends either way.
    vl_cs_app_cancel_task(kUser, kApp, "hashed.bin", 1);
    for (const Clock::time_point start = Clock::now(); g_ended < 1 && secondsSince(start) < 300;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    printf("%-34s median %.3f ms, max %.3f ms (idle: median %.3f ms, max %.3f ms)\n", "listing while hashing",
        median(busy), *std::max_element(busy.begin(), busy.end()), median(idle),
        *std::max_element(idle.begin(), idle.end()));

    vl_cs_stop();
    stopFake();
    system(("rm -rf " + g_dir).c_str());
    return 0;
}

// Content hashing of one large file: the engine's generateHash (whole-content digest, 4 MiB segment
// digests and the sampled signature, in one read pass) against `openssl dgst -sha256` on the same
// file, which computes one digest only with the same CPU instructions as our libcrypto. Prints the
// throughput ratio at the end.
//
// VL_BENCH_HASH_MIB sets the file size (default 1024 MiB); the file is made in TMPDIR (or /tmp)
// and removed afterwards. Both sides read it from the page cache after the first pass.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "FileSystem/file.h"

namespace {

std::string g_path;
uint64_t g_size = 0;

void makeFile()
{
    const char *mib = getenv("VL_BENCH_HASH_MIB");
    g_size = uint64_t(mib ? atoll(mib) : 1024) << 20;
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vl-bench-hash-XXXXXX";
    const int fd = mkstemp(&pattern[0]);
    if (fd < 0) {
        perror("mkstemp");
        exit(1);
    }
    g_path = pattern;
    std::vector<unsigned char> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ULL;
    for (uint64_t written = 0; written < g_size; written += block.size()) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            for (int b = 0; b < 8; ++b)
                block[i + b] = static_cast<unsigned char>(x >> (8 * b));
        }
        if (write(fd, block.data(), block.size()) != ssize_t(block.size())) {
            perror("write");
            exit(1);
        }
    }
    close(fd);
}

void BM_EngineGenerateHash(benchmark::State &state)
{
    for (auto _ : state) {
        RegFileMeta meta;
        meta.prepare(g_size);
        if (generateHash(g_path, meta) != 0)
            state.SkipWithError("generateHash failed");
        benchmark::DoNotOptimize(meta.fh);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_size));
}

void BM_OpensslDgst(benchmark::State &state)
{
    const std::string command = "openssl dgst -sha256 '" + g_path + "'";
    for (auto _ : state) {
        FILE *pipe = popen(command.c_str(), "r");
        char line[256] = {};
        if (!pipe || !fgets(line, sizeof line, pipe))
            state.SkipWithError("openssl dgst failed");
        if (pipe)
            pclose(pipe);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_size));
}

BENCHMARK(BM_EngineGenerateHash)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpensslDgst)->UseRealTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's throughput for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour codes only on a terminal, so that a saved log reads plainly.
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular)
    { }

    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end())
                throughput[run.run_name.function_name] = it->second.value;
        }
    }
    std::map<std::string, double> throughput;
};

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    makeFile();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    unlink(g_path.c_str());
    const double ours = reporter.throughput["BM_EngineGenerateHash"];
    const double theirs = reporter.throughput["BM_OpensslDgst"];
    if (ours > 0 && theirs > 0)
        printf("file %llu MiB: generateHash %.0f MB/s, openssl dgst -sha256 %.0f MB/s, ratio %.2f\n",
            static_cast<unsigned long long>(g_size >> 20), ours / 1e6, theirs / 1e6, ours / theirs);
    benchmark::Shutdown();
    return 0;
}

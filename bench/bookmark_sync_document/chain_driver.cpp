// The like-for-like export chain of bench_bookmark_sync_document, timed in a process of its own:
//   bench_bookmark_sync_document_chain <database file> <runs> <output file>
// Keeps the memory it frees (keepFreedMemory(), as the benchmark does), opens the file read-only,
// runs the chain once untimed (its reads warm this connection's cache, as
// the benchmark's own first export warms its), then the given number of runs, each timed by the
// wall clock and by the processor. Prints "<wall seconds> <processor seconds>" of all runs
// together and writes the last run's packed bytes to the output file; exits 1 on any failure.
#include "LibxmlChain.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4)
        return 1;
    keepFreedMemory();
    const long runs = std::strtol(argv[2], nullptr, 10);
    sqlite3 *db = nullptr;
    if (runs <= 0 || sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        return 1;
    xmlInitParser();
    LibxmlChain::Result result = LibxmlChain::run(db);
    double wall = 0;
    double processor = 0;
    for (long i = 0; i < runs && !result.packed.empty(); ++i) {
        const auto start = std::chrono::steady_clock::now();
        const double processorStart = processorSeconds();
        result = LibxmlChain::run(db);
        processor += processorSeconds() - processorStart;
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    sqlite3_close(db);
    xmlCleanupParser();
    if (result.packed.empty())
        return 1;
    FILE *out = std::fopen(argv[3], "wb");
    if (!out)
        return 1;
    const bool written
        = std::fwrite(result.packed.data(), 1, result.packed.size(), out) == result.packed.size();
    if (std::fclose(out) != 0 || !written)
        return 1;
    std::printf("%.9f %.9f\n", wall, processor);
    return 0;
}

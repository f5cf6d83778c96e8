// The bookmark sync document against libxml2 on the same document, in the same run.
//
// Export: the table written as the packed document with its digest (what an upload sends),
// against two anchors: xmlDocDumpMemory of the same document already built as a tree (the
// counters "ratio", "processor_ratio"), and the same work done with libxml2 from the start, the
// like-for-like chain (rows read from the same table, built into a libxml2 tree in listing order,
// dumped, deflated with the same zlib settings into one buffer and digested with OpenSSL's MD5;
// the counters "chain_ratio", "chain_processor_ratio"; timed in a process of its own,
// bench_bookmark_sync_document_chain, on the same file, after a check that it makes the same
// bytes). Import: a packed document unpacked,
// checked and read into the emptied table in one transaction (what a download does), against
// xmlReadMemory of the same document. Each iteration times every side; a ratio is ours over the
// anchor's time, by the wall clock or by processor time.
// Targets: export within 5x of the dump and 1.0x of the chain, import within 10x; 1,000 and
// 10,000 bookmarks show the growth.
#include "bookmark_sync_document/LibxmlChain.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/VLCoreClasses.h"
#include "platform/VLProgramEnd.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Processor time of the process: the import waits for the disk at its commit, which the wall
// clock counts and the processor does not.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The time one side of the comparison spent over all iterations, by the wall clock and by the
// processor.
struct Spent {
    double wall = 0;
    double processor = 0;

    // Runs work once and adds its times; answers its wall-clock seconds.
    template <typename Work> double time(Work &&work)
    {
        const Clock::time_point start = Clock::now();
        const double processorStart = processorSeconds();
        work();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        wall += seconds;
        processor += processorSeconds() - processorStart;
        return seconds;
    }
};

// The chain's times over a number of runs, measured in a process of its own, so that nothing the
// benchmark did before shapes the heap it runs in (both processes keep the memory they free, see
// keepFreedMemory()). Its bytes are checked against the chain run here.
struct ChainApart {
    Spent spent;
    std::string packed;
};

std::optional<ChainApart> runChainApart(const QString &database, qint64 iterations, const QString &output)
{
    QProcess driver;
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(VL_BENCH_CHAIN_DRIVER), { database, QString::number(iterations), output });
    if (!driver.waitForFinished(600000) || driver.exitStatus() != QProcess::NormalExit
        || driver.exitCode() != 0)
        return std::nullopt;
    const QList<QByteArray> times = driver.readAllStandardOutput().trimmed().split(' ');
    QFile packed(output);
    if (times.size() != 2 || !packed.open(QIODevice::ReadOnly))
        return std::nullopt;
    ChainApart apart;
    apart.spent.wall = times[0].toDouble();
    apart.spent.processor = times[1].toDouble();
    const QByteArray bytes = packed.readAll();
    apart.packed.assign(bytes.constData(), std::size_t(bytes.size()));
    return apart;
}

// Our time over libxml2's, per clock, and both times per iteration.
void reportRatios(benchmark::State &state, const Spent &ours, const Spent &baseline, qsizetype documentBytes)
{
    state.counters["ours_ms"] = 1000 * ours.wall / double(state.iterations());
    state.counters["libxml2_ms"] = 1000 * baseline.wall / double(state.iterations());
    state.counters["ratio"] = ours.wall / baseline.wall;
    state.counters["processor_ratio"] = ours.processor / baseline.processor;
    state.counters["document_bytes"] = double(documentBytes);
}

// A user whose table holds count bookmarks: one folder in ten, each folder below one of the
// folders made before it up to four levels deep, links in the newest folder.
struct Library {
    QTemporaryDir home;
    std::shared_ptr<VLDatabaseQueue> queue;

    explicit Library(int count)
    {
        qputenv("VL_HOME", QFile::encodeName(home.path()));
        queue = VLDatabaseUtils::userDatabaseQueueWithUserID(1000 + count);
        queue->inTransaction([count](VLDatabase *db, bool *) {
            QList<qint64> folders { 0 };
            QList<int> depths { 0 };
            for (int i = 0; i < count; ++i) {
                const int pick = int(folders.size()) > 1 ? (i * 7) % int(folders.size()) : 0;
                const bool folder = i % 10 == 0 && depths[pick] < 4;
                const qint64 parent = folder ? folders[pick] : folders.last();
                db->executeUpdate(
                    QStringLiteral("INSERT INTO bookmarks (parent, type, title, url, visits, position) "
                                   "VALUES (?, ?, ?, ?, ?, ?)"),
                    { parent, folder ? 1 : 0, QStringLiteral("Title %1 & <more>").arg(i),
                        folder ? QVariant()
                               : QVariant(QStringLiteral("https://site%1.test/path?q=%2").arg(i % 97).arg(i)),
                        i % 13, i % 5 == 0 ? QVariant() : QVariant(i) });
                if (folder) {
                    folders << db->lastInsertRowId();
                    depths << depths[pick] + 1;
                }
            }
        });
    }
};

// The upload of the library's table, from which each comparison takes its document; nothing, and
// the benchmark skipped, when the export fails.
std::optional<SynUtils::Upload> firstUpload(benchmark::State &state, const Library &library)
{
    auto upload = SynUtils::prepareUpload(library.queue);
    if (!upload)
        state.SkipWithError("export failed");
    return upload;
}

void exportDocument(benchmark::State &state)
{
    Library library(int(state.range(0)));
    const auto first = firstUpload(state, library);
    if (!first)
        return;
    const QByteArray document = *SynUtils::decompress(first->packed);
    xmlDocPtr doc
        = xmlReadMemory(document.constData(), int(document.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    Spent ours, baseline;
    for (auto _ : state) {
        state.SetIterationTime(ours.time([&] {
            auto upload = SynUtils::prepareUpload(library.queue);
            benchmark::DoNotOptimize(upload);
        }));
        baseline.time([&] {
            xmlChar *text = nullptr;
            int length = 0;
            xmlDocDumpMemory(doc, &text, &length);
            benchmark::DoNotOptimize(text);
            xmlFree(text);
        });
    }
    xmlFreeDoc(doc);
    LibxmlChain::Result chained;
    library.queue->inDatabase([&](VLDatabase *db) { chained = LibxmlChain::run(db->sqliteHandle()); });
    const std::optional<ChainApart> apart
        = runChainApart(library.queue->path(), state.iterations(), library.home.filePath("chain.packed"));
    if (chained.packed.empty() || !apart) {
        state.SkipWithError("the libxml2 chain failed");
        return;
    }
    if (apart->packed != chained.packed) {
        state.SkipWithError("the chain in its own process made other bytes");
        return;
    }
    const Spent &chain = apart->spent;
    reportRatios(state, ours, baseline, document.size());
    state.counters["chain_ms"] = 1000 * chain.wall / double(state.iterations());
    state.counters["chain_ratio"] = ours.wall / chain.wall;
    state.counters["chain_processor_ratio"] = ours.processor / chain.processor;
    state.counters["chain_document_bytes"] = double(chained.length);
    state.counters["packed_bytes"] = double(first->packedLength);
    state.counters["chain_packed_bytes"] = double(chained.packed.size());
}

void importDocument(benchmark::State &state)
{
    Library library(int(state.range(0)));
    const auto upload = firstUpload(state, library);
    if (!upload)
        return;
    const QByteArray document = *SynUtils::decompress(upload->packed);
    Spent ours, baseline;
    for (auto _ : state) {
        bool applied = false;
        const double spent = ours.time(
            [&] { applied = SynUtils::applyDownload(library.queue, upload->packed, upload->md5); });
        if (!applied) {
            state.SkipWithError("import failed");
            return;
        }
        state.SetIterationTime(spent);

        baseline.time([&] {
            xmlDocPtr doc = xmlReadMemory(
                document.constData(), int(document.size()), nullptr, "UTF-8", XML_PARSE_NONET);
            benchmark::DoNotOptimize(doc);
            xmlFreeDoc(doc);
        });
    }
    reportRatios(state, ours, baseline, document.size());
}

BENCHMARK(exportDocument)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(importDocument)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    keepFreedMemory();
    QCoreApplication app(argc, argv);
    VLCoreClasses::registerClasses();
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return VLProgramEnd::end(EXIT_SUCCESS);
}

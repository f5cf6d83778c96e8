// The bookmark sync document against libxml2 on the same document, in the same run.
//
// Export: the table written as the packed document with its digest (what an upload sends),
// against xmlDocDumpMemory of the same document. Import: a packed document unpacked, checked and
// read into the emptied table in one transaction (what a download does), against xmlReadMemory
// of the same document. Each iteration times both; the counter "ratio" is ours over libxml2's by
// the wall clock, "processor_ratio" by processor time.
// Targets: export within 5x, import within 10x; 1,000 and 10,000 bookmarks show the growth.
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Utils/SynUtils.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Processor time of the process: the import waits for the disk at its commit, which the wall
// clock counts and the processor does not.
double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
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

void exportDocument(benchmark::State &state)
{
    Library library(int(state.range(0)));
    const auto first = SynUtils::prepareUpload(library.queue);
    if (!first) {
        state.SkipWithError("export failed");
        return;
    }
    const QByteArray document = *SynUtils::decompress(first->packed);
    xmlDocPtr doc
        = xmlReadMemory(document.constData(), int(document.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    double ours = 0, baseline = 0, oursProcessor = 0, baselineProcessor = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double processor = processorSeconds();
        auto upload = SynUtils::prepareUpload(library.queue);
        benchmark::DoNotOptimize(upload);
        const double spent = secondsSince(start);
        ours += spent;
        oursProcessor += processorSeconds() - processor;
        state.SetIterationTime(spent);

        start = Clock::now();
        processor = processorSeconds();
        xmlChar *text = nullptr;
        int length = 0;
        xmlDocDumpMemory(doc, &text, &length);
        benchmark::DoNotOptimize(text);
        xmlFree(text);
        baseline += secondsSince(start);
        baselineProcessor += processorSeconds() - processor;
    }
    xmlFreeDoc(doc);
    state.counters["ratio"] = ours / baseline;
    state.counters["processor_ratio"] = oursProcessor / baselineProcessor;
    state.counters["libxml2_ms"] = 1000 * baseline / double(state.iterations());
    state.counters["document_bytes"] = double(document.size());
}

void importDocument(benchmark::State &state)
{
    Library library(int(state.range(0)));
    const auto upload = SynUtils::prepareUpload(library.queue);
    if (!upload) {
        state.SkipWithError("export failed");
        return;
    }
    const QByteArray document = *SynUtils::decompress(upload->packed);
    double ours = 0, baseline = 0, oursProcessor = 0, baselineProcessor = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        double processor = processorSeconds();
        if (!SynUtils::applyDownload(library.queue, upload->packed, upload->md5)) {
            state.SkipWithError("import failed");
            return;
        }
        const double spent = secondsSince(start);
        ours += spent;
        oursProcessor += processorSeconds() - processor;
        state.SetIterationTime(spent);

        start = Clock::now();
        processor = processorSeconds();
        xmlDocPtr doc
            = xmlReadMemory(document.constData(), int(document.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
        baseline += secondsSince(start);
        baselineProcessor += processorSeconds() - processor;
    }
    state.counters["ratio"] = ours / baseline;
    state.counters["processor_ratio"] = oursProcessor / baselineProcessor;
    state.counters["libxml2_ms"] = 1000 * baseline / double(state.iterations());
    state.counters["document_bytes"] = double(document.size());
}

BENCHMARK(exportDocument)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(importDocument)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return EXIT_SUCCESS;
}

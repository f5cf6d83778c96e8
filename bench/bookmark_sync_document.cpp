// The bookmark sync document against libxml2 on the same document, in the same run.
//
// Export: the table written as the packed document with its digest (what an upload sends),
// against two anchors: xmlDocDumpMemory of the same document already built as a tree (the
// counters "ratio", "processor_ratio"), and the same work done with libxml2 from the start, the
// like-for-like chain (rows read from the same table, built into a libxml2 tree in listing order,
// dumped, deflated with the same zlib settings into one buffer and digested with OpenSSL's MD5;
// the counters "chain_ratio", "chain_processor_ratio"). Import: a packed document unpacked,
// checked and read into the emptied table in one transaction (what a download does), against
// xmlReadMemory of the same document. Each iteration times every side; a ratio is ours over the
// anchor's time, by the wall clock or by processor time.
// Targets: export within 5x of the dump and 1.0x of the chain, import within 10x; 1,000 and
// 10,000 bookmarks show the growth.
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Sync/Utils/SynUtils.h"
#include "core/VLCoreClasses.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QFile>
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

// The like-for-like chain with libxml2: what SynUtils::prepareUpload does, done the usual way.
// The rows are read with one statement in listing order (no position first, then position, then
// id), built into a tree of libxml2 nodes below "favorites" (names from the document's dictionary,
// the texts escaped by the dump), each row with the reserved defaults of its kind (the benchmark's
// rows keep no reserved values), dumped as UTF-8, deflated in one call into a buffer of deflateBound's size
// with the settings of ours (default level, 32 KiB window, memory level 9), and the dump digested with MD5.
class LibxmlChain {
public:
    struct Result {
        std::string packed;
        std::string md5;
        int length = 0;
    };

    static Result run(VLDatabase *db)
    {
        std::vector<ChainRow> rows;
        if (!readRows(db->sqliteHandle(), rows))
            return {};
        xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
        // Element and attribute names interned once, as the parser does, instead of copied per node.
        doc->dict = xmlDictCreate();
        xmlNodePtr root = xmlNewDocNode(doc, nullptr, BAD_CAST "v2fav", nullptr);
        xmlDocSetRootElement(doc, root);
        xmlNewProp(root, BAD_CAST "v", BAD_CAST "123");
        xmlNewProp(root, BAD_CAST "b", BAD_CAST "1");
        xmlNewProp(root, BAD_CAST "fr", BAD_CAST "");
        xmlNodePtr favorites = xmlNewChild(root, nullptr, BAD_CAST "favorites", nullptr);
        buildChildren(rows, 0, favorites);

        xmlChar *text = nullptr;
        int length = 0;
        xmlDocDumpMemoryEnc(doc, &text, &length, "UTF-8");
        xmlFreeDoc(doc);
        Result result;
        result.length = length;
        result.packed = deflated(text, length);
        result.md5 = md5Hex(text, length);
        xmlFree(text);
        return result;
    }

private:
    struct ChainRow {
        qint64 id = 0;
        qint64 parent = 0;
        bool isFolder = false;
        std::string title;
        std::string url;
        std::string visits;
    };

    static bool readRows(sqlite3 *db, std::vector<ChainRow> &rows)
    {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db,
                "SELECT _id, parent, type, title, url, visits FROM bookmarks "
                "ORDER BY parent, position IS NOT NULL, position, _id",
                -1, &statement, nullptr)
            != SQLITE_OK)
            return false;
        const auto text = [statement](int column) {
            const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return value ? std::string(value, std::size_t(sqlite3_column_bytes(statement, column)))
                         : std::string();
        };
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            rows.push_back({ sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                sqlite3_column_int(statement, 2) == 1, text(3), text(4),
                std::to_string(sqlite3_column_int64(statement, 5)) });
        }
        sqlite3_finalize(statement);
        return rc == SQLITE_DONE;
    }

    // The rows are grouped by parent in listing order: each folder's children are one run.
    static void buildChildren(const std::vector<ChainRow> &rows, qint64 parent, xmlNodePtr node)
    {
        const auto [first, last] = std::equal_range(rows.begin(), rows.end(), parent, Compare {});
        for (auto it = first; it != last; ++it) {
            if (it->id == 0)
                continue;
            xmlNodePtr child = xmlNewChild(node, nullptr, BAD_CAST(it->isFolder ? "f" : "e"), nullptr);
            xmlNewProp(child, BAD_CAST "t", BAD_CAST it->title.c_str());
            if (it->isFolder) {
                for (const char *name : { "i", "sc", "ct" })
                    xmlNewProp(child, BAD_CAST name, BAD_CAST "0");
                buildChildren(rows, it->id, child);
                continue;
            }
            xmlNewProp(child, BAD_CAST "u", BAD_CAST it->url.c_str());
            xmlNewProp(child, BAD_CAST "v", BAD_CAST it->visits.c_str());
            for (const char *name : { "i", "sc", "m", "ct", "at", "ut" })
                xmlNewProp(child, BAD_CAST name, BAD_CAST "0");
            xmlNewProp(child, BAD_CAST "b", BAD_CAST "");
        }
    }
    struct Compare {
        bool operator()(const ChainRow &row, qint64 parent) const { return row.parent < parent; }
        bool operator()(qint64 parent, const ChainRow &row) const { return parent < row.parent; }
    };

    static std::string deflated(const xmlChar *text, int length)
    {
        z_stream stream {};
        if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            return {};
        std::string packed(deflateBound(&stream, uLong(length)), '\0');
        stream.next_in = const_cast<Bytef *>(text);
        stream.avail_in = uInt(length);
        stream.next_out = reinterpret_cast<Bytef *>(packed.data());
        stream.avail_out = uInt(packed.size());
        const bool ended = deflate(&stream, Z_FINISH) == Z_STREAM_END;
        packed.resize(ended ? stream.total_out : 0);
        deflateEnd(&stream);
        return packed;
    }

    static std::string md5Hex(const xmlChar *text, int length)
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int size = 0;
        EVP_Digest(text, std::size_t(length), digest, &size, EVP_md5(), nullptr);
        static const char hex[] = "0123456789abcdef";
        std::string out;
        for (unsigned int i = 0; i < size; ++i) {
            out += hex[digest[i] >> 4];
            out += hex[digest[i] & 15];
        }
        return out;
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
    Spent ours, baseline, chain;
    LibxmlChain::Result chained;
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
        chain.time([&] {
            library.queue->inDatabase([&](VLDatabase *db) { chained = LibxmlChain::run(db); });
            benchmark::DoNotOptimize(chained);
        });
    }
    xmlFreeDoc(doc);
    if (chained.packed.empty()) {
        state.SkipWithError("the libxml2 chain failed");
        return;
    }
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
    QCoreApplication app(argc, argv);
    VLCoreClasses::registerClasses();
    xmlInitParser();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xmlCleanupParser();
    return EXIT_SUCCESS;
}

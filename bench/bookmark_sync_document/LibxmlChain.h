#pragma once

// The like-for-like export chain of bench_bookmark_sync_document, shared by the benchmark (which
// checks the bytes) and the driver that times it in a process of its own.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>
#include <zlib.h>

#include <QtGlobal>

#include <malloc.h>

#include <algorithm>
#include <string>
#include <vector>

// Both processes of the comparison keep the memory they free for their next run, as the heap of a
// long-running browser does: by default the C allocator hands a freed block of more than 128 KiB
// (zlib's state, the dump's buffer) back to the system and the next run takes it again page by
// page, which made the chain's runs four times slower than the same work on a warm heap.
inline void keepFreedMemory()
{
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
}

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

    static Result run(sqlite3 *db)
    {
        std::vector<ChainRow> rows;
        if (!readRows(db, rows))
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

// The engine's half of the file-sync service's wire format: request addresses, request bodies and
// the readers of the answers. Pure functions without state, callable from any thread.
//
// Everything the service sends is outside input: a path it names is used only after
// IsUsablePath accepted it, and an entry that fails any check is left out by its reader while the
// rest of the answer is read.
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "FileSystem/file.h"

class CHttpClient;

class CSyncProtocol {
public:
    // Largest content size the service may name (2^53, what every JSON reader holds exactly);
    // a larger one is refused where it is read, so no count or buffer is sized from it.
    static constexpr uint64_t kMaxContentSize = uint64_t(1) << 53;
    // The answer of the revision log when the log no longer reaches back to the asked revision.
    static constexpr int kRetSnapshotNeeded = 7;

    // One revision-log entry (also a snapshot item, and the answer of a revision commit).
    struct SLogEntry {
        uint32_t rn = 0;
        std::string path;
        uint32_t op = 0; // 17 added, 18 deleted, 19 modified (a snapshot item is always 17)
        unsigned char fh[kHashSize] = {};
        uint32_t flags = 0; // FileBasicMeta::Directory or RegularFile
        uint64_t mtime = 0;
        uint64_t rev_time = 0;
        uint64_t size = 0;
    };

    // Entry metadata ("in/meta").
    struct SEntryMeta {
        uint64_t mtime = 0;
        uint64_t size = 0;
        unsigned char fh[kHashSize] = {};
        bool is_dir = false;
        uint32_t rn = 0;
        uint64_t rev_time = 0;
    };

    // A JSON object as the service reads bodies: compact, members in byte order, one line end.
    static std::string WriteBody(const Json::Value &object);
    // Deepest nesting of arrays and objects a JSON text may have.
    static constexpr int kMaxJsonDepth = 16;
    // Parses a JSON document; false for anything else, also for one nested deeper than
    // kMaxJsonDepth. Never throws.
    static bool Parse(const std::string &text, Json::Value &out);

    // Base, "/", word, "/", the path's components each percent-encoded, "?app=" and the app.
    static std::string PathURL(
        const CHttpClient &client, const char *word, const std::string &innerPath, const std::string &app);
    static std::string SnapshotURL(const std::string &app);
    static std::string RevLogURL(uint32_t rn, const std::string &app);

    // A path the service sent is usable when it is not empty, does not start with "/", has no
    // ".", ".." or empty component, and meets the rule of every inner path (inner_path_allowed):
    // the host must be able to name it back.
    static bool IsUsablePath(const std::string &path);
    // The decoded path of a Base64 text when it is usable.
    static bool DecodePath(const std::string &base64, std::string &path);

    // Reads one entry: its members are JSON strings; "op" is read only from log entries. False
    // when any member is missing, empty or unreadable, the op is unknown, or the path unusable.
    static bool ReadLogEntry(const Json::Value &entry, bool snapshotItem, SLogEntry &out);
    // Only the revision number of an entry, so that a reader moves past every revision a page
    // shows, an entry it cannot use included: decimal text, or a JSON number (as the directory
    // deletion answers it), up to 2^32 - 1.
    static bool ReadRevision(const Json::Value &entry, uint32_t &rn);

    // "in/meta": the answer for requestedPath; false when a member is missing or of the wrong
    // type, "fh" is not 32 bytes, or the path differs from the request in any byte.
    static bool ReadEntryMeta(const std::string &text, const std::string &requestedPath, SEntryMeta &out);
    // "meta" (GET): one digest and signature per segment of a content of expectedSize.
    static bool ReadContentMeta(const std::string &text, uint64_t expectedSize,
        std::vector<unsigned char> &segmentHashes, std::vector<std::string> &signatures);
    // "meta" (POST) body: the digest of the segment digests, all segment digests, the size.
    static std::string AnnounceBody(
        const unsigned char *hhash, const std::vector<unsigned char> &hashes, uint64_t size);
    // "meta" (POST) answer: exists, or the bitmap of the segments the service holds already.
    static bool ReadAnnounceAnswer(const std::string &text, bool &exists, std::vector<unsigned char> &bitmap);
    static bool SegmentHeld(const std::vector<unsigned char> &bitmap, uint64_t segment);

    // "rev" body. op is the record's (1 add, 2 delete, 3 modify; other ops send none); sig may be
    // null; conflict 1 overwrite, 2 rename on conflict.
    struct SRevision {
        uint32_t op = 0;
        const unsigned char *fh = nullptr;
        const unsigned char *sig = nullptr;
        bool directory = false;
        uint64_t mtime = 0;
        uint32_t p_rev = 0;
        uint64_t size = 0;
        bool ur = false;
        bool ir = false;
        int conflict = 0;
    };
    static std::string RevisionBody(const SRevision &revision);

    // "dir" body and answer (the usable paths with their revisions; unusable elements skipped).
    static std::string DirectoryBody(bool force);
    static bool ReadDirectoryAnswer(
        const std::string &text, std::vector<std::pair<std::string, uint32_t>> &revs);

    // Strict decimal readers: digits only, within range.
    static bool ReadUInt64(const std::string &text, uint64_t &value);
    static bool ReadUInt32(const std::string &text, uint32_t &value);
};

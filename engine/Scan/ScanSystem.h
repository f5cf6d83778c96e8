// The content-hash cache of an app's local files, kept in the app's Meta table: a file is hashed
// again only when its size or modification time differs from its row. Used by the transfer tasks
// and the snapshot comparison. Engine thread only; the rows join the Meta table's open batch.
//
// Rows are keyed by the file's path below the app's local root; a file outside the root is hashed
// but never cached, so two such files can never share a row. A file modified within the last
// second is not cached either: a rewrite in the same second at the same size would otherwise
// keep its old hash.
#pragma once

#include <string>

#include "FileSystem/file.h"

class CAppNode;

class ScanSystem {
public:
    // Stats the file (its failure code), fills size, mtime and flags, then getFileHash.
    static int getFileMeta(CAppNode *app, const std::string &path, RegFileMeta &meta);
    // meta carries size and mtime: 0 at once for a directory; the cached hashes when the row
    // matches both; else generateFileHash.
    static int getFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta);
    // Hashes the file; -1 when it changed while it was read; the stat or read failure code.
    static int generateFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta);
    static bool hashMatch(CAppNode *app, const std::string &path, const unsigned char *hash);
    // After a download or a local change: hashes the file again, or drops its row when it is gone
    // or cannot be hashed.
    static void updateCache(CAppNode *app, const std::string &path);

    // The row key of a file: its path below the app's root. False for a file outside the root.
    static bool cacheKey(const CAppNode *app, const std::string &path, std::string &key);
};

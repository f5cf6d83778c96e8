#include "Scan/ScanSystem.h"

#include <cstring>
#include <ctime>

#include "App/CAppNode.h"
#include "Utils/GlobalLogger.h"

namespace {

// A file whose modification time is this close to now may still change within that second.
const int64_t kRacyWindowSecs = 1;

} // namespace

bool ScanSystem::cacheKey(const CAppNode *app, const std::string &path, std::string &key)
{
    std::string root = app->Root();
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    const std::string prefix = root == "/" ? root : root + "/";
    if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    key = path.substr(prefix.size());
    return true;
}

int ScanSystem::getFileMeta(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    FileBasicMeta basic;
    const int result = fileInfo(path, basic);
    if (result != 0)
        return result;
    meta.prepare(basic.size);
    meta.mtime = basic.mtime;
    meta.flags = basic.flags;
    return getFileHash(app, path, meta);
}

int ScanSystem::getFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    if (meta.flags & FileBasicMeta::Directory)
        return 0;
    std::string key;
    RegFileMeta row;
    if (cacheKey(app, path, key) && app->DB()->getMeta(key, row) == 0 && row.size == meta.size
        && row.mtime == meta.mtime) {
        memcpy(meta.fh, row.fh, kHashSize);
        memcpy(meta.sig, row.sig, kHashSize);
        memcpy(meta.hhash, row.hhash, kHashSize);
        meta.block_hashes = row.block_hashes;
        return 0;
    }
    return generateFileHash(app, path, meta);
}

int ScanSystem::generateFileHash(CAppNode *app, const std::string &path, RegFileMeta &meta)
{
    GlobalLogger::instance()->debug("re-generate hash:%s\n", path.c_str());
    meta.prepare(meta.size);
    int result = generateHash(path, meta);
    if (result != 0)
        return result;
    FileBasicMeta now;
    result = fileInfo(path, now);
    if (result != 0)
        return result;
    if (now.size != meta.size || now.mtime != meta.mtime)
        return -1;
    std::string key;
    if (cacheKey(app, path, key) && int64_t(meta.mtime) < int64_t(time(nullptr)) - kRacyWindowSecs)
        app->DB()->setMeta(key, meta);
    return 0;
}

bool ScanSystem::hashMatch(CAppNode *app, const std::string &path, const unsigned char *hash)
{
    RegFileMeta meta;
    return getFileMeta(app, path, meta) == 0 && memcmp(meta.fh, hash, kHashSize) == 0;
}

void ScanSystem::updateCache(CAppNode *app, const std::string &path)
{
    std::string key;
    const bool cached = cacheKey(app, path, key);
    FileBasicMeta basic;
    if (fileInfo(path, basic) != 0) {
        if (cached)
            app->DB()->delMeta(key);
        return;
    }
    RegFileMeta meta;
    meta.prepare(basic.size);
    meta.mtime = basic.mtime;
    meta.flags = basic.flags;
    if (generateFileHash(app, path, meta) != 0 && cached)
        app->DB()->delMeta(key);
}

// One entry of an app's local or server snapshot, and its persisted 68-byte record.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "FileSystem/file.h"

struct SnapshotNode {
    enum State : uint32_t {
        InStep = 1, // in step locally
        Present = 2, // present on the service
        ChangedHere = 4, // changed by this device: no notification
    };
    static constexpr size_t kRecordSize = 68;

    FileBasicMeta meta;
    unsigned char hash[kHashSize] = {}; // fh of the content
    uint32_t revision = 0; // revision number of the entry on the service
    uint32_t state = 0;
    uint64_t rev_time = 0; // as the service sends it

    // Little-endian: meta (20 bytes), hash, revision, state, rev_time.
    void save(unsigned char *out) const;
    void load(const unsigned char *in);
};

// Inner path to node, in ascending byte order of path: the order the blob stores them in.
typedef std::map<std::string, SnapshotNode> SnapshotMap;

// One persisted snapshot in memory: the blob of a snapshot map, its SHA-256 and the blob format
// revision, as the sp table stores them.
//
// Blob (little-endian): a 4-byte header (the server snapshot's revision number, 0 for the local
// snapshot), then per entry in ascending path order: 4-byte path length, the path bytes, the
// 68-byte node record.
#pragma once

#include <cstdint>
#include <vector>

#include "Snapshot/SnapshotNode.h"

class SnapshotData {
public:
    static constexpr int kFormatRevision = 3;

    // Sets hash to the SHA-256 of data.
    void generate();
    // True when the SHA-256 of data equals hash.
    bool verify() const;

    // Writes the blob of nodes into data and its hash.
    void pack(uint32_t header, const SnapshotMap &nodes);
    // Reads the blob back. A blob of another format revision, whose hash does not match, or that
    // ends inside a record or holds bytes after its last record is refused: false, nodes empty.
    bool unpack(uint32_t &header, SnapshotMap &nodes) const;

    int rev = kFormatRevision;
    unsigned char hash[kHashSize] = {};
    std::vector<unsigned char> data;
};

/*
 * Turns a map of paths and nodes into one block of bytes with a digest, and back. The block holds
 * a 4-byte header, then for each entry a 4-byte path length, the path and a fixed-size record.
 * pack ends by storing the digest, and unpack reads nothing until revision and digest match.
 */
#include "DB/SnapshotData.h"

#include <cstring>

#include "Utils/SHA256Hash.h"
#include "Utils/utils.h"

void SnapshotData::generate()
{
    SHA256Hash::digest(data.data(), data.size(), hash);
}

bool SnapshotData::verify() const
{
    unsigned char actual[kHashSize];
    SHA256Hash::digest(data.data(), data.size(), actual);
    return memcmp(actual, hash, kHashSize) == 0;
}

void SnapshotData::pack(uint32_t header, const SnapshotMap &nodes)
{
    // Sized once and written in place: the blob of a large app is megabytes, and growing it entry
    // by entry copied it over and over on every save.
    size_t size = 4;
    // This sum must match the writes below: a single entry "a/b" takes 4 + 4 + 3 bytes plus
    // kRecordSize.
    for (const auto &entry : nodes)
        size += 4 + entry.first.size() + SnapshotNode::kRecordSize;
    data.resize(size);
    unsigned char *out = data.data();
    put_le32(out, header);
    out += 4;
    for (const auto &entry : nodes) {
        put_le32(out, uint32_t(entry.first.size()));
        out += 4;
        if (!entry.first.empty())
            memcpy(out, entry.first.data(), entry.first.size());
        out += entry.first.size();
        entry.second.save(out);
        out += SnapshotNode::kRecordSize;
    }
    rev = kFormatRevision;
    generate();
}

bool SnapshotData::unpack(uint32_t &header, SnapshotMap &nodes) const
{
    nodes.clear();
    if (rev != kFormatRevision || data.size() < 4 || !verify())
        return false;
    const unsigned char *p = data.data();
    size_t left = data.size();
    header = get_le32(p);
    p += 4;
    left -= 4;
    // Entries collect here first, so a malformed block leaves nodes empty instead of half filled.
    SnapshotMap read;
    while (left > 0) {
        if (left < 4)
            return false;
        const uint32_t pathLength = get_le32(p);
        p += 4;
        left -= 4;
        // The path length is compared first, so the subtraction cannot wrap below zero.
        if (pathLength > left || left - pathLength < SnapshotNode::kRecordSize)
            return false;
        std::string path(reinterpret_cast<const char *>(p), pathLength);
        p += pathLength;
        left -= pathLength;
        read[path].load(p);
        p += SnapshotNode::kRecordSize;
        left -= SnapshotNode::kRecordSize;
    }
    nodes.swap(read);
    return true;
}

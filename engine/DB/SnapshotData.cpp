#include "DB/SnapshotData.h"

#include <cstring>

#include "Utils/SHA256Hash.h"

namespace {

void putLe32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

uint32_t getLe32(const unsigned char* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace

void SnapshotData::generate() { SHA256Hash::digest(data.data(), data.size(), hash); }

bool SnapshotData::verify() const
{
    unsigned char actual[kHashSize];
    SHA256Hash::digest(data.data(), data.size(), actual);
    return memcmp(actual, hash, kHashSize) == 0;
}

void SnapshotData::pack(uint32_t header, const SnapshotMap& nodes)
{
    data.clear();
    putLe32(data, header);
    unsigned char record[SnapshotNode::kRecordSize];
    for (const auto& entry : nodes) {
        putLe32(data, uint32_t(entry.first.size()));
        data.insert(data.end(), entry.first.begin(), entry.first.end());
        entry.second.save(record);
        data.insert(data.end(), record, record + sizeof record);
    }
    rev = kFormatRevision;
    generate();
}

bool SnapshotData::unpack(uint32_t& header, SnapshotMap& nodes) const
{
    nodes.clear();
    if (rev != kFormatRevision || data.size() < 4 || !verify())
        return false;
    const unsigned char* p = data.data();
    size_t left = data.size();
    header = getLe32(p);
    p += 4;
    left -= 4;
    SnapshotMap read;
    while (left > 0) {
        if (left < 4)
            return false;
        const uint32_t pathLength = getLe32(p);
        p += 4;
        left -= 4;
        if (pathLength > left || left - pathLength < SnapshotNode::kRecordSize)
            return false;
        std::string path(reinterpret_cast<const char*>(p), pathLength);
        p += pathLength;
        left -= pathLength;
        read[path].load(p);
        p += SnapshotNode::kRecordSize;
        left -= SnapshotNode::kRecordSize;
    }
    nodes.swap(read);
    return true;
}

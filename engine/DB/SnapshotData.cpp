#include "DB/SnapshotData.h"

#include <cstring>

#include "Utils/SHA256Hash.h"
#include "Utils/utils.h"

namespace {

void appendLe32(std::vector<unsigned char> &out, uint32_t v)
{
    unsigned char bytes[4];
    put_le32(bytes, v);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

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
    data.clear();
    appendLe32(data, header);
    unsigned char record[SnapshotNode::kRecordSize];
    for (const auto &entry : nodes) {
        appendLe32(data, uint32_t(entry.first.size()));
        data.insert(data.end(), entry.first.begin(), entry.first.end());
        entry.second.save(record);
        data.insert(data.end(), record, record + sizeof record);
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
    SnapshotMap read;
    while (left > 0) {
        if (left < 4)
            return false;
        const uint32_t pathLength = get_le32(p);
        p += 4;
        left -= 4;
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

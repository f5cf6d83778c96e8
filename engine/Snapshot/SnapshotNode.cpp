#include "Snapshot/SnapshotNode.h"

#include <cstring>

namespace {

void putLe32(unsigned char* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t getLe32(const unsigned char* in)
{
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

} // namespace

void SnapshotNode::save(unsigned char* out) const
{
    meta.save(out);
    memcpy(out + 20, hash, kHashSize);
    putLe32(out + 52, revision);
    putLe32(out + 56, state);
    putLe32(out + 60, uint32_t(rev_time));
    putLe32(out + 64, uint32_t(rev_time >> 32));
}

void SnapshotNode::load(const unsigned char* in)
{
    meta.load(in);
    memcpy(hash, in + 20, kHashSize);
    revision = getLe32(in + 52);
    state = getLe32(in + 56);
    rev_time = uint64_t(getLe32(in + 60)) | uint64_t(getLe32(in + 64)) << 32;
}

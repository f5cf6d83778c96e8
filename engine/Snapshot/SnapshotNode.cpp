/*
 * Packs a node into its fixed record and back; save and load must keep the same offsets, 20 + 32 +
 * 4 + 4 + 8 = 68 bytes.
 */
#include "Snapshot/SnapshotNode.h"

#include <cstring>

#include "Utils/utils.h"

void SnapshotNode::save(unsigned char *out) const
{
    meta.save(out);
    memcpy(out + 20, hash, kHashSize);
    put_le32(out + 52, revision);
    put_le32(out + 56, state);
    put_le64(out + 60, rev_time);
}

void SnapshotNode::load(const unsigned char *in)
{
    meta.load(in);
    memcpy(hash, in + 20, kHashSize);
    revision = get_le32(in + 52);
    state = get_le32(in + 56);
    rev_time = get_le64(in + 60);
}

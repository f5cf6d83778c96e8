// The stored snapshot blob: any bytes, with a digest that matches so the reader goes past it, are
// read or refused; what is read packs again into a blob that reads back the same.
#include <cstddef>
#include <cstdint>

#include "DB/SnapshotData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    SnapshotData blob;
    blob.rev = SnapshotData::kFormatRevision;
    blob.data.assign(data, data + size);
    blob.generate();
    uint32_t header = 0;
    SnapshotMap nodes;
    if (!blob.unpack(header, nodes))
        return 0;
    SnapshotData again;
    again.pack(header, nodes);
    uint32_t headerAgain = 0;
    SnapshotMap nodesAgain;
    if (!again.unpack(headerAgain, nodesAgain) || headerAgain != header || nodesAgain.size() != nodes.size())
        __builtin_trap();
    return 0;
}

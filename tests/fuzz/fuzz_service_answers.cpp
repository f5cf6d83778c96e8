// The readers of the service's small JSON answers: entry facts, content facts, the announce
// answer, the directory answer and single log entries. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Protocol/CSyncProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    switch (data[0] % 5) {
    case 0: {
        CSyncProtocol::SEntryMeta meta;
        CSyncProtocol::ReadEntryMeta(text, "docs/a.txt", meta);
        break;
    }
    case 1: {
        std::vector<unsigned char> hashes;
        std::vector<std::string> signatures;
        CSyncProtocol::ReadContentMeta(text, 5 * kSegmentSize + 3, hashes, signatures);
        break;
    }
    case 2: {
        bool exists = false;
        std::vector<unsigned char> bitmap;
        if (CSyncProtocol::ReadAnnounceAnswer(text, exists, bitmap))
            CSyncProtocol::SegmentHeld(bitmap, bitmap.size() * 8 + 1);
        break;
    }
    case 3: {
        std::vector<std::pair<std::string, uint32_t>> revs;
        CSyncProtocol::ReadDirectoryAnswer(text, revs);
        for (const auto &rev : revs)
            if (!CSyncProtocol::IsUsablePath(rev.first))
                __builtin_trap(); // the reader hands on only usable paths
        break;
    }
    default: {
        Json::Value entry;
        if (!CSyncProtocol::Parse(text, entry))
            break;
        CSyncProtocol::SLogEntry read;
        if (CSyncProtocol::ReadLogEntry(entry, false, read)
            && (!CSyncProtocol::IsUsablePath(read.path) || read.size > CSyncProtocol::kMaxContentSize))
            __builtin_trap();
        uint32_t rn = 0;
        CSyncProtocol::ReadRevision(entry, rn);
        break;
    }
    }
    return 0;
}

// The snapshot's readers of a full snapshot ("sp") and of a log page ("revs") applied to one open
// app, as the engine applies the service's answers. The first byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "App/CAppNode.h"
#include "Protocol/CSyncProtocol.h"

namespace {

// One app for the whole run, never destroyed: its save at exit would come after the crypto
// library has been torn down.
CAppNode *app()
{
    static CAppNode *const node = [] {
        char pattern[] = "/tmp/vlcs-fuzz-XXXXXX";
        const char *made = mkdtemp(pattern);
        const std::string folder(made ? made : "/tmp");
        const std::string root = folder + "/root";
        const SAppAtrribute attribute = { root.c_str(), false, false, VL_CS_NOTIFY_NONE, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr };
        return new CAppNode("u1", "disk", folder + "/data", attribute);
    }();
    return node;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    CSnapshot *snapshot = app()->Snapshot();
    if (data[0] % 2)
        snapshot->ParseSnapshot(text);
    else
        snapshot->ParseRevLog(text);
    for (const auto &entry : snapshot->ServerMap())
        if (!CSyncProtocol::IsUsablePath(entry.first))
            __builtin_trap(); // nothing the readers keep names a path the host could not use
    return 0;
}

// Path checks of both sides: the host's paths (strict and lenient), the service's paths (raw and
// as Base64), and the join of an inner path to a root. One rule holds both sides together: a path
// the service may name is one the host can name back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Protocol/CSyncProtocol.h"
#include "Utils/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::string strict = text;
    const bool hostAccepts = change_path_to_inner(strict, true);
    std::string lenient = text;
    change_path_to_inner(lenient, false);
    if (CSyncProtocol::IsUsablePath(text) && (!hostAccepts || strict != text))
        __builtin_trap();
    std::string joined;
    if (hostAccepts && join_root_path("/root", strict, joined) && !subdirectory("/root", joined))
        __builtin_trap();
    std::string decoded;
    CSyncProtocol::DecodePath(text, decoded);
    valid_utf8(text);
    return 0;
}

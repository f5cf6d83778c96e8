// Header lines as libcurl hands them over: the value reader, the trace's hiding of secrets and the
// folding of the status with the service's result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HttpClient/CHttpClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *line = reinterpret_cast<const char *>(data);
    std::string value;
    if (CHttpClient::HeaderValue(line, size, CHttpClient::kRetHeader, value))
        CHttpClient::FoldStatus(200, int(strtol(value.c_str(), nullptr, 10)));
    const std::string shown = CHttpClient::HideSecretHeaders(line, size);
    // No value of a secret header survives into the trace: every line of it that names one shows
    // "(hidden)" and nothing else.
    size_t start = 0;
    while (start < shown.size()) {
        size_t end = shown.find('\n', start);
        end = end == std::string::npos ? shown.size() : end + 1;
        if (CHttpClient::HeaderValue(shown.data() + start, end - start, "Cookie", value)
            && value != "(hidden)")
            __builtin_trap();
        start = end;
    }
    return 0;
}

// The settings file: any bytes as "config.ini" are read or ignored.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Utils/GlobalConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Made once per process and reused by each later input, whose "wb" open replaces the previous
    // file. mkdtemp fills in the pattern in place, hence the writable array.
    static const std::string folder = [] {
        char pattern[] = "/tmp/vlcs-fuzz-ini-XXXXXX";
        const char *made = mkdtemp(pattern);
        return std::string(made ? made : "/tmp");
    }();
    FILE *file = fopen((folder + "/" + GlobalConfig::kConfigFileName).c_str(), "wb");
    if (!file)
        return 0;
    fwrite(data, 1, size, file);
    // Closing flushes the buffered bytes, so the loader reads the whole input.
    fclose(file);
    GlobalConfig::instance()->loadWorkFolderConfig(folder);
    GlobalConfig::instance()->get("cafile");
    return 0;
}

#pragma once

#include <cstdint>

// A run of items: where it starts and how many. location is VLNotFound when there is none.
inline constexpr std::int64_t VLNotFound = 0x7FFFFFFF;

struct VLRange {
    std::int64_t location = VLNotFound;
    std::int64_t length = 0;

    friend bool operator==(const VLRange &a, const VLRange &b)
    {
        return a.location == b.location && a.length == b.length;
    }
};

#pragma once

#include <QtGlobal>

#include <cmath>
#include <limits>

// A real as a 64-bit integer. Converting a double outside the integer range (or NaN) is
// undefined in C++, so such values saturate (NaN gives 0).
inline qlonglong VLSaturatingInteger(double real)
{
    if (std::isnan(real))
        return 0;
    if (real >= 9223372036854775808.0)
        return std::numeric_limits<qlonglong>::max();
    if (real < -9223372036854775808.0)
        return std::numeric_limits<qlonglong>::min();
    return qlonglong(real);
}

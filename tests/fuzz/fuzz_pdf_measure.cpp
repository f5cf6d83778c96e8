// What the file preview measures of a PDF before the web engine may show it: any bytes are
// measured without fault, in bounded work, and a measure that fits stays within its limits.
#include <cstddef>
#include <cstdint>

#include "core/Utils/VLPdfInflation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const VLPdfInflation::Limits limits { 1 << 20, 1 << 22, 1 << 23 };
    const VLPdfInflation::Measure measure = VLPdfInflation::measure(
        QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), limits);
    if (measure.fits(limits)
        && (measure.inflatedBytes > limits.inflatedBytes || measure.imageBytes > limits.imageBytes
            || measure.decodedBytes > limits.decodedBytes))
        __builtin_trap();
    return 0;
}

/*
 * Keeps one table for the whole process, built with the defaults at first use; a reference from
 * current() also shows values replaced later.
 */
#include "core/Core/VLCloudTiming.h"

namespace {

VLCloudTiming &table()
{
    static VLCloudTiming timing;
    return timing;
}

} // namespace

const VLCloudTiming &VLCloudTiming::current()
{
    return table();
}

void VLCloudTiming::setForTesting(const VLCloudTiming &timing)
{
    table() = timing;
}

void VLCloudTiming::resetForTesting()
{
    table() = VLCloudTiming();
}

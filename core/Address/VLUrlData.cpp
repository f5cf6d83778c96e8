/*
 * Compares two suggestions, once for being the same address and once for rank.
 */
#include "core/Address/VLUrlData.h"

bool VLUrlData::isEqual(const VLUrlData &other) const
{
    if (url.isEmpty() || other.url.isEmpty() || title.isEmpty() || other.title.isEmpty())
        return false;
    return url == other.url && title == other.title;
}

int VLUrlData::compare(const VLUrlData &other) const
{
    // As an unsigned number, a negative level ranks after every non-negative one.
    const auto myLevel = static_cast<quint32>(level);
    const auto otherLevel = static_cast<quint32>(other.level);
    if (myLevel != otherLevel)
        return myLevel < otherLevel ? -1 : 1;
    if (visitCount != other.visitCount)
        return visitCount > other.visitCount ? -1 : 1;
    return 0;
}

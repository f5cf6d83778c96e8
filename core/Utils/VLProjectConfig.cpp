/*
 * Keeps one process-wide atomic integer that the setter stores and the getter loads.
 */
#include "core/Utils/VLProjectConfig.h"

#include <atomic>

namespace {
std::atomic<int> projectType { 0 };
}

void VLProjectConfig::setupProjectType(int type)
{
    projectType.store(type);
}

int VLProjectConfig::currentProjectType()
{
    return projectType.load();
}

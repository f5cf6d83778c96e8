/*
 * Keeps one non-owning pointer to the registered services and answers browser lookups through it,
 * giving null while nothing is registered.
 */
#include "app/Base/VLApplicationServices.h"

namespace {

VLApplicationServices *g_current = nullptr;

} // namespace

VLApplicationServices *VLApplicationServices::current()
{
    return g_current;
}

void VLApplicationServices::setCurrent(VLApplicationServices *services)
{
    g_current = services;
}

VLBrowserHost *VLApplicationServices::currentBrowserHost()
{
    return g_current ? g_current->browserHost() : nullptr;
}

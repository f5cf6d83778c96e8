// clang-format off
// A probe, spelled as it is on purpose.
#include "../Base/VLBrowserHost.h"
#include "core/History/VLHistory.h"
#include <app/Utils/VLProbe.h>

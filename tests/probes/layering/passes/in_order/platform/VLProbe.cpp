// clang-format off
// A probe, spelled as it is on purpose.
#include "VLDispatch.h"
#include <platform/VLWorker.h>

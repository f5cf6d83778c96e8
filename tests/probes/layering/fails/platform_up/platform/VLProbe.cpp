// clang-format off
// A probe, spelled as it is on purpose.
#include "../core/Utils/VLUtils.h"

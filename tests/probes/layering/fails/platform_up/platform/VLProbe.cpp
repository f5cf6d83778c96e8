// clang-format off: a probe is spelled as it is on purpose.
#include "../core/Utils/VLUtils.h"

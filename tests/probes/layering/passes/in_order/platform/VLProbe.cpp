// clang-format off: a probe is spelled as it is on purpose.
#include "VLDispatch.h"
#include <platform/VLWorker.h>

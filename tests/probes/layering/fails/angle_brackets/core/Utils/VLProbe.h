// clang-format off: a probe is spelled as it is on purpose.
#include <core/Sync/Utils/SynUtils.h>

// clang-format off
// A probe, spelled as it is on purpose.
#include <core/Sync/Utils/SynUtils.h>

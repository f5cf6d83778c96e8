// clang-format off
// A probe, spelled as it is on purpose.
#include "../Account/VLAccountManager.h"

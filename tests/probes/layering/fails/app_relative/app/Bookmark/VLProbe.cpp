// clang-format off
// A probe, spelled as it is on purpose.
#include "../History/VLHistoryPanel.h"

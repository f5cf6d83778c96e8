// clang-format off: a probe is spelled as it is on purpose.
#include "../History/VLHistoryPanel.h"

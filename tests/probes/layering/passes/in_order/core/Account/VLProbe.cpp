// clang-format off
// A probe, spelled as it is on purpose.
#include "../Utils/VLUtils.h"
#include "VLProbe.h"
#include "core/Settings/VLPreferences.h"
#include <QString>
#include <core/Databases/VLDatabase.h>
#include <platform/VLDispatch.h>

#include "app/Utils/VLFlashLightController.h"

namespace {
bool s_comeFromDownloadManager = false;
} // namespace

void VLFlashLightController::setcomeFromDownloadManager(bool comeBack)
{
    s_comeFromDownloadManager = comeBack;
}

bool VLFlashLightController::comeFromDownloadManager()
{
    return s_comeFromDownloadManager;
}

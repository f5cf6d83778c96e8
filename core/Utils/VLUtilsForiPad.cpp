/*
 * Looks up the sync mode names anew on each call, in a fixed order, and forwards the icon path
 * request to AppUtils.
 */
#include "core/Utils/VLUtilsForiPad.h"

#include "core/Utils/AppUtils.h"
#include "core/Utils/VLStringKeys.h"
#include "platform/VLLocalization.h"

QStringList VLUtilsForiPad::synchronizationModeValues()
{
    return { VLLocalizedString(kVLStrSettingsSyncModeManually),
        VLLocalizedString(kVLStrSettingsSyncModeWifiOnly), VLLocalizedString(kVLStrSettingsSyncModeAuto) };
}

QString VLUtilsForiPad::favIconFilePath()
{
    return AppUtils::favIconFilePath();
}

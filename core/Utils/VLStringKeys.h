#pragma once

#include <QString>

// Keys of the localised texts (looked up with VLLocalizedString).
extern const QString kVLStrSettingsSyncModeManually;
extern const QString kVLStrSettingsSyncModeWifiOnly;
extern const QString kVLStrSettingsSyncModeAuto;

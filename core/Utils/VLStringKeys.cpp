/*
 * Defines three localisation keys, constructed during static initialisation, so other files'
 * static initialisers cannot rely on them.
 */
#include "core/Utils/VLStringKeys.h"

const QString kVLStrSettingsSyncModeManually = QStringLiteral("settings_sync_mode_manually");
const QString kVLStrSettingsSyncModeWifiOnly = QStringLiteral("settings_sync_mode_wifi_only");
const QString kVLStrSettingsSyncModeAuto = QStringLiteral("settings_sync_mode_auto");

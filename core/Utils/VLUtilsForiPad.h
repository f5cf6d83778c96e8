#pragma once

#include <QString>
#include <QStringList>

class VLUtilsForiPad {
public:
    // The localised names of the three bookmark sync modes: manually, Wi-Fi only, automatically.
    static QStringList synchronizationModeValues();
    static QString favIconFilePath(); // the same folder as AppUtils::favIconFilePath()
};

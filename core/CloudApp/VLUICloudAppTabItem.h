#pragma once

#include "core/Core/CloudAppTabItem.h"

#include <QString>

// A tab another device of the user published, as a list of the user's tabs shows it: the tab and
// the device it came from (the formatted id that begins its record's path, and that device's name
// as the device service knows it; empty when the service does not list it).
struct VLUICloudAppTabItem : CloudAppTabItem {
    QString fromDeviceName;
    QString fromDeviceID;

    bool operator==(const VLUICloudAppTabItem &other) const
    {
        return CloudAppTabItem::operator==(other) && fromDeviceName == other.fromDeviceName
            && fromDeviceID == other.fromDeviceID;
    }
};

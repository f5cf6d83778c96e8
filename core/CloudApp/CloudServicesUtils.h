#pragma once

#include <QString>

class CloudServicesUtils {
public:
    // The cloud's id of this device: 40 lower-case hexadecimal digits derived from the device id.
    static QString formateDeviceID(const QString &deviceId);
};

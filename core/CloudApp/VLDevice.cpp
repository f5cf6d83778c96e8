/*
 * Describes one device and converts it for the device service, for display order and for
 * comparison. A single table pairs JSON keys with string fields, and propertyKeys(),
 * valueForPropertyKey(), the JSON writer and operator== all walk it, so a field added there
 * reaches all four.
 */
#include "core/CloudApp/VLDevice.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

using DeviceField = QString VLDevice::*;

// One row of the table: a JSON key and a member pointer, which is applied to whichever device is
// being read.
struct DeviceProperty {
    QString key;
    DeviceField field;
};

const QList<DeviceProperty> &deviceProperties()
{
    static const QList<DeviceProperty> table {
        { QStringLiteral("app"), &VLDevice::app },
        { QStringLiteral("device_id"), &VLDevice::deviceID },
        { QStringLiteral("device_type"), &VLDevice::deviceType },
        { QStringLiteral("device_name"), &VLDevice::deviceName },
        { QStringLiteral("key"), &VLDevice::userKey },
        { QStringLiteral("client_version"), &VLDevice::deviceVersion },
        { QStringLiteral("language"), &VLDevice::language },
        { QStringLiteral("os_version"), &VLDevice::osVersion },
        { QStringLiteral("device_ip"), &VLDevice::deviceIP },
        { QStringLiteral("device_resolution"), &VLDevice::deviceResolution },
    };
    return table;
}

// A JSON string literal, quotes included, escaped as the JSON writer escapes.
QByteArray deviceJsonString(const QString &text)
{
    // A JSON document holds an array or an object, so the text is wrapped in an array and the two
    // brackets are cut off: ["abc"] is 7 bytes, and the 5 from index 1 are "abc" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

} // namespace

const QStringList &VLDevice::propertyKeys()
{
    static const QStringList keys = [] {
        QStringList list;
        for (const DeviceProperty &property : deviceProperties())
            list << property.key;
        return list;
    }();
    return keys;
}

QString VLDevice::valueForPropertyKey(const QString &key) const
{
    for (const DeviceProperty &property : deviceProperties()) {
        if (property.key == key)
            return this->*property.field;
    }
    // jsonWithPropertyKeys() writes this null string as "", so an unknown key still yields a
    // member.
    return QString();
}

QByteArray VLDevice::jsonWithPropertyKeys(const QStringList &keys) const
{
    // Written by hand so that the members keep the order the service lists them in.
    QByteArray json = "{";
    for (const QString &key : keys) {
        // The opening brace alone is one byte, so the first member gets no comma.
        if (json.size() > 1)
            json += ',';
        json += deviceJsonString(key) + ':' + deviceJsonString(valueForPropertyKey(key));
    }
    return json + '}';
}

QString VLDevice::description() const
{
    return QStringLiteral("VLDevice app=%1 id=%2 type=%3 name=%4 user=%5 version=%6 language=%7 os=%8 "
                          "ip=%9 resolution=%10 online=%11 bindTime=%12")
        .arg(app, deviceID, deviceType, deviceName, userID, deviceVersion, language, osVersion, deviceIP)
        .arg(deviceResolution)
        .arg(isOnline ? 1 : 0)
        .arg(bindTime);
}

bool VLDevice::comesBefore(const VLDevice &a, const VLDevice &b)
{
    if (a.isOnline != b.isOnline)
        return a.isOnline;
    // With equal online states, a device bound at 200 comes before one bound at 100.
    return a.bindTime > b.bindTime;
}

void VLDevice::sortForDisplay(QList<VLDevice> &devices)
{
    // The sort must be stable: devices that compare equal keep the order they arrived in.
    std::stable_sort(devices.begin(), devices.end(), &VLDevice::comesBefore);
}

bool VLDevice::operator==(const VLDevice &other) const
{
    for (const DeviceProperty &property : deviceProperties()) {
        if (this->*property.field != other.*property.field)
            return false;
    }
    // These three fields are not in the table, so they are compared here.
    return userID == other.userID && isOnline == other.isOnline && bindTime == other.bindTime;
}

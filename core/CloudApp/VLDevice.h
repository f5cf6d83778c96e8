#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// One device of an account, both this device as the device service is told of it and the others
// as the service lists them. Every text the service sees is a string; the user's key is never
// part of description().
class VLDevice {
public:
    QString app; // the application id
    QString deviceID; // the formatted cloud device id (40 lower-case hexadecimal digits)
    QString deviceType; // "pad/ipad"
    QString deviceName; // the given name and the model joined by "_", without blanks
    QString userID; // the owner's user id as decimal text
    QString userKey; // the owner's key: a secret
    QString deviceVersion;
    QString language;
    QString osVersion; // "<system name> <system version>"
    QString deviceIP;
    QString deviceResolution; // "<width>*<height>" in pixels
    bool isOnline = false;
    // Nothing fills it (the service does not tell), so the display order falls back to the
    // online state and the service's order.
    qint32 bindTime = 0;

    // The device service's JSON key for each field, in the order the service lists them.
    static const QStringList &propertyKeys();
    // The value of the field for a JSON key of propertyKeys(); null for any other key.
    QString valueForPropertyKey(const QString &key) const;
    // The compact UTF-8 JSON object of the fields for keys, members in the order of keys, every
    // value a string.
    QByteArray jsonWithPropertyKeys(const QStringList &keys) const;

    // A one-line diagnostic text of the fields, without the key.
    QString description() const;

    // The order the send-to screens show: online devices first, then the later bound; devices
    // equal in both keep their order.
    static bool comesBefore(const VLDevice &a, const VLDevice &b);
    static void sortForDisplay(QList<VLDevice> &devices);

    bool operator==(const VLDevice &other) const;
    bool operator!=(const VLDevice &other) const { return !(*this == other); }
};

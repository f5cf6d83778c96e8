#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The application's resources (compiled in with the Qt resource system from resources/) and its
// information dictionary ("Info.plist", filled by the build). Thread-safe.
class VLBundle {
public:
    // The resource path (":/...") of the file named name + "." + type anywhere among the
    // resources, or of name itself when type is empty; empty when there is none.
    static QString pathForResource(const QString &name, const QString &type);
    static QByteArray dataForResource(const QString &name, const QString &type);
    // A property-list resource read with VLPropertyList; null when missing or unreadable.
    static QVariant propertyListResource(const QString &name);

    static QVariantMap infoDictionary();
    static QVariant objectForInfoDictionaryKey(const QString &key);  // null when absent
};

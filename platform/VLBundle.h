#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The application's resources (compiled in with the Qt resource system from resources/, each at
// ":/<its path below resources/>") and its information dictionary ("Info.plist", filled by the
// build). The ":/" tree is indexed by file name once, on first use (Qt's own ":/qt-project.org"
// files left out); when several resources share a file name, the one with the shortest path wins,
// then the first in byte order. Thread-safe.
class VLBundle {
public:
    // The resource path (":/...") of the file named name + "." + type anywhere among the
    // resources, or of name itself when type is empty; empty when there is none. A leading "." of
    // type is ignored. A name with "/" is a path below the resource root ("en.lproj/Localizable"
    // with type "strings"), not searched for.
    static QString pathForResource(const QString &name, const QString &type);
    static QByteArray dataForResource(const QString &name, const QString &type);
    // A property-list resource read with VLPropertyList ("SearchEngines" finds
    // "SearchEngines.plist", a name with its extension is taken as it is); null when missing or
    // unreadable.
    static QVariant propertyListResource(const QString &name);

    static QVariantMap infoDictionary(); // read once; empty when ":/Info.plist" is unreadable
    static QVariant objectForInfoDictionaryKey(const QString &key); // null when absent
};

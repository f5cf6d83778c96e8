#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// Property lists in the XML form that Foundation writes (and reads). Values map as:
//   dict -> QVariantMap, array -> QVariantList, string -> QString, integer -> qlonglong,
//   real -> double, true/false -> bool, date -> QDateTime (UTC), data -> QByteArray.
// Reading gives a null QVariant on any failure (missing file, bad XML, unknown element).
// Thread-safe (no shared state).
class VLPropertyList {
public:
    static QVariant read(const QString &path);
    static QVariant fromXml(const QByteArray &xml);

    // Writes atomically (a temporary file renamed over the target), creating the parent folder.
    // Returns false when the value holds a type a property list cannot carry or the write fails.
    static bool write(const QVariant &value, const QString &path);
    static QByteArray toXml(const QVariant &value, bool *ok = nullptr);
};

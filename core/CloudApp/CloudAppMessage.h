#pragma once

#include <QString>

// One change of a cloud app's folder as a push notice could carry it: the entry's path, whether it
// is a folder, and whether it went. A plain value; nothing in the browser makes one yet (the
// handlers pass the notices' data on as it came).
class CloudAppMessage {
public:
    CloudAppMessage() = default;
    CloudAppMessage(const QString &path, bool isDir, bool isDelete);

    QString path;
    bool isDir = false;
    bool isDelete = false;

    bool operator==(const CloudAppMessage &other) const;
    bool operator!=(const CloudAppMessage &other) const { return !(*this == other); }
};

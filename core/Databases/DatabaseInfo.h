#pragma once

#include <QString>

// One database file as the catalogue describes it.
struct DatabaseInfo {
    QString name; // the file name, the path's last component
    QString path; // the full path
    quint32 version = 0; // the declared schema version (0: not in the catalogue)
    QString creatorName; // the creator's class name (empty: not in the catalogue)
};

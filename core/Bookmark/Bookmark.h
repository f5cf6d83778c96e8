#pragma once

#include <QString>
#include <QtGlobal>

// One row of the bookmarks table as the screens see it: a link (type 0) or a folder (type 1). A
// plain value; copies are independent.
struct Bookmark {
    Bookmark() = default;
    // A record with title and address only; every other field 0. A null address makes a folder's
    // record (the type is still the caller's to set).
    Bookmark(QString title, QString url)
        : title(std::move(title))
        , URL(std::move(url))
    { }

    bool isFolder() const { return type == 1; }

    QString title;
    quint32 ID = 0;
    QString URL; // null for a folder
    qint32 type = 0;
    quint32 depth = 0; // nesting level, for the folder lists that fill it
    quint32 chindCount = 0;
    quint32 parentID = 0; // 0: the root folder, which has no row
};

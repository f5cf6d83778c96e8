#pragma once

#include "core/Bookmark/Bookmark.h"

#include <QString>

// One node of an indented folder list: a folder and its level (0 the root node, 1 a folder in the
// root, one more for each step down).
struct BookmarkForList {
    BookmarkForList() = default;
    BookmarkForList(Bookmark bookmark, qint32 level)
        : bookmarkForList(std::move(bookmark))
        , level(level)
    { }

    QString description() const
    {
        return QStringLiteral(" level = %1 ; name = %2;").arg(level).arg(bookmarkForList.title);
    }

    Bookmark bookmarkForList;
    qint32 level = 0;
};

#pragma once

#include "core/Bookmark/BookmarkForList.h"

#include <QList>
#include <QString>

#include <optional>

// The folder list of the bookmark screens: a root node, then every folder reachable from the root,
// each directly followed by its subtree. Folders in the root keep the given (store) order; the
// children of any other folder come in reverse store order, as the lists have always shown them.
// Folders whose parents never lead to the root (orphans, cycles) are left out, as the sync
// document leaves them out.
class BookmarkFolderTree {
public:
    // folders: every folder in store order (BookmarkDBUtils::selectAllFolders). excluded: a folder
    // whose node and subtree are left out (a folder may not move into itself). rootTitle: the
    // root node's name, already localised.
    static QList<BookmarkForList> build(const QList<Bookmark> &folders, const QString &rootTitle,
        std::optional<quint32> excluded = std::nullopt);
};

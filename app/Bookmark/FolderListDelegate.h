#pragma once

#include "core/Bookmark/Bookmark.h"

// Receives the folder picked in the folder chooser. For the root row the record has ID 0 and the
// root's shown name as title. GUI thread.
class FolderListDelegate {
public:
    virtual ~FolderListDelegate() = default;
    virtual void selectPathInfoBack(const Bookmark &) { }
};

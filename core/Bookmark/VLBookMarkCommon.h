#pragma once

#include "core/Utils/VLSingleton.h"

#include <atomic>

// Flags shared by the bookmark screens. isFavChanged: a form has changed the bookmarks since the
// flag was last cleared. isTableViewEdit: a bookmark list is in edit mode. Both start false. Any
// thread.
class VLBookMarkCommon : public VLSingleton {
    VL_SINGLETON(VLBookMarkCommon)
public:
    static VLBookMarkCommon *getBookMarkCommom() { return sharedInstance(); }

    bool isTableViewEdit() const { return m_isTableViewEdit; }
    void setIsTableViewEdit(bool edit) { m_isTableViewEdit = edit; }
    bool isFavChanged() const { return m_isFavChanged; }
    void setIsFavChanged(bool changed) { m_isFavChanged = changed; }

private:
    VLBookMarkCommon() = default;
    ~VLBookMarkCommon() override = default;

    std::atomic<bool> m_isTableViewEdit { false };
    std::atomic<bool> m_isFavChanged { false };
};

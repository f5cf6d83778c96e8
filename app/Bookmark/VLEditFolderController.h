#pragma once

#include "app/Bookmark/VLBookmarkFormController.h"

// The edit form of a folder: its name and parent. The chooser leaves out the folder and its
// subtree, so a folder moves neither into itself nor below itself. Name and parent change together
// or not at all. GUI thread.
class VLEditFolderController : public VLBookmarkFormController {
    Q_OBJECT
public:
    explicit VLEditFolderController(const Bookmark &folder, QWidget *parent = nullptr);

    QLineEdit *folderNameTextField() const { return m_name; }

    void done() override;

protected:
    std::optional<Bookmark> chooserExcludedEntry() const override { return m_bookmark; }

private:
    Bookmark m_bookmark;
    QLineEdit *m_name = nullptr;
};

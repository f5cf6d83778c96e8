#pragma once

#include "app/Bookmark/VLBookmarkFormController.h"

// The new-folder form: a name and a parent folder (the one given, else the root). The folder goes
// first in its parent. No name is suggested and a folder of the same name is allowed. GUI thread.
class VLAddNewFolderController : public VLBookmarkFormController {
    Q_OBJECT
public:
    // parentTitle: the parent as the caller shows it; null for the root.
    explicit VLAddNewFolderController(
        qint32 parentID = 0, const QString &parentTitle = QString(), QWidget *parent = nullptr);

    QLineEdit *folderNameTextField() const { return m_name; }
    qint32 parentID() const { return m_parentID; }

    void done() override;

private:
    QLineEdit *m_name = nullptr;
    qint32 m_parentID = 0;
};

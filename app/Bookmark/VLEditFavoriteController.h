#pragma once

#include "app/Bookmark/VLBookmarkFormController.h"

// The edit form of a bookmark: title, address and folder. A changed address that any bookmark
// already has is refused; an unchanged one is not looked up. Title, address and folder change
// together or not at all. A moved bookmark keeps its position value. GUI thread.
class VLEditFavoriteController : public VLBookmarkFormController {
    Q_OBJECT
public:
    explicit VLEditFavoriteController(const Bookmark &bookmark, QWidget *parent = nullptr);

    QLineEdit *titleTextField() const { return m_title; }
    QLineEdit *URLTextfield() const { return m_url; }

    void done() override;

private:
    Bookmark m_bookmark;
    QLineEdit *m_title = nullptr;
    QLineEdit *m_url = nullptr;
};

/*
 * Gives a screen whose two buttons each push their own sign-up form.
 */
#pragma once

#include "app/Base/VLBaseViewController.h"

class QLabel;
class VLButton;

// The first sign-up screen: sign up by mobile number or by e-mail address. GUI thread.
class VLRegisterViewController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLRegisterViewController(QWidget *parent = nullptr);

    // Same effect as a click on the matching button; both need a surrounding navigation controller
    // to do anything.
    void phoneNumButtonClick();
    void emailButtonClick();
    void backButtonClicked();

    VLButton *phoneNumBtn() const { return m_phoneNumBtn; }
    VLButton *emailBtn() const { return m_emailBtn; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_topBg = nullptr;
    QWidget *m_column = nullptr;
    // The labels and buttons are children of m_column, so their geometry is relative to it.
    QLabel *m_selectLabel = nullptr;
    QLabel *m_phoneNumLabel = nullptr;
    QLabel *m_emailLabel = nullptr;
    VLButton *m_phoneNumBtn = nullptr;
    VLButton *m_emailBtn = nullptr;
};

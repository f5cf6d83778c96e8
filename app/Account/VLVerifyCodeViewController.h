#pragma once

#include "app/Base/VLBaseViewController.h"

class QLabel;
class QLineEdit;
class VLButton;

// Mobile sign-up, step 2: the verify code sent to the number of step 1. The code is only kept
// here (in the account engine); the sign-up judges it. GUI thread.
class VLVerifyCodeViewController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLVerifyCodeViewController(QWidget *parent = nullptr);

    void viewWillAppear(bool animated) override;
    void verifyCodeButtonClick();

    QLabel *textView() const { return m_textView; }
    QLineEdit *verifyCode() const { return m_verifyCode; }
    VLButton *verifyCodeBtn() const { return m_verifyCodeBtn; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_topBg = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_textBg = nullptr;
    QLabel *m_textView = nullptr;
    QWidget *m_textFieldBg = nullptr;
    QLineEdit *m_verifyCode = nullptr;
    VLButton *m_verifyCodeBtn = nullptr;
};

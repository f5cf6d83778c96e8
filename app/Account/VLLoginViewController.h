#pragma once

#include "app/Base/VLBaseViewController.h"
#include "app/Base/VLCheckBox.h"

#include <QPointer>
#include <QVariantMap>

class QLineEdit;
class VLButton;
class VLUnderlineButton;

// The form in which the guest signs in: account (a mobile number or an e-mail address) and
// password, the automatic sign-in and save-password boxes (ticking the first ticks the second,
// unticking the second unticks the first), sign-in, sign-up and the forgot-password link. A
// successful sign-in arms the guest-data offer and pushes the account page. Answers that come
// after the screen has gone change nothing. GUI thread.
class VLLoginViewController : public VLBaseViewController, public VLCheckBoxDelegate {
    Q_OBJECT
public:
    explicit VLLoginViewController(QWidget *parent = nullptr);
    ~VLLoginViewController() override;

    void loginButtonClick();
    void registerButtonClick();
    void forgotPassword();
    void backButtonClicked();
    void autoFillPasswordForUser(const QString &account);
    bool textFieldShouldReturn(QLineEdit *field);
    void checkBoxSelectedStatusDidChange(VLCheckBox *checkBox) override;
    void didReceiveData(const QVariantMap &result);

    // The sign-in option of the boxes: 2 automatic sign-in, 1 save the password, 0 neither.
    int loginOption() const;
    // The local check of the form: the failure text's key, or null when the form may be sent.
    static QString validationFailureKey(const QString &account, const QString &password);
    // The password-recovery page of the region's passport site.
    static QString recoverPasswordAddress();

    QLineEdit *account() const { return m_account; }
    QLineEdit *password() const { return m_password; }
    VLCheckBox *autoLoginCheckBox() const { return m_autoLoginCheckBox; }
    VLCheckBox *savePasswordCheckBox() const { return m_savePasswordCheckBox; }
    VLButton *loginBtn() const { return m_loginBtn; }
    VLButton *registerBtn() const { return m_registerBtn; }
    VLUnderlineButton *forgotPwdBtn() const { return m_forgotPwdBtn; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutForm();

    QWidget *m_column = nullptr;
    QWidget *m_topBg = nullptr;
    QWidget *m_textBg = nullptr;
    QWidget *m_divider = nullptr;
    QLineEdit *m_account = nullptr;
    QLineEdit *m_password = nullptr;
    VLCheckBox *m_autoLoginCheckBox = nullptr;
    VLCheckBox *m_savePasswordCheckBox = nullptr;
    VLButton *m_loginBtn = nullptr;
    VLButton *m_registerBtn = nullptr;
    VLUnderlineButton *m_forgotPwdBtn = nullptr;
};

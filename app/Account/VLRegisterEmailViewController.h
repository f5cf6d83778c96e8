#pragma once

#include "app/Account/VLSignUpFormController.h"

// Sign-up by e-mail address: address and password in one form, then the new account is signed
// in with automatic sign-in and the account page follows. GUI thread.
class VLRegisterEmailViewController : public VLSignUpFormController {
    Q_OBJECT
public:
    explicit VLRegisterEmailViewController(QWidget *parent = nullptr);

    void registerButtonClick() override;
    void didReceiveData(const QVariantMap &result);

    // The local check: the failure text's key, or null when the form may be sent.
    static QString validationFailureKey(const QString &address, const QString &password);

    QLineEdit *account() const { return m_account; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_divider = nullptr;
    QLineEdit *m_account = nullptr;
};

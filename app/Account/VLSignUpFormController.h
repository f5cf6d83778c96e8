#pragma once

#include "app/Base/VLBaseViewController.h"

#include <QVariantMap>

class QLabel;
class QLineEdit;
class VLButton;
class VLUnderlineButton;

// What the two last sign-up forms share (the mobile password step and the e-mail form): the
// banner, the text background with its password field, the agreement box with its label and
// link, the register button, the password rules, and signing the new account in with automatic
// sign-in before the account page is pushed. The box starts ticked; the register button and
// Return in the password field work only while it is. GUI thread.
class VLSignUpFormController : public VLBaseViewController {
    Q_OBJECT
public:
    explicit VLSignUpFormController(const QString &registerTitle, QWidget *parent = nullptr);

    virtual void registerButtonClick() = 0;
    void checkBoxButtonPress();
    void userAgreemenButtonClick();
    void handleLoginResult(const QVariantMap &result);
    void backButtonClicked();

    // The password rules: the failure text's key, or null.
    static QString passwordFailureKey(const QString &password);

    QLineEdit *password() const { return m_password; }
    VLButton *registerBtn() const { return m_registerBtn; }
    VLButton *checkboxBtn() const { return m_checkboxBtn; }
    VLUnderlineButton *vlAgreementBtn() const { return m_vlAgreementBtn; }

protected:
    // Lays out the agreement row and the register button from y in the column; returns the bottom.
    int layoutAgreement(int y);
    void layoutBanner();
    QWidget *column() const { return m_column; }
    QWidget *textBg() const { return m_textBg; }
    void setTextBackground(const QString &ninePatchName);
    // The answer of the sign-up: on success signs the account in (option 2), else the failure
    // text of the service's words.
    void signUpAnswered(const QVariantMap &result, const QString &account,
        std::initializer_list<std::pair<const char *, const char *>> words);

private:
    QWidget *m_topBg = nullptr;
    QWidget *m_column = nullptr;
    QWidget *m_textBg = nullptr;
    QLineEdit *m_password = nullptr;
    VLButton *m_checkboxBtn = nullptr;
    QLabel *m_agreeLabel = nullptr;
    VLUnderlineButton *m_vlAgreementBtn = nullptr;
    VLButton *m_registerBtn = nullptr;
};

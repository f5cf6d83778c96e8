#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class VLCheckBox;

// The sign-in dialog of a page that asks for credentials: the host and realm, a user name, a
// password (never shown) and a box that keeps the credential for the rest of the session. Button
// index 0 is Cancel, 1 is Sign in; closing the dialog otherwise counts as Cancel. GUI thread.
class VLAuthAlertView : public QDialog {
    Q_OBJECT
public:
    // Button indexes.
    enum { CancelButton = 0, LoginButton = 1 };

    VLAuthAlertView(const QString &title, const QString &message, QWidget *parent = nullptr);

    QLineEdit *userNameField() const { return m_userNameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    VLCheckBox *checkBox() const { return m_checkBox; }
    QLabel *messageLabel() const { return m_messageLabel; }
    QPushButton *loginButton() const { return m_loginButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // 2 (kept for the session) when the box is ticked, else 1 (this answer only).
    int credentialPersistence() const;

    // Shows the dialog without blocking; the user name field takes the focus.
    void show();

signals:
    // Once, when the dialog goes: the pressed button's index.
    void dismissedWithButtonIndex(int index);

protected:
    void done(int result) override;

private:
    QLabel *m_messageLabel = nullptr;
    QLineEdit *m_userNameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    VLCheckBox *m_checkBox = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_loginButton = nullptr;
    bool m_dismissed = false;
};

/*
 * Builds a credentials dialog in which the two buttons, Escape and closing the window all end in
 * done(), which turns the result into one signal carrying a button index. The fields and the check
 * box are read through the accessors. Since the dialog deletes itself once closed, a receiver has
 * to take the user name, password and persistence while it handles the signal.
 */
#include "app/MainPage/VLAuthAlertView.h"

#include "app/Base/VLCheckBox.h"
#include "platform/VLLocalization.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

VLAuthAlertView::VLAuthAlertView(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("VLAuthAlertView"));
    setWindowTitle(title);
    setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(this);
    m_messageLabel = new QLabel(message, this);
    m_messageLabel->setAlignment(Qt::AlignCenter);
    // Host and realm come from the server: shown as text, never as markup.
    m_messageLabel->setTextFormat(Qt::PlainText);
    m_userNameField = new QLineEdit(this);
    m_userNameField->setPlaceholderText(VLLocalizedString(QStringLiteral("browser_ssl_auth_username")));
    m_userNameField->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase);
    m_passwordField = new QLineEdit(this);
    m_passwordField->setPlaceholderText(VLLocalizedString(QStringLiteral("browser_ssl_auth_password")));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_passwordField->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    m_checkBox = new VLCheckBox(VLLocalizedString(QStringLiteral("browser_ssl_auth_checkbox_label")), this);
    auto *buttons = new QDialogButtonBox(this);
    m_cancelButton
        = buttons->addButton(VLLocalizedString(QStringLiteral("cancel")), QDialogButtonBox::RejectRole);
    m_loginButton = buttons->addButton(
        VLLocalizedString(QStringLiteral("browser_ssl_auth_login")), QDialogButtonBox::AcceptRole);
    m_loginButton->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_messageLabel);
    layout->addWidget(m_userNameField);
    layout->addWidget(m_passwordField);
    layout->addWidget(m_checkBox);
    layout->addWidget(buttons);
    setMinimumWidth(284);
}

int VLAuthAlertView::credentialPersistence() const
{
    return m_checkBox->isSelected() ? 2 : 1;
}

void VLAuthAlertView::show()
{
    QDialog::show();
    // The field is the timer's context object, so the delayed focus call is dropped if the dialog
    // is destroyed within the 100 ms.
    QTimer::singleShot(100, m_userNameField, [field = m_userNameField] { field->setFocus(); });
}

void VLAuthAlertView::done(int result)
{
    // The flag is set before the signal goes out, so a slot that closes the dialog again causes no
    // second signal. The signal comes before QDialog::done(), which hides the dialog and starts
    // its deletion.
    if (!m_dismissed) {
        m_dismissed = true;
        emit dismissedWithButtonIndex(result == QDialog::Accepted ? LoginButton : CancelButton);
    }
    QDialog::done(result);
}

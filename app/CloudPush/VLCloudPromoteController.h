#pragma once

#include "core/Core/VLViewController.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

// The cloud promotion page ("vl://cloud"): a title, a picture and a button that recommends the
// product by mail. The mail goes to the desktop's mail program as a "mailto:" address with the
// subject and the product site's address (the simplified-Chinese one or the other, by the
// language); when nothing takes it the page asks the user to set up a mailbox. No answer comes back
// from the mail program, so nothing is said after it opened.
//
// Main thread only.
class VLCloudPromoteController : public VLViewController {
    Q_OBJECT
public:
    Q_INVOKABLE VLCloudPromoteController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);

    void loadRequest(const QString &url) override;
    void loadView() override;

    // The mail of the button: subject and body percent-encoded as UTF-8.
    static QUrl recommendationMail();
    // Opens a mail address (tests replace it); true when a program took it.
    using MailOpener = std::function<bool(const QUrl &url)>;
    static void setMailOpener(MailOpener opener);
    // A "mailto:" address without recipient; subject and body percent-encoded as UTF-8.
    static QUrl mailAddress(const QString &subject, const QString &body);
    // Hands the mail to the opener; true when a program took it.
    static bool openMail(const QUrl &mail);

    void buttonClicked();
    // The alert when no mail can be sent: "please_setting_the_mailbox" with "ok".
    void launchMailAppOnDevice();

    QPushButton *button() const { return m_button; }
    QLabel *imageView() const { return m_imageView; }
    QScrollArea *scrollView() const { return m_scrollView; }

private:
    QPointer<QPushButton> m_button;
    QPointer<QLabel> m_imageView;
    QPointer<QScrollArea> m_scrollView;
};

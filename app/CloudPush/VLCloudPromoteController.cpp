/*
 * Builds a page in code with a heading, a picture and a button that recommends the product by
 * mail. A click puts a localized subject and the product site's address into a "mailto:" address
 * and hands it to the mail opener, a function shared by every page of this class. When the opener
 * answers false, an alert about the mailbox is shown instead. The page fetches nothing itself, so
 * a load request is over as soon as it is made.
 */
#include "app/CloudPush/VLCloudPromoteController.h"

#include "core/Utils/SystemUtils.h"
#include "platform/VLAlertView.h"
#include "platform/VLExternalApplication.h"
#include "platform/VLImage.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

bool openWithDesktop(const QUrl &url)
{
    return VLExternalApplication::openURL(url, { QStringLiteral("mailto") });
}

VLCloudPromoteController::MailOpener &mailOpener()
{
    // Made at first use and kept for the life of the program, so a replacement counts for each
    // page until another one is set.
    static VLCloudPromoteController::MailOpener opener = openWithDesktop;
    return opener;
}

} // namespace

VLCloudPromoteController::VLCloudPromoteController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{
    setTitle(VLLocalizedString(QStringLiteral("cloud_promote_title")));
}

void VLCloudPromoteController::loadRequest(const QString &url)
{
    VLViewController::loadRequest(url);
    // No load follows that could end later, so loading is cleared here, after the base class has
    // handled the address.
    setIsLoading(false);
}

void VLCloudPromoteController::loadView()
{
    m_scrollView = new QScrollArea;
    m_scrollView->setObjectName(QStringLiteral("VLCloudPromotePage"));
    // Lets the content grow to the viewport's width, so that the centred widgets sit in the middle
    // of a wide page.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(40, 40, 40, 40);
    layout->setSpacing(24);
    auto *heading = new QLabel(VLLocalizedString(QStringLiteral("cloud_promote_title")));
    QFont big = heading->font();
    big.setPointSize(20);
    heading->setFont(big);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    m_imageView = new QLabel;
    m_imageView->setAlignment(Qt::AlignCenter);
    if (const QPixmap picture = VLImage::named(QStringLiteral("Cloud_Promote")).pixmap(); !picture.isNull())
        m_imageView->setPixmap(picture);
    layout->addWidget(m_imageView);
    m_button = new QPushButton(VLLocalizedString(QStringLiteral("cloud_promote_button_title")));
    m_button->setObjectName(QStringLiteral("cloudPromoteButton"));
    m_button->setMinimumSize(240, 44);
    connect(m_button, &QPushButton::clicked, this, &VLCloudPromoteController::buttonClicked);
    layout->addWidget(m_button, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_scrollView->setWidget(content);
    setView(m_scrollView);
}

QUrl VLCloudPromoteController::recommendationMail()
{
    const QString site
        = VLServiceSettings::stringValue(SystemUtils::isHans() ? QStringLiteral("productSiteAddressHans")
                                                               : QStringLiteral("productSiteAddressIntl"));
    return mailAddress(VLLocalizedString(QStringLiteral("cloud_promote_share_title")), site);
}

QUrl VLCloudPromoteController::mailAddress(const QString &subject, const QString &body)
{
    // Each text is encoded before the parts are joined, so a "&" or "=" in it can't start another
    // field: subject "A&B" with body "x y" gives "mailto:?subject=A%26B&body=x%20y".
    return QUrl::fromEncoded(
        "mailto:?subject=" + QUrl::toPercentEncoding(subject) + "&body=" + QUrl::toPercentEncoding(body));
}

bool VLCloudPromoteController::openMail(const QUrl &mail)
{
    return mailOpener()(mail);
}

void VLCloudPromoteController::setMailOpener(MailOpener opener)
{
    // An empty function brings the desktop opener back, so openMail() can call the stored one
    // without testing it.
    mailOpener() = opener ? std::move(opener) : openWithDesktop;
}

void VLCloudPromoteController::buttonClicked()
{
    if (!openMail(recommendationMail()))
        launchMailAppOnDevice();
}

void VLCloudPromoteController::launchMailAppOnDevice()
{
    auto *alert = new VLAlertView(view(), VLLocalizedString(QStringLiteral("please_setting_the_mailbox")),
        QString(), VLLocalizedString(QStringLiteral("ok")));
    alert->setObjectName(QStringLiteral("mailboxAlert"));
    alert->show([](int) {});
}

/*
 * Shows the user agreement in a web view that fills the screen, with a spinner while it loads. The
 * address is built from the service settings by agreementAddress, which is static so that a form
 * can ask whether there is a page before making this screen.
 */
#include "app/Account/VLUserAgreementViewController.h"

#include "app/Account/VLAccountScreenSupport.h"
#include "app/Base/VLActivityIndicatorView.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLServiceSettings.h"

#include <QPainter>
#include <QUrl>
#include <QWebEngineView>

VLUserAgreementViewController::VLUserAgreementViewController(QWidget *parent)
    : VLBaseViewController(parent)
{
    setObjectName(QStringLiteral("VLUserAgreementViewController"));
    setWindowTitle(VLLocalizedString(QStringLiteral("account_user_agreement_short")));
    const QImage stripes = VLAccountScreenSupport::picture(QStringLiteral("Account_Stripe_Bg")).image();
    // If the picture cannot be loaded, the default background stays.
    if (!stripes.isNull()) {
        QPalette palette = this->palette();
        palette.setBrush(QPalette::Window, QBrush(stripes));
        setPalette(palette);
        setAutoFillBackground(true);
    }
    m_webView = new QWebEngineView(this);
    m_indicator = new VLActivityIndicatorView(this);
    m_indicator->resize(37, 37);
    m_indicator->hide();
    // Connected before load() is called below, so the first start is not missed. The spinner and
    // the web view share a parent, hence the raise.
    connect(m_webView, &QWebEngineView::loadStarted, this, [this] {
        m_indicator->show();
        m_indicator->raise();
        m_indicator->startAnimating();
    });
    // The success flag is ignored: the spinner must go after a failed load too.
    connect(m_webView, &QWebEngineView::loadFinished, this, [this](bool) {
        m_indicator->stopAnimating();
        m_indicator->hide();
    });
    VLAccountScreenSupport::setPopBackButton(this);
    const QString address = agreementAddress();
    if (!address.isEmpty())
        m_webView->load(QUrl(address));
}

QString VLUserAgreementViewController::agreementAddress()
{
    QString host = VLServiceSettings::stringValue(QStringLiteral("userSiteHost"));
    // No site set: no page (the sign-up form then offers no link to it).
    if (host.trimmed().isEmpty())
        return QString();
    // A setting without a scheme gets https; one that names its scheme keeps it.
    if (!host.contains(QLatin1String("://")))
        host.prepend(QLatin1String("https://"));
    return host + QStringLiteral("/convention.html");
}

void VLUserAgreementViewController::resizeEvent(QResizeEvent *event)
{
    VLBaseViewController::resizeEvent(event);
    m_webView->setGeometry(rect());
    // Centres the 37-pixel spinner: a width of 437 puts it at x = 200.
    m_indicator->move((width() - 37) / 2, (height() - 37) / 2);
}

#include "app/CloudPush/VLCloudTabsViewController.h"

#include "app/Base/VLBrowserHost.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLWebRequest.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"
#include "platform/VLServiceSettings.h"

#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEngineNewWindowRequest>

namespace {

// No text selection and no long-press callout on the list.
const QString kNoSelectionScript = QStringLiteral("document.documentElement.style.webkitUserSelect='none';"
                                                  "document.body.style.webkitTouchCallout='none';");

// How long a click or key on the page makes the next link navigation the person's.
constexpr qint64 kUserInputMs = 3000;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

VLCloudTabsViewController::VLCloudTabsViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{
    m_progressStrategy.setDelegate(this);
}

VLCloudTabsViewController::~VLCloudTabsViewController() = default;

bool VLCloudTabsViewController::isTabsPageAvailable()
{
    return !VLServiceSettings::stringValue(QStringLiteral("tabsPageHost")).isEmpty();
}

QString VLCloudTabsViewController::domainStringOfUrl(const QString &url)
{
    if (url.isEmpty())
        return QString();
    const QString address = url.contains(QLatin1String("://")) ? url : QStringLiteral("http://") + url;
    const int slash = address.indexOf(QLatin1Char('/'), address.indexOf(QLatin1String("://")) + 3);
    return slash < 0 ? address : address.left(slash + 1);
}

void VLCloudTabsViewController::loadView()
{
    auto *container = new QWidget;
    container->setObjectName(QStringLiteral("cloudTabsPage"));
    auto *layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *webView = new VLWebView(container);
    webView->setObjectName(QStringLiteral("VLWebView"));
    webView->setDelegate(this);
    connect(webView->page(), &QWebEnginePage::newWindowRequested, this,
        [this](QWebEngineNewWindowRequest &request) {
            // A page opens nothing on its own; a link the person clicked follows the page's rule,
            // which sends any followed link to a tab, one tab per click.
            if (takeUserInput() && request.isUserInitiated())
                openInBackgroundTab(request.requestedUrl());
        });
    layout->addWidget(webView);
    auto *notice = new QLabel(container);
    notice->setObjectName(QStringLiteral("cloudTabsNotice"));
    notice->setTextFormat(Qt::PlainText);
    notice->setAlignment(Qt::AlignCenter);
    notice->setWordWrap(true);
    notice->setContentsMargins(40, 40, 40, 40);
    notice->setAutoFillBackground(true);
    QPalette palette = notice->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(120, 120, 120));
    notice->setPalette(palette);
    QFont font = notice->font();
    font.setPixelSize(18);
    notice->setFont(font);
    notice->hide();
    layout->addWidget(notice);
    m_webView = webView;
    m_notice = notice;
    setView(container);
}

VLWebView *VLCloudTabsViewController::webView()
{
    view();
    return m_webView;
}

QLabel *VLCloudTabsViewController::noticeLabel()
{
    view();
    return m_notice;
}

void VLCloudTabsViewController::loadRequest(const QString &url)
{
    // The tab keeps the internal address; the browser titles the page.
    setUrl(url);
    m_requested = true;
    loadTabsPage();
}

void VLCloudTabsViewController::loadTabsPage()
{
    m_webViewUrl = CloudAppDelegate::generateTabURL();
    VLWebView *web = webView();
    if (!web)
        return;
    if (m_webViewUrl.isEmpty()) {
        // Nobody to show tabs for, or no page to show them on: nothing is requested.
        web->stop();
        web->hide();
        m_notice->setText(VLLocalizedString(VLAccountManager::sharedInstance()->isDefaultUser()
                ? QStringLiteral("cloud_tabs_sign_in_hint")
                : QStringLiteral("cloud_tabs_unavailable")));
        m_notice->show();
        setIsLoading(false);
        return;
    }
    m_notice->hide();
    web->show();
    setIsLoading(true);
    VLWebRequest request;
    request.url = QUrl(m_webViewUrl);
    request.mainDocumentUrl = request.url;
    web->loadRequest(request);
}

void VLCloudTabsViewController::reload()
{
    VLViewController::reload();
    // Someone else signed in (or out) since the last load: their page, not a reload of the old one.
    if (!m_webView || CloudAppDelegate::generateTabURL() != m_webViewUrl || m_webView->url().isEmpty()) {
        loadTabsPage();
        return;
    }
    m_webView->reload();
}

void VLCloudTabsViewController::stopLoading()
{
    VLViewController::stopLoading();
    if (m_webView)
        m_webView->stop();
}

void VLCloudTabsViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    // The first showing comes with the first load, and a load under way is fresh enough.
    if (m_requested && !isLoading())
        reload();
}

void VLCloudTabsViewController::willBeDestroyed()
{
    if (m_webView) {
        m_webView->releaseFrom(this);
    }
    VLViewController::willBeDestroyed();
}

void VLCloudTabsViewController::notifyProgressChanged(float progress)
{
    setLoadingProgress(progress);
    if (delegate())
        delegate()->controllerDidUpdateLoadingProgress(this, progress);
    emit loadingProgressChanged(progress);
}

bool VLCloudTabsViewController::webViewShouldStartLoadWithRequestNavigationType(
    VLWebView * /*webView*/, const VLWebRequest &request, VLWebViewNavigationType type)
{
    if (!request.isMainFrame())
        return true;
    const bool userAsked = takeUserInput();
    const bool followedLink = type == VLWebViewNavigationType::LinkClicked && userAsked;
    const QString target = domainStringOfUrl(request.url.toString(QUrl::FullyEncoded));
    const QString page = domainStringOfUrl(QUrl(m_webViewUrl).toString(QUrl::FullyEncoded));
    if (!page.isEmpty() && target == page && !followedLink) {
        m_progressStrategy.setFinished(false);
        m_progressStrategy.resetProgress();
        return true;
    }
    // Only the person opens tabs: a page's own navigations elsewhere (a script clicking links or
    // setting its address in a loop) load nothing and open nothing.
    if (userAsked)
        openInBackgroundTab(request.url);
    return false;
}

bool VLCloudTabsViewController::takeUserInput()
{
    const bool recent = m_userInput.isValid() && m_userInput.elapsed() < kUserInputMs;
    m_userInput.invalidate();
    return recent;
}

void VLCloudTabsViewController::openInBackgroundTab(const QUrl &url)
{
    // Addresses from the page are another party's: only web addresses are opened.
    if (!isWebAddress(url))
        return;
    if (VLBrowserHost *host = browserHost())
        host->loadUrlOrSearchKeywordInNewTabSetSelected(url.toString(QUrl::FullyEncoded), false);
}

VLBrowserHost *VLCloudTabsViewController::browserHost() const
{
    // The browser is the page's delegate; before it is set, the controller that made the page.
    if (auto *host = dynamic_cast<VLBrowserHost *>(delegate()))
        return host;
    return dynamic_cast<VLBrowserHost *>(viewController());
}

void VLCloudTabsViewController::webViewDidReceiveTap(VLWebView * /*webView*/, const QPoint & /*point*/)
{
    m_userInput.start();
}

void VLCloudTabsViewController::webViewDidReceiveKeyPress(VLWebView * /*webView*/, int key)
{
    // Only the key that follows a link counts: any other key is typing, and a page that opened a
    // link on each would open a tab per key.
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        m_userInput.start();
}

void VLCloudTabsViewController::webViewDidStartLoad(VLWebView * /*webView*/)
{
    setIsLoading(true);
    m_progressStrategy.updateProgress();
}

void VLCloudTabsViewController::webViewDidFinishLoad(VLWebView *webView)
{
    setIsLoading(false);
    m_progressStrategy.setFinished(true);
    webView->runJavaScript(kNoSelectionScript);
}

void VLCloudTabsViewController::webViewDidFailLoadWithError(
    VLWebView * /*webView*/, const VLWebError & /*error*/)
{
    setIsLoading(false);
    m_progressStrategy.setFinished(true);
}

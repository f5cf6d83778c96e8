/*
 * Runs one web view and turns the engine's signals and load callbacks first into stored state
 * (address, title, progress, loading) and then into calls on the delegate. The web view is made on
 * demand, and until then there is no history to move in. A load passes through start and progress
 * to finish or failure, with the spinner switched through setWaiting() along the way. The view has
 * to be cut loose from this object before destruction, which is the work of willBeDestroyed().
 */
#include "app/MainPage/VLBasicWebViewController.h"

#include "app/MainPage/VLBrowserController.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLWebError.h"
#include "core/Core/VLWebRequest.h"
#include "core/Web/VLWebView.h"

#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>

namespace {

// The browser hands local files over as percent-escaped paths.
QUrl addressOf(const QString &url)
{
    // A leading slash alone marks a local path: "/a%20b.html" becomes the file "/a b.html", while
    // other text is parsed as an address.
    if (url.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QUrl::fromPercentEncoding(url.toUtf8()));
    return QUrl(url);
}

// The engine titles a page that has none after its address without the scheme
// ("127.0.0.1:8080/a.html"); for the browser such a page has no title.
bool isUntitled(const QString &title, const QUrl &url)
{
    if (title.trimmed().isEmpty() || title == url.toString())
        return true;
    const QString withoutScheme = url.toString(QUrl::RemoveScheme);
    return withoutScheme.startsWith(QStringLiteral("//")) && title == withoutScheme.mid(2);
}

} // namespace

VLBasicWebViewController::VLBasicWebViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{ }

VLBasicWebViewController::~VLBasicWebViewController() = default;

VLWebView *VLBasicWebViewController::webView()
{
    // Asking for the view first gives loadView() its chance to run and fill m_webView.
    view();
    return m_webView;
}

void VLBasicWebViewController::loadView()
{
    auto *webView = new VLWebView;
    webView->setObjectName(QStringLiteral("VLBasicWebView"));
    webView->setDelegate(this);
    connect(webView, &QWebEngineView::loadProgress, this, &VLBasicWebViewController::progressChanged);
    connect(webView, &QWebEngineView::titleChanged, this, &VLBasicWebViewController::titleChanged);
    connect(webView, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
        // An empty or data address does not replace the stored one, neither here nor when a load
        // finishes.
        if (url.isEmpty() || url.scheme() == QStringLiteral("data"))
            return;
        setUrl(url.toString());
        if (delegate())
            delegate()->controllerDidUpdateUrl(this, this->url());
    });
    connect(webView->page(), &QWebEnginePage::newWindowRequested, this,
        [this](QWebEngineNewWindowRequest &request) {
            // A request for a background tab opens unselected and the other kinds open selected.
            // If the view controller is not a VLBrowserController, nothing opens.
            if (auto *browser = qobject_cast<VLBrowserController *>(viewController()))
                browser->loadUrlOrSearchKeywordInNewTabSetSelected(request.requestedUrl().toString(),
                    request.destination() != QWebEngineNewWindowRequest::InNewBackgroundTab);
        });
    m_webView = webView;
    setView(webView);
}

void VLBasicWebViewController::willBeDestroyed()
{
    if (m_webView) {
        // The delegate and the connections go before stop(), so that nothing the engine reports
        // while stopping reaches a controller that is being taken down.
        m_webView->setDelegate(nullptr);
        disconnect(m_webView, nullptr, this, nullptr);
        disconnect(m_webView->page(), nullptr, this, nullptr);
        m_webView->stop();
        m_webView->release();
    }
    VLViewController::willBeDestroyed();
}

void VLBasicWebViewController::loadRequest(const QString &url)
{
    VLViewController::loadRequest(url);
    VLWebRequest request;
    request.url = addressOf(url);
    request.mainDocumentUrl = request.url;
    webView()->loadRequest(request);
}

bool VLBasicWebViewController::canGoBack() const
{
    return m_webView && m_webView->history()->canGoBack();
}

bool VLBasicWebViewController::canGoForward() const
{
    return m_webView && m_webView->history()->canGoForward();
}

void VLBasicWebViewController::goBack()
{
    VLViewController::goBack();
    if (m_webView)
        m_webView->back();
}

void VLBasicWebViewController::goForward()
{
    VLViewController::goForward();
    if (m_webView)
        m_webView->forward();
}

void VLBasicWebViewController::reload()
{
    VLViewController::reload();
    if (m_webView)
        m_webView->reload();
}

void VLBasicWebViewController::stopLoading()
{
    VLViewController::stopLoading();
    if (m_webView)
        m_webView->stop();
    // Takes the spinner down at once instead of waiting for the engine to report the end.
    setWaiting(false);
}

void VLBasicWebViewController::loadBlankWebView()
{
    if (m_webView)
        m_webView->setHtml(QString());
}

void VLBasicWebViewController::webViewDidStartLoad(VLWebView * /*webView*/)
{
    setIsLoading(true);
    setWaiting(true);
    if (delegate())
        delegate()->controllerDidStartLoad(this);
}

void VLBasicWebViewController::webViewDidFinishLoad(VLWebView *webView)
{
    setIsLoading(false);
    const QString address = webView->url().toString();
    if (!address.isEmpty() && webView->url().scheme() != QStringLiteral("data"))
        setUrl(address);
    const QString pageTitle = webView->title();
    // A page without a title goes by its address, on its tab and in the history.
    setTitle(isUntitled(pageTitle, webView->url()) ? url() : pageTitle);
    setWaiting(false);
    if (auto *d = delegate()) {
        d->controllerDidUpdateUrl(this, url());
        d->controllerDidUpdateTitle(this, title());
        d->controllerDidFinishLoad(this);
        // The delegate is read afresh, because the calls above may have changed it. A page without
        // an address leaves no history record.
        if (delegate() && !url().isEmpty())
            delegate()->controllerUpdateVisitedHistory(this);
    }
}

void VLBasicWebViewController::webViewDidFailLoadWithError(VLWebView * /*webView*/, const VLWebError &error)
{
    setIsLoading(false);
    setWaiting(false);
    // The load is over even when the engine reported no last step: the stop button goes.
    if (loadingProgress() < 1)
        progressChanged(100);
    // A cancelled load or a dismissed sign-in is not reported as a failure, but the loading state
    // above is reset for it all the same.
    if (!error.isCancelled() && error.code != VLWebError::UserCancelledAuthentication && delegate())
        delegate()->controllerDidFailLoadWithError(this, error);
}

void VLBasicWebViewController::progressChanged(int percent)
{
    // The engine counts in percent and the delegate gets a fraction: 40 becomes 0.4, and 120 is
    // clamped to 1.
    setLoadingProgress(float(qBound(0, percent, 100)) / 100.0f);
    if (delegate())
        delegate()->controllerDidUpdateLoadingProgress(this, loadingProgress());
}

void VLBasicWebViewController::titleChanged(const QString &title)
{
    // Untitled pages are left to webViewDidFinishLoad(), which uses the address as their title.
    if (!m_webView || isUntitled(title, m_webView->url()))
        return;
    setTitle(title);
    if (delegate())
        delegate()->controllerDidUpdateTitle(this, title);
}

void VLBasicWebViewController::setWaiting(bool waiting)
{
    // Finish, failure and stopLoading() can each ask for the same stop; only a real change reaches
    // the delegate, so it sees starts and stops alternate.
    if (waiting == m_waiting)
        return;
    m_waiting = waiting;
    if (delegate())
        delegate()->controllerStartOrStopWatingView(this, waiting);
}

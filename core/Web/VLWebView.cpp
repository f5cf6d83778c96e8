#include "core/Web/VLWebView.h"

#include "core/Core/VLWebContextMenuData.h"
#include "core/Core/VLWebEngineErrors.h"
#include "core/Core/VLWebViewDelegate.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Security/VLURLResponse.h"
#include "core/Web/VLEngineDownload.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebPage.h"
#include "core/Web/VLWebProfile.h"
#include "core/Web/VLWebViewExtension.h"
#include "platform/VLAssert.h"
#include "platform/VLDispatch.h"

#include <QAuthenticator>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QWebEngineCertificateError>
#include <QWebEngineContextMenuRequest>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFindTextResult>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>

#include <memory>
#include <utility>

namespace {

VLWebViewNavigationType navigationTypeOf(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked:
        return VLWebViewNavigationType::LinkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted:
        return VLWebViewNavigationType::FormSubmitted;
    case QWebEnginePage::NavigationTypeBackForward:
        return VLWebViewNavigationType::BackForward;
    case QWebEnginePage::NavigationTypeReload:
        return VLWebViewNavigationType::Reload;
    default: // typed by the browser, redirected, started by a script
        return VLWebViewNavigationType::Other;
    }
}

int defaultPort(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

QString mimeTypeOf(const QWebEngineDownloadRequest *download)
{
    return download->mimeType().section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

// The site that offers a file, as the person is told (VLWebDownload::site).
QString siteOf(const QUrl &url, const QUrl &page)
{
    if (url.scheme() == QLatin1String("blob"))
        return QUrl(url.path()).host();
    return url.host().isEmpty() ? page.host() : url.host();
}

// Where a click at the point (in the page's CSS pixels), or a key (to the focused element), went:
// the origin of the frame there, by the address it was given (its own documents may not be read),
// else of the main document; and the address of the data: link there, in the main document or a
// frame of its origin. Run in the browser's own script world, out of the page's reach.
QString locateScript(const QPointF &point, bool key)
{
    return QStringLiteral(
        "(function (x, y, key) {"
        "  function at(d, x, y) { return key ? d.activeElement : d.elementFromPoint(x, y); }"
        "  var e = at(document, x, y);"
        "  var origin = location.origin;"
        "  var framed = false;"
        "  while (e && /^(IFRAME|FRAME|OBJECT|EMBED)$/.test(e.tagName)) {"
        "    if (!framed) {"
        "      framed = true;"
        "      var src = e.getAttribute(e.tagName === 'OBJECT' ? 'data' : 'src');"
        "      if (src) {"
        "        try { origin = new URL(src, document.baseURI).origin; } catch (error) { }"
        "      }"
        "    }"
        "    var inner = null;"
        "    try {"
        "      var r = e.getBoundingClientRect();"
        "      x -= r.left + e.clientLeft;"
        "      y -= r.top + e.clientTop;"
        "      inner = e.contentDocument && at(e.contentDocument, x, y);"
        "    } catch (error) { }"
        "    e = inner;"
        "  }"
        "  var link = e && e.closest ? e.closest('a[href], area[href]') : null;"
        "  return [origin, link && link.protocol === 'data:' ? link.href : ''];"
        "})(%1, %2, %3)")
        .arg(QString::number(point.x(), 'f', 1), QString::number(point.y(), 'f', 1),
            key ? QStringLiteral("true") : QStringLiteral("false"));
}

// Keys that change how the next key types and type nothing themselves.
bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
        return true;
    default:
        return false;
    }
}

bool sameDataAddress(const QUrl &a, const QUrl &b)
{
    return !a.isEmpty()
        && a.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded)
        == b.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

} // namespace

class VLWebView::PageSignalScope {
public:
    explicit PageSignalScope(VLWebView *view)
        : m_view(view)
    {
        ++m_view->m_pageSignalDepth;
    }
    ~PageSignalScope()
    {
        // Gone already if someone deleted the view directly meanwhile.
        if (!m_view)
            return;
        if (--m_view->m_pageSignalDepth == 0 && m_view->m_releaseRequested)
            m_view->deleteLater();
    }
    PageSignalScope(const PageSignalScope &) = delete;
    PageSignalScope &operator=(const PageSignalScope &) = delete;

private:
    QPointer<VLWebView> m_view;
};

namespace {

struct PreloadedPage {
    QPointer<VLWebPage> page;
    QUrl url;
    bool claimed = false;
    bool navigationBegan = false;
};

PreloadedPage &preloadedPage()
{
    static PreloadedPage preload;
    return preload;
}

} // namespace

QWebEnginePage *VLWebView::preloadPage(const QUrl &url)
{
    VL_ASSERT_MAIN_THREAD();
    dropPreloadedPage();
    PreloadedPage &preload = preloadedPage();
    auto *page = new VLWebPage;
    // Nobody could decide on a navigation of a page no view shows yet.
    page->setNavigationHandler([](const QUrl &, QWebEnginePage::NavigationType, bool) {
        preloadedPage().navigationBegan = true;
        return false;
    });
    preload.page = page;
    preload.url = url;
    preload.claimed = false;
    preload.navigationBegan = false;
    page->load(url);
    return page;
}

void VLWebView::dropPreloadedPage()
{
    VL_ASSERT_MAIN_THREAD();
    PreloadedPage &preload = preloadedPage();
    delete preload.page.data();
    preload = PreloadedPage();
}

void VLWebView::prepareWindowForWebViews(QWidget *window)
{
    VL_ASSERT_MAIN_THREAD();
    static const QString kStandInName = QStringLiteral("webViewSurfaceStandIn");
    if (!window || window->findChild<QQuickWidget *>(kStandInName, Qt::FindDirectChildrenOnly))
        return;
    // Qt chooses the window's graphics API when it makes the native window, from the widgets in
    // it at that moment, shown or not; the stand-in says what the web view's render widget will.
    auto *standIn = new QQuickWidget(window);
    standIn->setObjectName(kStandInName);
    standIn->setFocusPolicy(Qt::NoFocus);
    standIn->setAttribute(Qt::WA_TransparentForMouseEvents);
    standIn->hide();
}

VLWebView::PreloadedPageClaim::PreloadedPageClaim(const QUrl &url)
{
    VL_ASSERT_MAIN_THREAD();
    PreloadedPage &preload = preloadedPage();
    m_active = preload.page && !preload.claimed && preload.url == url;
    if (m_active)
        preload.claimed = true;
}

VLWebView::PreloadedPageClaim::~PreloadedPageClaim()
{
    if (m_active)
        preloadedPage().claimed = false;
}

VLWebView::VLWebView(QWidget *parent)
    : QWebEngineView(parent)
{
    VL_ASSERT_MAIN_THREAD();
    PreloadedPage &preload = preloadedPage();
    if (preload.claimed && preload.page && !preload.navigationBegan) {
        m_page = preload.page;
        m_page->setParent(this);
        m_preloadedUrl = preload.url;
        preload = PreloadedPage();
    } else {
        m_page = new VLWebPage(this);
    }
    setPage(m_page);
    m_page->setNavigationHandler([this](const QUrl &url, QWebEnginePage::NavigationType type,
                                     bool isMainFrame) { return decideNavigation(url, type, isMainFrame); });
    connect(m_page, &VLWebPage::resourceStarted, this, &VLWebView::onResourceStarted);
    connect(m_page, &QWebEnginePage::loadProgress, this, &VLWebView::onLoadProgress);
    connect(m_page, &QWebEnginePage::loadingChanged, this, &VLWebView::onLoadingChanged);
    connect(m_page, &QWebEnginePage::authenticationRequired, this,
        [this](const QUrl &url, QAuthenticator *authenticator) {
            onAuthenticationRequired(url, authenticator, QString());
        });
    connect(m_page, &QWebEnginePage::proxyAuthenticationRequired, this, &VLWebView::onAuthenticationRequired);
    connect(m_page, &QWebEnginePage::certificateError, this, &VLWebView::onCertificateError);
    VLWebProfile::setDownloadHandler(
        m_page, [this](QWebEngineDownloadRequest *download, const VLWebNavigation &led) {
            onDownloadRequested(download, led);
        });
    m_longPressTimer.setSingleShot(true);
    m_longPressTimer.setInterval(longPressMs);
    connect(&m_longPressTimer, &QTimer::timeout, this, &VLWebView::onLongPress);
    watchInput(focusProxy());
    // A new render process renders with a widget of its own.
    connect(m_page, &QWebEnginePage::renderProcessPidChanged, this, [this] { watchInput(focusProxy()); });
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { watchInput(focusProxy()); });
}

VLWebView::~VLWebView()
{
    VL_ASSERT_MAIN_THREAD();
    // The page goes with this view (it is a child); it must not ask a half-destroyed view.
    m_page->setNavigationHandler(nullptr);
    disconnect(m_page, nullptr, this, nullptr);
    VLWebProfile::setDownloadHandler(m_page, nullptr);
}

void VLWebView::resetLoadingState()
{
    VL_ASSERT_MAIN_THREAD();
    m_currentLoadedResourceCount = 0;
    m_totalResourceCount = 0;
}

void VLWebView::loadRequest(const VLWebRequest &request)
{
    VL_ASSERT_MAIN_THREAD();
    m_requestToLoad = request;
    QWebEngineHttpRequest httpRequest(request.url);
    const QByteArray mark = VLURLProtocolHeaderFieldAction.toLatin1();
    for (const auto &header : request.headers) {
        if (header.first.compare(mark, Qt::CaseInsensitive) != 0)
            httpRequest.setHeader(header.first, header.second);
    }
    // A preloaded page's load of this very request is already under way.
    const QUrl preloaded = std::exchange(m_preloadedUrl, QUrl());
    if (!preloaded.isEmpty() && preloaded == request.url && httpRequest.headers().isEmpty())
        return;
    m_page->load(httpRequest);
}

void VLWebView::downloadAddress(const QUrl &url, const QString &tag)
{
    VL_ASSERT_MAIN_THREAD();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return;
    m_page->expectChosenDownload(url, tag);
    // The engine's own downloads of what its last menu named send the Referer the page's policy
    // gives for that link or picture; it has no other way to send one.
    switch (lastMenuNames(url)) {
    case MenuTarget::Link:
        m_page->triggerAction(QWebEnginePage::DownloadLinkToDisk);
        break;
    case MenuTarget::Picture:
        m_page->triggerAction(QWebEnginePage::DownloadImageToDisk);
        break;
    case MenuTarget::None:
        m_page->download(url);
        break;
    }
}

VLWebView::MenuTarget VLWebView::lastMenuNames(const QUrl &url) const
{
    const QWebEngineContextMenuRequest *menu = lastContextMenuRequest();
    if (!menu)
        return MenuTarget::None;
    const QUrl wanted = url.adjusted(QUrl::RemoveFragment);
    if (menu->linkUrl().adjusted(QUrl::RemoveFragment) == wanted)
        return MenuTarget::Link;
    if (menu->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage
        && menu->mediaUrl().adjusted(QUrl::RemoveFragment) == wanted)
        return MenuTarget::Picture;
    return MenuTarget::None;
}

void VLWebView::runJavaScript(const QString &script, std::function<void(const QVariant &)> callback)
{
    VL_ASSERT_MAIN_THREAD();
    if (!callback) {
        m_page->runJavaScript(script, QWebEngineScript::MainWorld);
        return;
    }
    m_page->runJavaScript(script, QWebEngineScript::MainWorld, std::move(callback));
}

std::optional<QVariant> VLWebView::evaluateJavaScript(const QString &script, int timeoutMs)
{
    VL_ASSERT_MAIN_THREAD();
    return VLExtension::evaluateJavaScript(m_page, script, timeoutMs);
}

QString VLWebView::stringByEvaluatingJavaScriptFromString(const QString &script)
{
    const std::optional<QVariant> result = evaluateJavaScript(script);
    if (!result || !result->isValid())
        return QString();
    if (result->typeId() == QMetaType::Double) {
        const double number = result->toDouble();
        if (number == static_cast<double>(static_cast<qint64>(number)))
            return QString::number(static_cast<qint64>(number));
    }
    return result->toString();
}

void VLWebView::release()
{
    // Posted even on the main thread: the caller may be inside a page signal that has not entered
    // this view's handling yet.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_pageSignalDepth > 0)
                m_releaseRequested = true;
            else
                deleteLater();
        },
        Qt::QueuedConnection);
}

void VLWebView::releaseFrom(QObject *owner)
{
    setDelegate(nullptr);
    disconnect(this, nullptr, owner, nullptr);
    disconnect(page(), nullptr, owner, nullptr);
    stop();
    setParent(nullptr);
    release();
}

void VLWebView::pageGoBack()
{
    m_browserStepsInHistory = true;
    back();
}

void VLWebView::pageGoForward()
{
    m_browserStepsInHistory = true;
    forward();
}

bool VLWebView::decideNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame)
{
    VLWebRequest request;
    request.url = url;
    request.mainDocumentUrl = isMainFrame ? url : m_page->url();
    if (isMainFrame) {
        // The engine calls an address the browser opens typed; a redirect is the page's or its
        // server's, even of the browser's own load.
        request.byBrowser = type == QWebEnginePage::NavigationTypeTyped
            || (type == QWebEnginePage::NavigationTypeBackForward && m_browserStepsInHistory);
        m_browserStepsInHistory = false;
        // The headers of a load the browser asked for belong to its first decision only; a
        // redirect of the current load is sent again with the same headers.
        if (m_requestToLoad && m_requestToLoad->url == url)
            request.headers = m_requestToLoad->headers;
        else if (type == QWebEnginePage::NavigationTypeRedirect)
            request.headers = m_currentRequest.headers;
        m_requestToLoad.reset();
    }
    PageSignalScope scope(this);
    bool accepted = true;
    if (m_delegate) {
        QPointer<VLWebView> self(this);
        accepted = m_delegate->webViewShouldStartLoadWithRequestNavigationType(
            this, request, navigationTypeOf(type));
        if (!self)
            return false;
    }
    if (!isMainFrame)
        return accepted;
    m_navigationMayAskTrust = accepted ? url.adjusted(QUrl::RemoveFragment) : QUrl();
    // A server's redirect goes on with the same load: the counts and the answers given so far stay.
    const bool redirect = type == QWebEnginePage::NavigationTypeRedirect;
    if (!redirect)
        m_refusedNavigation = accepted ? QUrl() : url;
    if (accepted) {
        m_currentRequest = request;
        if (!redirect) {
            m_authenticationAttempts.clear();
            resetLoadingState();
        }
    }
    return accepted;
}

void VLWebView::onResourceStarted()
{
    ++m_totalResourceCount;
    m_finishLoading = false;
}

void VLWebView::onLoadProgress(int progress)
{
    // The page's progress is the share of its work done so far; the same share of the started
    // resources is taken as done.
    tickUpTo(static_cast<quint32>(quint64(m_totalResourceCount) * quint64(qBound(0, progress, 100)) / 100));
}

void VLWebView::onLoadingChanged(const QWebEngineLoadingInfo &info)
{
    // The engine starts and then stops a main-frame load that was refused; for the page logic a
    // refused navigation never started.
    if (!m_refusedNavigation.isEmpty() && info.url() == m_refusedNavigation) {
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus)
            m_refusedNavigation.clear();
        return;
    }
    PageSignalScope scope(this);
    QPointer<VLWebView> self(this);
    m_loading = info.status() == QWebEngineLoadingInfo::LoadStartedStatus;
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
        if (m_delegate)
            m_delegate->webViewDidStartLoad(this);
        return;
    }
    // The load is over: whatever started has ended, one way or the other.
    tickUpTo(m_totalResourceCount);
    if (!self || !m_delegate)
        return;
    const auto source = static_cast<VLWebEngineErrors::Source>(info.errorDomain());
    switch (info.status()) {
    case QWebEngineLoadingInfo::LoadSucceededStatus:
        m_delegate->webViewDidFinishLoad(this);
        break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
        m_delegate->webViewDidFailLoadWithError(this,
            VLWebError {
                VLWebEngineErrors::URLErrorDomain, VLWebError::Cancelled, info.errorString(), info.url() });
        break;
    default:
        // A server's answer with an error status is shown like any page.
        if (source == VLWebEngineErrors::Source::HttpStatus) {
            m_delegate->webViewDidFinishLoad(this);
            break;
        }
        m_delegate->webViewDidFailLoadWithError(
            this, VLWebEngineErrors::webError(info.errorCode(), source, info.errorString(), info.url()));
        break;
    }
}

void VLWebView::tickUpTo(quint32 count)
{
    PageSignalScope scope(this);
    QPointer<VLWebView> self(this);
    count = qMin(count, m_totalResourceCount);
    while (self && m_currentLoadedResourceCount < count) {
        ++m_currentLoadedResourceCount;
        if (m_delegate)
            m_delegate->webViewDidUpdateProgress(this);
    }
}

void VLWebView::onAuthenticationRequired(
    const QUrl &url, QAuthenticator *authenticator, const QString &proxyHost)
{
    const bool proxy = !proxyHost.isEmpty();
    VLAuthenticationChallenge::ProtectionSpace space;
    space.url = url;
    space.host = proxy ? proxyHost : url.host();
    space.port = proxy ? -1 : defaultPort(url);
    space.realm = authenticator->realm();
    space.authenticationMethod = QStringLiteral("http");
    const QString key
        = QStringLiteral("%1|%2:%3|%4").arg(proxy).arg(space.host).arg(space.port).arg(space.realm);
    const int failures = m_authenticationAttempts.value(key);
    m_authenticationAttempts.insert(key, failures + 1);

    auto challenge = std::make_shared<VLAuthenticationChallenge>(
        proxy ? VLAuthenticationChallenge::Kind::Proxy : VLAuthenticationChallenge::Kind::Server, space,
        failures);
    PageSignalScope scope(this);
    QPointer<VLWebView> self(this);
    if (m_delegate)
        m_delegate->webviewDidReceiveAuthenticationChallenge(this, challenge);
    else
        challenge->continueWithoutCredential();
    // The engine needs the answer before this call returns.
    if (!VLAuthenticationChallenge::waitForAnswer(challenge, [&] { return !self; }))
        return;
    if (challenge->disposition() == VLAuthenticationChallenge::Disposition::UseCredential) {
        authenticator->setUser(challenge->user());
        authenticator->setPassword(challenge->password());
    } else {
        // Without credentials: the server's refusal shows as its page.
        *authenticator = QAuthenticator();
    }
}

void VLWebView::onCertificateError(const QWebEngineCertificateError &error)
{
    QWebEngineCertificateError pending = error;
    // Only the navigation the tab shows may ask, and only once: whatever else of the page meets a
    // certificate that is not trusted (a sub-resource, a frame, an icon) is refused at once.
    const QUrl address = error.url().adjusted(QUrl::RemoveFragment);
    if (m_navigationMayAskTrust.isEmpty() || address != m_navigationMayAskTrust) {
        pending.rejectCertificate();
        return;
    }
    m_navigationMayAskTrust.clear();
    // Held back, so that the delegate may answer later; answered by nobody, it is rejected.
    pending.defer();
    VLAuthenticationChallenge::ProtectionSpace space;
    space.url = error.url();
    space.host = error.url().host();
    space.port = defaultPort(error.url());
    space.authenticationMethod = QStringLiteral("servertrust");
    space.certificateError = error.description();
    auto challenge
        = std::make_shared<VLAuthenticationChallenge>(VLAuthenticationChallenge::Kind::ServerTrust, space);
    QPointer<QWebEnginePage> page(m_page);
    challenge->setAnswerHandler([pending, page](const VLAuthenticationChallenge &c) {
        // A certificate the engine does not let anyone override stays rejected.
        const bool trust = c.disposition() == VLAuthenticationChallenge::Disposition::UseCredential
            && pending.isOverridable();
        auto decide = [pending, page, trust]() mutable {
            if (!page)
                return;
            if (trust)
                pending.acceptCertificate();
            else
                pending.rejectCertificate();
        };
        if (VLDispatch::isMainThread())
            decide();
        else
            VLDispatch::mainAsync(decide);
    });
    PageSignalScope scope(this);
    if (m_delegate)
        m_delegate->webviewDidReceiveAuthenticationChallenge(this, challenge);
    else
        challenge->continueWithoutCredential();
}

void VLWebView::onDownloadRequested(QWebEngineDownloadRequest *download, const VLWebNavigation &led)
{
    // Only the requests of m_page come here (VLWebProfile::setDownloadHandler).
    if (!download)
        return;
    VLWebDownload offer;
    offer.response.url = download->url();
    offer.response.MIMEType = mimeTypeOf(download);
    offer.response.expectedContentLength = download->totalBytes();
    offer.response.suggestedFilename = VLEngineDownload::fileNameOf(download);
    offer.method = led.method;
    offer.pageUrl = led.byBrowser && !led.chosen ? QUrl() : led.pageUrl;
    offer.chosen = led.chosen;
    offer.tag = led.tag;
    offer.site = siteOf(offer.response.url, led.pageUrl);
    const quint64 activation = led.byBrowser ? 0 : led.activation;
    if (!led.byBrowser && !(activation && m_page->mayUseActivation(led))) {
        // Nobody asked for it: nothing of it is written.
        download->cancel();
        offerDownload(offer);
        return;
    }
    // The engine's answer is the download: asking the server again would send a second request
    // without the page's Referer or sign-in, and spend a link that serves once.
    offer.engine = VLEngineDownload::hold(download, offer.method, offer.pageUrl);
    if (!offer.engine)
        return;
    if (led.byBrowser) {
        offer.askedByThePerson = true;
        offerDownload(offer);
        return;
    }
    // The click counts for the document it went to: the one that started the navigation. A data:
    // address names none: it counts only for the link to that very address, which the click hit.
    const QPointer<VLWebView> self(this);
    m_page->whenActivationLocated(
        activation, [self, offer, led](const VLWebPage::ActivationPlace &clicked) mutable {
            if (!self)
                return;
            const bool data = offer.response.url.scheme() == QLatin1String("data");
            offer.askedByThePerson = !clicked.origin.isEmpty()
                && (data ? sameDataAddress(clicked.dataLink, offer.response.url)
                         : led.initiator.isEmpty() || led.initiator == clicked.origin)
                && self->m_page->useActivation(led);
            self->offerDownload(offer);
        });
}

void VLWebView::offerDownload(VLWebDownload offer)
{
    if (!offer.askedByThePerson && offer.engine) {
        offer.engine->drop();
        offer.engine.reset();
    }
    PageSignalScope scope(this);
    if (m_delegate)
        m_delegate->webViewDidReceiveDownloadResponse(this, offer);
}

bool VLWebView::focusTakesText() const
{
    // The engine tells its input widget whether the focused element of any frame, whatever its
    // origin, takes text.
    return m_inputWidget && m_inputWidget->inputMethodQuery(Qt::ImEnabled).toBool();
}

void VLWebView::noteActivation(const QPointF &point, bool key)
{
    const quint64 id = m_page->noteActivation();
    const qreal zoom = m_page->zoomFactor() > 0 ? m_page->zoomFactor() : 1.0;
    const QPointer<VLWebPage> page(m_page);
    m_page->runJavaScript(locateScript(point / zoom, key), QWebEngineScript::ApplicationWorld,
        [page, id](const QVariant &place) {
            const QVariantList found = place.toList();
            if (page)
                page->locateActivation(id, { found.value(0).toString(), QUrl(found.value(1).toString()) });
        });
}

QUrl VLWebView::pageUrl() const
{
    return m_page->url();
}

QString VLWebView::pageTitle() const
{
    return m_page->title();
}

bool VLWebView::canPageGoBack() const
{
    return m_page->history()->canGoBack();
}

bool VLWebView::canPageGoForward() const
{
    return m_page->history()->canGoForward();
}

void VLWebView::runPageScript(const QString &script, std::function<void(const QVariant &)> callback)
{
    VL_ASSERT_MAIN_THREAD();
    if (!callback)
        callback = [](const QVariant &) {};
    m_page->runJavaScript(script, QWebEngineScript::ApplicationWorld, std::move(callback));
}

void VLWebView::findInPage(
    const QString &text, bool backward, std::function<void(int activeMatch, int numberOfMatches)> callback)
{
    VL_ASSERT_MAIN_THREAD();
    const QWebEnginePage::FindFlags flags
        = backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags();
    m_page->findText(text, flags, [callback = std::move(callback)](const QWebEngineFindTextResult &result) {
        if (callback)
            callback(result.activeMatch(), result.numberOfMatches());
    });
}

void VLWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QWebEngineContextMenuRequest *request = lastContextMenuRequest();
    if (!request || !m_delegate) {
        QWebEngineView::contextMenuEvent(event);
        return;
    }
    VLWebContextMenuData data;
    data.linkUrl = request->linkUrl();
    data.linkText = request->linkText();
    if (request->mediaType() == QWebEngineContextMenuRequest::MediaTypeImage)
        data.imageUrl = request->mediaUrl();
    data.selectedText = request->selectedText();
    data.isEditable = request->isContentEditable();
    PageSignalScope scope(this);
    QPointer<VLWebView> self(this);
    if (m_delegate->webViewShowContextMenu(this, data, event->pos()) || !self) {
        event->accept();
        return;
    }
    QMenu *menu = createStandardContextMenu();
    if (m_delegate)
        m_delegate->webViewWillShowStandardContextMenu(this, data, menu);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

bool VLWebView::event(QEvent *event)
{
    // The engine makes the widget that takes the page's input when it first renders, and a new
    // one whenever another render process takes the page over (another site typed in the tab):
    // it adopts the new widget first and makes it the focus proxy only afterwards, so the proxy
    // is looked at again once the engine is done. (Only that one: menus and pop-ups are children
    // of the view as well.)
    const QEvent::Type type = event->type();
    if (type == QEvent::ChildAdded || type == QEvent::ChildPolished || type == QEvent::ChildRemoved) {
        watchInput(focusProxy());
        QMetaObject::invokeMethod(
            this, [this] { watchInput(focusProxy()); }, Qt::QueuedConnection);
    }
    return QWebEngineView::event(event);
}

void VLWebView::watchInput(QWidget *widget)
{
    if (!widget || widget == m_inputWidget)
        return;
    if (m_inputWidget)
        m_inputWidget->removeEventFilter(this);
    m_inputWidget = widget;
    widget->installEventFilter(this);
    // The render widget of a view that is hidden (a tab in the background) lets go of its scene and
    // the textures of the page's last frame, which it would otherwise keep for as long as the tab
    // lives; shown again, it draws the page's current frame anew.
    if (auto *scene = qobject_cast<QQuickWidget *>(widget))
        scene->quickWindow()->setPersistentSceneGraph(false);
}

bool VLWebView::eventFilter(QObject *watched, QEvent *event)
{
    // Watched only: the page gets every event as well.
    if (watched == m_inputWidget) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton) {
                noteActivation(mouse->position(), false);
                m_pressPoint = mouse->position().toPoint();
                m_pressIsLong = false;
                m_longPressTimer.start();
            }
            break;
        }
        case QEvent::MouseMove: {
            const QPoint moved = static_cast<QMouseEvent *>(event)->position().toPoint() - m_pressPoint;
            if (m_longPressTimer.isActive() && moved.manhattanLength() > 10)
                m_longPressTimer.stop();
            break;
        }
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton
                && m_longPressTimer.isActive()) {
                m_longPressTimer.stop();
                if (m_delegate && !m_pressIsLong) {
                    PageSignalScope scope(this);
                    m_delegate->webViewDidReceiveTap(this, m_pressPoint);
                }
            }
            break;
        case QEvent::KeyPress:
            // Typing is no consent: a key into a text field (a search box whose keys start a
            // download) or a modifier alone counts for nothing.
            if (!static_cast<QKeyEvent *>(event)->isAutoRepeat()
                && !isModifierKey(static_cast<QKeyEvent *>(event)->key()) && !focusTakesText())
                noteActivation(QPointF(), true);
            if (m_delegate && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
                PageSignalScope scope(this);
                m_delegate->webViewDidReceiveKeyPress(this, static_cast<QKeyEvent *>(event)->key());
            }
            break;
        default:
            break;
        }
    }
    return QWebEngineView::eventFilter(watched, event);
}

void VLWebView::onLongPress()
{
    if (!m_inputWidget)
        return;
    m_pressIsLong = true;
    // The engine opens its context menu on a secondary click; it answers with what lies at the
    // point (contextMenuEvent).
    const QPointF point(m_pressPoint);
    const QPointF global = m_inputWidget->mapToGlobal(point);
    QMouseEvent press(QEvent::MouseButtonPress, point, global, Qt::RightButton,
        Qt::LeftButton | Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_inputWidget, &press);
    QMouseEvent release(
        QEvent::MouseButtonRelease, point, global, Qt::RightButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(m_inputWidget, &release);
}

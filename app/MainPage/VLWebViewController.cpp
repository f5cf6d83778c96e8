#include "app/MainPage/VLWebViewController.h"

#include "app/Base/VLAcceptDelay.h"
#include "app/Base/VLApplicationServices.h"
#include "app/Base/VLCheckBox.h"
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/CloudPush/VLCloudAppMenuItemTarget.h"
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLLoadErrorView.h"
#include "app/MainPage/VLTabSheet.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Core/VLWebError.h"
#include "core/Core/VLWebPageInterface.h"
#include "core/Core/VLWebRequest.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Library/Network/VLCappedReply.h"
#include "core/Library/Network/VLServiceRequest.h"
#include "core/ReadMode/VLReadModeSupport.h"
#include "core/Security/VLURLProtocol.h"
#include "core/Security/VLURLResponse.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLBrowserUtils.h"
#include "core/Utils/VLFreeFileName.h"
#include "core/Utils/VLShownHost.h"
#include "core/Utils/VL_Regex.h"
#include "core/Web/VLEngineDownload.h"
#include "core/Web/VLWebDownload.h"
#include "core/Web/VLWebView.h"
#include "platform/VLExternalApplication.h"
#include "platform/VLLocalization.h"
#include "platform/VLStringFormat.h"

#include "platform/VLPhotoAlbum.h"

#include <QApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineNewWindowRequest>

#include <utility>

const QString VLWebViewController::VLNewTabTag = QStringLiteral("#vorlane-newtab#");
const QStringList VLWebViewController::supportedSchemes
    = { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("vl-newtab") };
const QStringList VLWebViewController::externalSchemes
    = { QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms"), QStringLiteral("magnet") };

namespace {

// The kind of program an address of another application's scheme goes to, as the user knows it.
QString programKind(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return VLLocalizedString("external_program_mail");
    if (scheme == QLatin1String("tel"))
        return VLLocalizedString("external_program_phone");
    if (scheme == QLatin1String("sms"))
        return VLLocalizedString("external_program_sms");
    return VLLocalizedString("external_program_share");
}

// Another program gets the address only once the user agreed: a page cannot start one behind the
// user's back, and one click asks one question (while it is open, further hand-offs are dropped).
// The address shows as plain text, whatever markup it carries. True when the question was put.
bool askThenHandOff(const QUrl &url)
{
    static QPointer<QMessageBox> asking;
    if (asking || !VLExternalApplication::canOpenURL(url, VLWebViewController::externalSchemes))
        return false;
    // The address fills the format, it is never the format.
    auto *box = new QMessageBox(QMessageBox::Question, VLLocalizedString("external_program_title"),
        VLStringWithFormat(
            VLLocalizedString("external_program_message"), { programKind(url), url.toDisplayString() }),
        QMessageBox::Open | QMessageBox::Cancel, QApplication::activeWindow());
    box->button(QMessageBox::Open)->setText(VLLocalizedString("external_program_open"));
    box->button(QMessageBox::Cancel)->setText(VLLocalizedString("cancel"));
    box->setTextFormat(Qt::PlainText);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setEscapeButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("VLExternalApplicationQuestion"));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, url](QAbstractButton *button) {
        if (box->standardButton(button) == QMessageBox::Open)
            VLExternalApplication::openURL(url, VLWebViewController::externalSchemes);
    });
    asking = box;
    box->open();
    return true;
}

VLWebViewController::ExternalOpener &externalOpener()
{
    static VLWebViewController::ExternalOpener opener = askThenHandOff;
    return opener;
}

// The engine titles a page that has none after its address, without the scheme; for the browser
// such a page has no title.
bool isUntitled(const QString &title, const QUrl &url)
{
    if (title.trimmed().isEmpty() || title == url.toString())
        return true;
    // The engine writes an international host in the form its own check chooses: either.
    for (const QString &withoutScheme :
        { url.toString(QUrl::RemoveScheme), url.toString(QUrl::RemoveScheme | QUrl::EncodeUnicode) }) {
        if (withoutScheme.startsWith(QStringLiteral("//")) && title == withoutScheme.mid(2))
            return true;
    }
    return false;
}

// The browser hands local files over as percent-escaped paths; anything else that is no usable
// address is read as a person would type it.
QUrl addressOf(const QString &address)
{
    if (address.startsWith(QLatin1Char('/')))
        return QUrl::fromLocalFile(QUrl::fromPercentEncoding(address.toUtf8()));
    QUrl url(address);
    if (!url.isValid() || url.scheme().isEmpty())
        url = QUrl::fromUserInput(address);
    return url;
}

QByteArray markHeader()
{
    return VLURLProtocolHeaderFieldAction.toLatin1();
}

// The width a file's name may take in the download question: what the tab leaves beside the
// question's icon and margins, within bounds.
constexpr int minimumNameWidth = 160;
constexpr int maximumNameWidth = 420;
constexpr int questionChromeWidth = 200;

// The name within width: its middle elided, its extension kept whole so the person sees what kind
// of file it is.
QString elidedFileName(const QString &name, const QFontMetrics &metrics, int width)
{
    if (metrics.horizontalAdvance(name) <= width)
        return name;
    QString base;
    QString extension;
    VLFreeFileName::splitName(name, &base, &extension);
    const QString tail = extension.isNull() ? QString() : QLatin1Char('.') + extension;
    const int tailWidth = metrics.horizontalAdvance(tail);
    if (tail.isEmpty() || tailWidth > width / 2)
        return metrics.elidedText(name, Qt::ElideMiddle, width);
    return metrics.elidedText(base, Qt::ElideMiddle, width - tailWidth) + tail;
}

// Credentials the user asked to keep, for the running session only: there is no secure store to
// keep them beyond it. Keyed by the protection space.
struct SessionCredentials {
    QMutex lock;
    QHash<QString, QPair<QString, QString>> credentials;
};

SessionCredentials &sessionCredentials()
{
    static SessionCredentials store;
    return store;
}

QString spaceKey(VLAuthenticationChallenge::Kind kind, const QString &host, int port, const QString &realm)
{
    return QStringLiteral("%1|%2:%3|%4").arg(int(kind)).arg(host).arg(port).arg(realm);
}

QString spaceKey(const VLAuthenticationChallenge &challenge)
{
    const auto &space = challenge.protectionSpace();
    return spaceKey(challenge.kind(), space.host, space.port, space.realm);
}

// The host of a trust question in one form, whichever form it came in.
QString trustHostKey(const VLAuthenticationChallenge &challenge)
{
    return QString::fromLatin1(QUrl::toAce(challenge.protectionSpace().host)).toLower();
}

} // namespace

VLWebViewController::VLWebViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{
    m_progressStrategy.setDelegate(this);
}

VLWebViewController::~VLWebViewController()
{
    VLURLProtocol::removeDelegate(this);
}

void VLWebViewController::setExternalOpener(ExternalOpener opener)
{
    // None given: the question and the desktop again.
    externalOpener() = opener ? std::move(opener) : ExternalOpener(askThenHandOff);
}

VLWebPageInterface *VLWebViewController::page()
{
    if (!m_page)
        view();
    return m_page;
}

VLWebView *VLWebViewController::webView()
{
    page();
    return m_webView;
}

QByteArray VLWebViewController::saveHistory()
{
    VLWebView *view = webView();
    if (!view || !view->page())
        return QByteArray();
    QByteArray saved;
    QDataStream out(&saved, QIODevice::WriteOnly);
    out << *view->page()->history();
    return out.status() == QDataStream::Ok ? saved : QByteArray();
}

bool VLWebViewController::restoreHistory(const QByteArray &saved)
{
    VLWebView *view = webView();
    if (!view || !view->page() || saved.isEmpty())
        return false;
    QDataStream in(saved);
    in >> *view->page()->history();
    return in.status() == QDataStream::Ok;
}

void VLWebViewController::loadView()
{
    auto *container = new QWidget;
    if (!m_page) {
        auto *webView = new VLWebView(container);
        webView->setObjectName(QStringLiteral("VLWebView"));
        webView->setDelegate(this);
        connect(webView, &QWebEngineView::titleChanged, this, [this](const QString &title) {
            // The tab follows a title the page sets while it is shown.
            if (!m_webView || isUntitled(title, m_webView->url()) || title == this->title())
                return;
            setTitle(title);
            if (delegate())
                delegate()->controllerDidUpdateTitle(this, title);
        });
        connect(webView, &QWebEngineView::urlChanged, this, [this](const QUrl &now) {
            // A move within the page (a link to "#part") loads nothing, yet it is a step back and
            // forth can take: the address and the buttons follow it. So does the document a
            // navigation of the page's own committed (the engine shows its address only then).
            const QUrl was(url());
            if (now == was || now.isEmpty() || now.scheme() == QLatin1String("data"))
                return;
            const bool withinThePage = (now.hasFragment() || was.hasFragment())
                && now.adjusted(QUrl::RemoveFragment) == was.adjusted(QUrl::RemoveFragment);
            if (!withinThePage && !std::exchange(m_pageNavigationPending, false))
                return;
            setUrl(now.toString());
            if (delegate())
                delegate()->controllerDidUpdateUrl(this, url());
        });
        connect(webView->page(), &QWebEnginePage::newWindowRequested, this,
            [this](QWebEngineNewWindowRequest &request) {
                // A link or script asking for a new window opens a tab, but a page never opens
                // one on its own: only a user's click or key does.
                if (!request.isUserInitiated())
                    return;
                openInNewTab(request.requestedUrl().toString(),
                    request.destination() != QWebEngineNewWindowRequest::InNewBackgroundTab);
            });
        auto *layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(webView);
        m_webView = webView;
        m_page = webView;
    }
    setView(container);
    m_singleTapPoint = noTapPoint;
    m_requestCountForDownload = 0;
    m_isDownloadingResource = false;
}

void VLWebViewController::willBeDestroyed()
{
    // What is still open for this tab ends now, each with its one answer.
    const auto pending = m_pendingChallenges;
    m_pendingChallenges.clear();
    for (const auto &challenge : pending)
        challenge->cancel();
    if (m_dialog)
        m_dialog->close();
    m_waitingDownloads.clear();
    if (m_downloadQuestion)
        m_downloadQuestion->deleteLater();
    m_contextMenu.reset();
    VLURLProtocol::removeDelegate(this);
    for (const auto &load : m_markedLoads) {
        if (!load)
            continue;
        // A file the person asked for goes on without its tab: nobody is left to ask, and the
        // download list holds it.
        const QNetworkRequest asked = load->request();
        load->stopLoading();
        load->deleteLater();
        if (auto *manager = VLDownloadManager::sharedInstance())
            manager->downloadResourceAtURLWithIdentifier(asked.url().toString(),
                QString::fromUtf8(asked.rawHeader(VLURLProtocolHeaderFieldIdentifier.toLatin1())));
    }
    m_markedLoads.clear();
    if (m_webView) {
        m_webView->releaseFrom(this);
    }
    m_page = nullptr;
    VLViewController::willBeDestroyed();
}

// Loading

QUrl VLWebViewController::urlOfAddress(const QString &address)
{
    return addressOf(address);
}

void VLWebViewController::loadRequest(const QString &address)
{
    if (m_isSupportReadmode && address != url())
        resetReadmode();
    VLViewController::loadRequest(address);
    VLWebRequest request;
    request.url = addressOf(address);
    request.mainDocumentUrl = request.url;
    // A load the browser asks for is nobody's tap on the page.
    m_singleTapPoint = noTapPoint;
    page()->loadPageRequest(request);
    m_logHistory = true;
    m_requestCountForDownload = 0;
    // The user asked for this address: it may ask for a sign-in, or for trust, again.
    forgetRefusedSignIns();
    forgetRefusedTrust();
    hideLoadError();
}

bool VLWebViewController::canGoBack() const
{
    return m_page && m_page->canPageGoBack();
}

bool VLWebViewController::canGoForward() const
{
    return m_page && m_page->canPageGoForward();
}

void VLWebViewController::goBack()
{
    VLViewController::goBack();
    forgetRefusedTrust();
    resetReadmode();
    resetProgressState();
    m_singleTapPoint = noTapPoint;
    if (page())
        m_page->pageGoBack();
}

void VLWebViewController::goForward()
{
    VLViewController::goForward();
    forgetRefusedTrust();
    resetReadmode();
    resetProgressState();
    m_singleTapPoint = noTapPoint;
    if (page())
        m_page->pageGoForward();
}

void VLWebViewController::reload()
{
    VLViewController::reload();
    forgetRefusedSignIns();
    forgetRefusedTrust();
    resetProgressState();
    if (page() && !VLIsBlank(m_page->currentPageRequest().url.toString()))
        m_page->reloadPage();
    else if (!VLIsBlank(url()))
        loadRequest(url());
    m_singleTapPoint = noTapPoint;
}

void VLWebViewController::stopLoading()
{
    VLViewController::stopLoading();
    if (m_page)
        m_page->stopPage();
    VLURLProtocol::removeDelegate(this);
    if (m_waiting && delegate())
        delegate()->controllerStartOrStopWatingView(this, false);
    m_waiting = false;
    m_progressStrategy.setFinished(true);
    resetReadmode();
}

void VLWebViewController::resetProgressState()
{
    m_requestCount = 0;
    m_progressStrategy.setFinished(false);
    m_progressStrategy.resetProgress();
}

void VLWebViewController::loadBlankWebView()
{
    if (m_webView)
        m_webView->setHtml(QString());
}

void VLWebViewController::loadLocalHtml(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return;
    VLViewController::loadRequest(path);
    VLWebRequest request;
    request.url = QUrl::fromLocalFile(path);
    request.mainDocumentUrl = request.url;
    page()->loadPageRequest(request);
}

void VLWebViewController::resetReadmode()
{
    ++m_readModeGeneration;
    m_readModeCheckDeferred = false;
    m_readItem.reset();
    m_isSupportReadmode = false;
    if (delegate())
        delegate()->controllerDidUpdateSupportReadmode(this, false);
}

void VLWebViewController::notifyProgressChanged(float progress)
{
    setLoadingProgress(progress);
    if (delegate())
        delegate()->controllerDidUpdateLoadingProgress(this, progress);
}

void VLWebViewController::openInNewTab(const QString &address, bool selected)
{
    // The browser (or a stand-in of the tests) takes it by name.
    if (QObject *browser = viewController())
        QMetaObject::invokeMethod(browser, "loadUrlOrSearchKeywordInNewTabSetSelected", Qt::DirectConnection,
            Q_ARG(QString, address), Q_ARG(bool, selected));
}

void VLWebViewController::showDownloadNotice(const QString &notice)
{
    // The browser's one-line notice, where the browser has one.
    QObject *browser = viewController();
    if (browser && browser->metaObject()->indexOfMethod("createTopTipTimerViewWithDownload(QString)") >= 0)
        QMetaObject::invokeMethod(
            browser, "createTopTipTimerViewWithDownload", Qt::DirectConnection, Q_ARG(QString, notice));
}

void VLWebViewController::showMessage(const QString &title, const QString &message)
{
    auto *box = new QMessageBox(QMessageBox::NoIcon, title, message, QMessageBox::Ok, view()->window());
    box->button(QMessageBox::Ok)->setText(VLLocalizedString("ok"));
    // The message carries a site's text (a download's name): it shows as written, never as
    // markup, and no link in it reaches the desktop.
    box->setTextFormat(Qt::PlainText);
    for (QLabel *label : box->findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
        label->setWordWrap(true);
    }
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("VLWebPageMessage"));
    box->open();
}

// Navigation policy

bool VLWebViewController::userActed(VLWebViewNavigationType type) const
{
    return type == VLWebViewNavigationType::LinkClicked
        || (type == VLWebViewNavigationType::Other && m_singleTapPoint.x() > -1);
}

bool VLWebViewController::webViewShouldStartLoadWithRequestNavigationType(
    VLWebView * /*webView*/, const VLWebRequest &request, VLWebViewNavigationType type)
{
    ++m_requestCountForDownload;
    const QUrl &target = request.url;
    const bool mainFrame = request.isMainFrame();
    const bool byUser = mainFrame && userActed(type);

    // Other applications: only a page's main frame, only on the user's action, only the schemes
    // meant for them (never a file, a script or a scheme of the browser's own).
    if (!supportedSchemes.contains(target.scheme())
        && externalSchemes.contains(target.scheme(), Qt::CaseInsensitive)) {
        if (byUser && externalOpener()(target)) {
            setIsLoading(false);
            m_progressStrategy.setFinished(true);
        }
        m_singleTapPoint = noTapPoint;
        return false;
    }

    // The new-tab tag, on the user's action; a form submission loads in place.
    QString address = target.toString(QUrl::FullyEncoded);
    address.replace(QStringLiteral("%23"), QStringLiteral("#"));
    if (mainFrame && type != VLWebViewNavigationType::FormSubmitted && address.contains(VLNewTabTag)
        && !address.isEmpty() && byUser) {
        address.remove(VLNewTabTag);
        openInNewTab(addressOf(url()).resolved(QUrl(address)).toString(), true);
        m_singleTapPoint = noTapPoint;
        return false;
    }

    // The new-tab rules: only a main-frame navigation the user started ever opens a tab; going
    // back or forward, reloading and an address the browser loads stay in place.
    NewTabDecision decision = NewTabDecision::InPlace;
    const bool openLinkInNewTab
        = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyOpenLinkInNewTab).toBool();
    if (byUser && type != VLWebViewNavigationType::FormSubmitted) {
        if (openLinkInNewTab || VLBrowserUtils::URLIsResource(target.toString()))
            decision = NewTabDecision::NewTab;
    }
    if (decision == NewTabDecision::NewTab && !m_isDownloadingResource) {
        openInNewTab(target.toString(), true);
        m_singleTapPoint = noTapPoint;
        return false;
    }

    // A request marked for a download never reaches the engine: the URL protocol's loader takes
    // it without its mark. (An "auth" mark asks for what every load of this page gets anyway:
    // its challenges reach this controller; the web view leaves the mark out of what it sends.)
    const QByteArray action = request.header(markHeader());
    if (!action.isNull() && VLURLProtocol::requestActionForValue(action) == VLURLProtocol::Download) {
        if (m_requestCountForDownload <= 3) {
            // Asked of the engine once this decision is over.
            const QString identifier
                = QString::fromUtf8(request.header(VLURLProtocolHeaderFieldIdentifier.toLatin1()));
            const QPointer<VLWebViewController> self(this);
            QMetaObject::invokeMethod(
                this,
                [self, target, identifier] {
                    if (self)
                        self->downloadResourceAtURLWithIdentifier(target.toString(), identifier);
                },
                Qt::QueuedConnection);
        }
        setIsLoading(false);
        m_progressStrategy.setFinished(true);
        m_singleTapPoint = noTapPoint;
        m_isDownloadingResource = false;
        return false;
    }

    // The page's own load.
    bool accepted = true;
    if (mainFrame) {
        resetProgressState();
        m_logHistory = true;
        if (delegate() && !delegate()->controllerShouldOverrideUrlLoading(this, url())) {
            m_logHistory = false;
            accepted = false;
        }
    }
    if (accepted) {
        // The address of a navigation the page started shows once its document commits: until
        // then the page it leaves is on screen, live, and must not stand under an address of its
        // own choosing that may answer slowly, or never. What the person started shows at once.
        if (mainFrame)
            m_pageNavigationPending = !request.byBrowser;
        const QString documentUrl = request.mainDocumentUrl.toString();
        if ((!mainFrame || request.byBrowser) && !documentUrl.isEmpty()
            && request.mainDocumentUrl.scheme() != QLatin1String("data")) {
            setUrl(documentUrl);
            if (delegate())
                delegate()->controllerDidUpdateUrl(this, url());
        }
        m_progressStrategy.updateProgress();
        if (m_isSupportReadmode)
            resetReadmode();
        else if (mainFrame)
            ++m_readModeGeneration;
    }
    m_singleTapPoint = noTapPoint;
    m_isDownloadingResource = false;
    // A refused navigation still loads: it only stays out of the history and the address.
    return true;
}

// Load events

void VLWebViewController::webViewDidStartLoad(VLWebView * /*webView*/)
{
    hideLoadError();
    m_searchText.clear(); // the new document has no matches marked yet
    m_blockedDownloadTold = false;
    setIsLoading(true);
    m_waiting = true;
    if (delegate())
        delegate()->controllerStartOrStopWatingView(this, true);
    if (++m_requestCount == 1) {
        m_progressStrategy.setFinished(false);
        if (delegate())
            delegate()->controllerDidStartLoad(this);
    }
}

void VLWebViewController::webViewDidFinishLoad(VLWebView * /*webView*/)
{
    if (!m_page)
        return;
    const QUrl pageUrl = m_page->pageUrl();
    if (pageUrl.toString() != m_currentUrl) {
        // One usage record per new document, by its domain.
        m_currentUrl = pageUrl.toString();
        if (!pageUrl.host().isEmpty())
            UIUEStatisticsUtils::uiueStatisticsWith(
                { "ue", "default", "nav", "browser", "domain", "sort", pageUrl.host(), -1, false });
    }
    --m_requestCount;
    if (!pageUrl.isEmpty() && pageUrl.scheme() != QLatin1String("data"))
        setUrl(pageUrl.toString());
    const QString pageTitle = m_page->pageTitle();
    setTitle(isUntitled(pageTitle, pageUrl) ? VLShownHost::addressText(url()) : pageTitle);
    m_waiting = false;
    if (delegate()) {
        delegate()->controllerDidUpdateTitle(this, title());
        delegate()->controllerStartOrStopWatingView(this, false);
        delegate()->controllerDidUpdateUrl(this, url());
    }
    if (m_logHistory) {
        m_logHistory = false;
        if (delegate() && !url().isEmpty())
            delegate()->controllerUpdateVisitedHistory(this);
    }
    if (m_page->isPageLoading() && m_requestCount > 0)
        return;
    setIsLoading(false);
    m_progressStrategy.setFinished(true);
    if (delegate())
        delegate()->controllerDidFinishLoad(this);
    updateReadmode();
}

void VLWebViewController::updateReadmode()
{
    if (!m_page)
        return;
    // The check runs the read-mode scripts over the whole page and keeps the article it finds, and
    // only the tab in front shows the button: a tab loaded in the background (every tab but the last
    // of many opened at once) is checked when it comes to the front, not each in its own renderer
    // and in this process meanwhile.
    if (m_inBackground) {
        m_readModeCheckDeferred = true;
        return;
    }
    const QUrl pageUrl = m_page->pageUrl();
    if ((pageUrl.scheme() != QLatin1String("http") && pageUrl.scheme() != QLatin1String("https"))
        || VLReadModeSupport::isInBlacklist(m_page))
        return;
    const QString address = pageUrl.toString(QUrl::FullyEncoded);
    const quint64 generation = ++m_readModeGeneration;
    const QPointer<VLWebViewController> self(this);
    VLReadModeSupport::supportReadMode(m_page, [self, generation, address](VLReadItemPtr item) {
        if (!self || !item || generation != self->m_readModeGeneration || !self->m_page
            || self->m_page->pageUrl().toString(QUrl::FullyEncoded) != address)
            return;
        self->m_readItem = item;
        self->m_isSupportReadmode = true;
        if (self->delegate())
            self->delegate()->controllerDidUpdateSupportReadmode(self, true);
    });
}

VLReadItemPtr VLWebViewController::readItemForUrl(const QString &address) const
{
    if (!m_isSupportReadmode || !m_readItem || !m_page)
        return nullptr;
    const QString shown = m_page->pageUrl().toString(QUrl::FullyEncoded);
    return address == shown || address == url() ? m_readItem : nullptr;
}

void VLWebViewController::webViewDidFailLoadWithError(VLWebView * /*webView*/, const VLWebError &error)
{
    m_waiting = false;
    if (delegate())
        delegate()->controllerStartOrStopWatingView(this, false);
    // Ended on purpose (stopped, superseded, handed over as a download), or ended by the user's
    // "no" to a certificate or a sign-in: nothing to tell.
    if (error.code == VLWebError::Cancelled || error.code == VLWebError::UserCancelledAuthentication
        || error.code == VLWebError::ServerCertificateUntrusted) {
        if (m_page && !m_page->isPageLoading()) {
            setIsLoading(false);
            m_progressStrategy.setFinished(true);
            // The address goes back to the page still shown (a download or a refused site never
            // replaced it).
            const QUrl shown = m_page->pageUrl();
            if (!shown.isEmpty() && shown.scheme() != QLatin1String("data") && shown.toString() != url()) {
                setUrl(shown.toString());
                if (delegate())
                    delegate()->controllerDidUpdateUrl(this, url());
            }
        }
        return;
    }
    --m_requestCount;
    if (!m_page || !m_page->isPageLoading() || m_requestCount <= 0) {
        setIsLoading(false);
        m_progressStrategy.setFinished(true);
    }
    showLoadError(error);
    if (delegate())
        delegate()->controllerDidFailLoadWithError(this, error);
}

void VLWebViewController::showLoadError(const VLWebError &error)
{
    if (!isViewLoaded())
        return;
    if (!m_loadErrorView) {
        m_loadErrorView = new VLLoadErrorView(view());
        connect(m_loadErrorView, &VLLoadErrorView::retryRequested, this,
            [this](const QUrl &address) { loadRequest(address.toString()); });
    }
    const QUrl address = error.failingUrl.isEmpty() ? QUrl(url()) : error.failingUrl;
    m_loadErrorView->showError(address, error.localizedDescription);
    // Neither the title nor the address of the page before stays: the tab names what failed.
    const QString shown = address.toDisplayString();
    const QString title = address.host().isEmpty() ? shown : VLShownHost::hostOf(address);
    setTitle(title);
    if (delegate())
        delegate()->controllerDidUpdateTitle(this, title);
    if (shown != url()) {
        setUrl(shown);
        if (delegate())
            delegate()->controllerDidUpdateUrl(this, url());
    }
}

VLLoadErrorView *VLWebViewController::loadErrorView() const
{
    return m_loadErrorView;
}

void VLWebViewController::hideLoadError()
{
    if (m_loadErrorView)
        m_loadErrorView->hide();
}

void VLWebViewController::webViewDidUpdateProgress(VLWebView * /*webView*/)
{
    m_progressStrategy.updateProgress();
}

void VLWebViewController::webViewDidReceiveTap(VLWebView * /*webView*/, const QPoint &point)
{
    m_requestCountForDownload = 0;
    m_singleTapPoint = point;
}

// Downloads

void VLWebViewController::webViewDidReceiveDownloadResponse(
    VLWebView * /*webView*/, const VLWebDownload &download)
{
    // One download per click or key of the person (the web view tells): hidden frames and scripts
    // start none by themselves, and nothing of theirs is fetched or kept; the person hears of it.
    if (!download.askedByThePerson) {
        if (!m_blockedDownloadTold) {
            m_blockedDownloadTold = true;
            showDownloadNotice(VLLocalizedString("download_blocked_msg"));
        }
        return;
    }
    const QUrl &address = download.response.url;
    const bool web = address.scheme() == QLatin1String("http") || address.scheme() == QLatin1String("https");
    // Without the engine's transfer only an address is offered: the browser fetches it, once.
    if (!download.engine && !web)
        return;
    // The rule from the page to the file's address, as for the hops of a redirect: the engine may
    // have followed an https link on to plain http. (What the browser fetches meets the same rule
    // in its loader.)
    if (web && !download.pageUrl.isEmpty()) {
        const VLServiceRequest::RedirectRefusal refusal = VLServiceRequest::redirectRefusal(
            download.pageUrl, address, 0, VLServiceRequest::webPolicy(0, 0));
        if (refusal != VLServiceRequest::RedirectRefusal::None) {
            if (download.engine)
                download.engine->drop();
            showMessage(QString(),
                VLStringWithFormat(VLLocalizedString("download_failed_msg"),
                    { storedDownloadName(download.response.suggestedFilename),
                        VLServiceRequest::redirectRefusalMessage(refusal) }));
            return;
        }
    }
    QNetworkRequest request(address);
    // An address alone is offered by its host.
    const QString site = download.site.isEmpty() && !download.engine ? address.host() : download.site;
    if (!download.engine) {
        // Sent as the page's own link would be: sites that serve files only to their pages check it.
        const QByteArray referer = VLEngineDownload::refererOf(download.pageUrl, address);
        if (!referer.isEmpty())
            request.setRawHeader("Referer", referer);
    }
    if (download.chosen) {
        // The person chose it in the page's menu: no question again.
        if (!download.tag.isEmpty())
            request.setRawHeader(VLURLProtocolHeaderFieldIdentifier.toLatin1(), download.tag.toUtf8());
        handOverDownload({ request, download.response, site, download.engine, false });
        return;
    }
    // A tab whose first navigation was the file (a link for a new window) has nothing of its own
    // to show: it goes with the question.
    const bool emptyTab = download.pageUrl.isEmpty() && m_webView && m_webView->history()->count() == 0;
    askForDownload({ request, download.response, site, download.engine, emptyTab });
}

void VLWebViewController::downloadResourceAtURLWithIdentifier(
    const QString &address, const QString &identifier)
{
    const QUrl target(address);
    if (target.scheme() != QLatin1String("http") && target.scheme() != QLatin1String("https"))
        return;
    if (m_webView && m_webView->lastMenuNames(target) != VLWebView::MenuTarget::None) {
        // The page's menu named it: the engine asks for it as the page's own link would be sent
        // (its Referer, cookies and sign-in), once; its answer is the file
        // (webViewDidReceiveDownloadResponse).
        m_webView->downloadAddress(target, identifier);
        return;
    }
    // An address the page's menu did not name, which the engine could only send without the
    // page's Referer: the download manager fetches it, once, as the page's link would be sent.
    if (auto *manager = VLDownloadManager::sharedInstance())
        manager->downloadResourceAtURLWithIdentifier(
            address, identifier, VLEngineDownload::refererOf(addressOf(url()), target));
}

void VLWebViewController::loadMarkedRequest(const QNetworkRequest &request)
{
    VLURLProtocol::addDelegateForRequest(this, request);
    auto *load = new VLURLProtocol(request, this, this);
    m_markedLoads.append(load);
    load->startLoading();
}

void VLWebViewController::endMarkedLoad(VLURLProtocol *protocol)
{
    VLURLProtocol::removeDelegateForRequest(this, protocol->request());
    m_markedLoads.removeAll(QPointer<VLURLProtocol>(protocol));
    protocol->deleteLater();
}

void VLWebViewController::urlProtocolWasRedirectedToRequest(
    VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse & /*redirectResponse*/)
{
    endMarkedLoad(protocol);
    // The new address carries the mark again; a page never takes a download off the web.
    const QString scheme = request.url().scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        loadMarkedRequest(request);
}

void VLWebViewController::urlProtocolDidReceiveResponse(VLURLProtocol *protocol, const VLURLResponse &)
{
    // Only download marks are handed over by this page: any other answer ends the load.
    endMarkedLoad(protocol);
}

void VLWebViewController::urlProtocolDidLoadData(VLURLProtocol *, const QByteArray &)
{ }

void VLWebViewController::urlProtocolDidFinishLoading(VLURLProtocol *protocol)
{
    endMarkedLoad(protocol);
}

void VLWebViewController::urlProtocolDidFailWithError(VLURLProtocol *protocol, const VLWebError &error)
{
    const QUrl failed = protocol->request().url();
    endMarkedLoad(protocol);
    if (error.code != VLWebError::Cancelled && error.code != VLWebError::UserCancelledAuthentication)
        showMessage(QString(),
            VLStringWithFormat(
                VLLocalizedString("download_failed_msg"), { failed.fileName(), error.localizedDescription }));
}

void VLWebViewController::urlProtocolDidReceiveDownloadForRequestResponse(
    VLURLProtocol * /*protocol*/, const QNetworkRequest &request, const VLURLResponse &response)
{
    // A server's error answer is a failed download, never a file.
    if (response.statusCode >= 400) {
        showMessage(QString(),
            VLStringWithFormat(VLLocalizedString("download_failed_msg"),
                { response.suggestedFilename, QStringLiteral("HTTP %1").arg(response.statusCode) }));
        return;
    }
    const WaitingDownload download { request, response, response.url.host(), nullptr, false };
    if (!m_needToShowDownloadDialog) {
        handOverDownload(download);
        m_needToShowDownloadDialog = true;
        return;
    }
    askForDownload(download);
}

void VLWebViewController::handOverDownload(const WaitingDownload &download)
{
    const VLURLResponse &response = download.response;
    QString stored = storedDownloadName(response.suggestedFilename);
    if (auto *manager = VLDownloadManager::sharedInstance()) {
        QList<QPair<QByteArray, QByteArray>> headers;
        for (const QByteArray &name : download.request.rawHeaderList())
            headers.append({ name, download.request.rawHeader(name) });
        const quint32 taskId = download.engine
            ? download.engine->take(headers)
            : manager->addDownloadTaskWithRequest(download.request, response.MIMEType,
                response.textEncodingName, response.expectedContentLength, response.suggestedFilename);
        const QString path = manager->getDownldPathFromDownldID(taskId);
        if (!path.isEmpty())
            stored = QFileInfo(path).fileName();
    } else if (download.engine) {
        download.engine->drop();
    }
    showDownloadNotice(VLStringWithFormat(VLLocalizedString("download_tip_msg"), { stored }));
}

QString VLWebViewController::storedDownloadName(const QString &suggestedFilename)
{
    // The server's name is cleaned before it is stored (direction controls would make
    // "invoice\u202Efdp.sh" read as "invoice...hs.pdf"): the person is shown what they will find.
    if (const VLDownloadManager *manager = VLDownloadManager::sharedInstance())
        return manager->suggestingFileName(suggestedFilename);
    return VLDownloadManager::cleanFileName(suggestedFilename);
}

void VLWebViewController::askForDownload(const WaitingDownload &download)
{
    // One question at a time per page; the rest wait behind it, and only a few (one refused here
    // goes, and what the engine held of it with it).
    if (m_waitingDownloads.size() >= maxWaitingQuestions)
        return;
    m_waitingDownloads.append(download);
    showNextDownloadQuestion();
}

void VLWebViewController::showNextDownloadQuestion()
{
    if (m_downloadQuestion) {
        // "Cancel all" is offered once another question waits.
        if (!m_waitingDownloads.isEmpty()
            && !m_downloadQuestion->findChild<QPushButton *>(QStringLiteral("VLCancelAllDownloads"))) {
            QPushButton *all = m_downloadQuestion->addButton(
                VLLocalizedString("download_cancel_all"), QMessageBox::DestructiveRole);
            all->setObjectName(QStringLiteral("VLCancelAllDownloads"));
            if (auto *sheet = VLTabSheet::sheetOf(m_downloadQuestion))
                sheet->relayout();
        }
        return;
    }
    if (m_waitingDownloads.isEmpty() || !isViewLoaded())
        return;
    const WaitingDownload next = m_waitingDownloads.takeFirst();
    // The site and the name come from outside: they fill the format, they are never the format.
    auto *question = new QMessageBox(QMessageBox::Question, VLLocalizedString("browser_alert_title_download"),
        QString(), QMessageBox::NoButton);
    question->setObjectName(QStringLiteral("VLDownloadQuestion"));
    question->setTextFormat(Qt::PlainText);
    // A long name would run off the sheet: its middle goes, its start and extension stay.
    const int nameRoom = qBound(minimumNameWidth, view()->width() - questionChromeWidth, maximumNameWidth);
    question->setText(VLStringWithFormat(VLLocalizedString("browser_alert_message_download_from"),
        { VLShownHost::host(next.site),
            elidedFileName(
                storedDownloadName(next.response.suggestedFilename), question->fontMetrics(), nameRoom) }));
    // Nothing the person does without reading it takes the file: Return and Escape both refuse,
    // and OK takes no key and no click for a moment after the question shows.
    QPushButton *cancel = question->addButton(VLLocalizedString("cancel"), QMessageBox::RejectRole);
    QPushButton *ok = question->addButton(VLLocalizedString("ok"), QMessageBox::AcceptRole);
    question->setDefaultButton(cancel);
    VLAcceptDelay::hold(question, ok);
    question->setAttribute(Qt::WA_DeleteOnClose);
    m_downloadQuestion = question;
    QPointer<VLWebViewController> self(this);
    connect(question, &QMessageBox::buttonClicked, this, [self, ok, next](QAbstractButton *button) {
        if (!self)
            return;
        if (button == ok) {
            self->handOverDownload(next);
        } else {
            if (next.engine)
                next.engine->drop();
            if (button->objectName() == QLatin1String("VLCancelAllDownloads"))
                self->m_waitingDownloads.clear();
        }
        if (next.closesTab && self->m_waitingDownloads.isEmpty()) {
            // Once the question has gone: closing the tab takes it along.
            if (QObject *browser = self->viewController())
                QMetaObject::invokeMethod(
                    browser, "closeTabOfController", Qt::QueuedConnection, Q_ARG(QObject *, self.data()));
        }
    });
    // However it ends, the next waiting question may come.
    connect(question, &QObject::destroyed, this, [self] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->showNextDownloadQuestion();
            },
            Qt::QueuedConnection);
    });
    VLTabSheet::present(question, view());
    showNextDownloadQuestion();
}

// Authentication

void VLWebViewController::webviewDidReceiveAuthenticationChallenge(
    VLWebView * /*webView*/, const VLAuthenticationChallengePtr &challenge)
{
    if (challenge && !challenge->isAnswered() && !mayAskForSignIn(*challenge)) {
        // The page's own answer (its refusal page) shows instead.
        challenge->continueWithoutCredential();
        return;
    }
    if (challenge && !challenge->isAnswered()
        && challenge->kind() == VLAuthenticationChallenge::Kind::ServerTrust) {
        // Refused once, refused again without asking: a page that navigates itself to the host
        // over and over would keep a question up for good.
        if (wasTrustRefused(*challenge)) {
            challenge->cancel();
            return;
        }
        // A tab has one navigation at a time: the trust question of the one before is moot.
        dropNavigationTrustQuestion();
        m_navigationTrustQuestion = challenge;
    }
    didReceiveAuthenticationChallenge(challenge);
}

bool VLWebViewController::mayAskForSignIn(const VLAuthenticationChallenge &challenge) const
{
    // Trust in a certificate only for the navigation whose address the tab shows: a page's images
    // and frames never ask (the web view refuses them), so a page cannot ask over and over, nor
    // about a host the person never chose.
    if (challenge.kind() == VLAuthenticationChallenge::Kind::ServerTrust) {
        return m_page
            && challenge.protectionSpace().url.adjusted(QUrl::RemoveFragment)
            == m_page->currentPageRequest().url.adjusted(QUrl::RemoveFragment);
    }
    if (m_refusedSignIns >= maxRefusedSignIns || m_pendingChallenges.size() >= maxWaitingQuestions)
        return false;
    // The proxy is the user's own; a server is asked about only for the page's own origin (a
    // frame or a fetch elsewhere cannot ask for a password in this page's name).
    if (challenge.kind() == VLAuthenticationChallenge::Kind::Proxy || !m_page)
        return true;
    const auto origin = [](const QUrl &url) {
        return QStringLiteral("%1://%2:%3")
            .arg(url.scheme(), url.host())
            .arg(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
    };
    const QString asking = origin(challenge.protectionSpace().url);
    return asking == origin(m_page->pageUrl()) || asking == origin(m_page->currentPageRequest().url);
}

void VLWebViewController::noteRefusedTrust(const VLAuthenticationChallenge &challenge)
{
    if (!m_page)
        return;
    const QUrl document = m_page->pageUrl().adjusted(QUrl::RemoveFragment);
    if (document != m_refusedTrustDocument) {
        m_refusedTrustHosts.clear();
        m_refusedTrustDocument = document;
    }
    m_refusedTrustHosts.insert(trustHostKey(challenge));
}

bool VLWebViewController::wasTrustRefused(const VLAuthenticationChallenge &challenge) const
{
    return m_page && m_page->pageUrl().adjusted(QUrl::RemoveFragment) == m_refusedTrustDocument
        && m_refusedTrustHosts.contains(trustHostKey(challenge));
}

void VLWebViewController::forgetRefusedTrust()
{
    m_refusedTrustHosts.clear();
    m_refusedTrustDocument.clear();
}

void VLWebViewController::urlProtocolWillSendRequestForAuthenticationChallenge(
    VLURLProtocol * /*protocol*/, const VLAuthenticationChallengePtr &challenge)
{
    didReceiveAuthenticationChallenge(challenge);
}

std::optional<QPair<QString, QString>> VLWebViewController::sessionCredential(
    const QString &host, int port, const QString &realm)
{
    QMutexLocker locker(&sessionCredentials().lock);
    const auto kept = sessionCredentials().credentials.constFind(
        spaceKey(VLAuthenticationChallenge::Kind::Server, host, port, realm));
    if (kept == sessionCredentials().credentials.constEnd() || VLIsBlank(kept->first)
        || VLIsBlank(kept->second))
        return std::nullopt;
    return *kept;
}

void VLWebViewController::keepSessionCredential(
    const QString &host, int port, const QString &realm, const QString &user, const QString &password)
{
    QMutexLocker locker(&sessionCredentials().lock);
    sessionCredentials().credentials.insert(
        spaceKey(VLAuthenticationChallenge::Kind::Server, host, port, realm), { user, password });
}

void VLWebViewController::clearSessionCredentials()
{
    QMutexLocker locker(&sessionCredentials().lock);
    sessionCredentials().credentials.clear();
}

void VLWebViewController::didReceiveAuthenticationChallenge(const VLAuthenticationChallengePtr &challenge)
{
    if (!challenge || challenge->isAnswered())
        return;
    if (challenge->kind() != VLAuthenticationChallenge::Kind::ServerTrust) {
        if (challenge->previousFailureCount() >= 3) {
            challenge->rejectProtectionSpace();
            return;
        }
        if (challenge->previousFailureCount() == 0) {
            QMutexLocker locker(&sessionCredentials().lock);
            const auto kept = sessionCredentials().credentials.constFind(spaceKey(*challenge));
            if (kept != sessionCredentials().credentials.constEnd() && !VLIsBlank(kept->first)
                && !VLIsBlank(kept->second)) {
                const auto credential = *kept;
                locker.unlock();
                challenge->useCredential(credential.first, credential.second);
                return;
            }
        }
    }
    m_pendingChallenges.append(challenge);
    showNextDialog();
}

bool VLWebViewController::isOnScreen() const
{
    return isViewLoaded() && const_cast<VLWebViewController *>(this)->view()->isVisible();
}

void VLWebViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    m_inBackground = false;
    if (std::exchange(m_readModeCheckDeferred, false))
        updateReadmode();
    showNextDialog();
}

void VLWebViewController::viewDidDisappear(bool animated)
{
    m_inBackground = true;
    if (m_contextMenu) {
        m_contextMenu->setDelegate(nullptr);
        m_contextMenu.reset();
    }
    VLViewController::viewDidDisappear(animated);
}

QList<QWidget *> VLWebViewController::openDialogs() const
{
    QList<QWidget *> dialogs;
    if (m_dialog)
        dialogs << m_dialog;
    if (m_downloadQuestion)
        dialogs << m_downloadQuestion;
    return dialogs;
}

void VLWebViewController::showNextDialog()
{
    // One dialog at a time, and only while this tab is the one on screen.
    while (!m_dialog && !m_pendingChallenges.isEmpty() && isOnScreen()) {
        VLAuthenticationChallengePtr challenge = m_pendingChallenges.takeFirst();
        if (challenge->isAnswered())
            continue;
        if (challenge->kind() == VLAuthenticationChallenge::Kind::ServerTrust)
            showCertificateDialog(challenge);
        else
            showAuthDialog(challenge);
    }
}

void VLWebViewController::dropNavigationTrustQuestion()
{
    const VLAuthenticationChallengePtr waiting = m_navigationTrustQuestion.lock();
    m_navigationTrustQuestion.reset();
    if (!waiting)
        return;
    waiting->cancel();
    m_pendingChallenges.removeAll(waiting);
    if (m_dialog && m_dialogChallenge.lock() == waiting)
        m_dialog->close();
}

void VLWebViewController::watchDialog(QDialog *dialog, const VLAuthenticationChallengePtr &challenge)
{
    m_dialog = dialog;
    m_dialogChallenge = challenge;
    QPointer<VLWebViewController> self(this);
    // However it goes (answered, closed, its tab closing), the challenge gets its one answer and
    // the next question may come.
    auto done = [self, dialog, challenge] {
        challenge->cancel();
        if (!self || self->m_dialog != dialog)
            return;
        self->m_dialog = nullptr;
        QMetaObject::invokeMethod(
            self,
            [self] {
                if (self)
                    self->showNextDialog();
            },
            Qt::QueuedConnection);
    };
    connect(dialog, &QDialog::finished, this, done);
    connect(dialog, &QObject::destroyed, this, done);
}

void VLWebViewController::showCertificateDialog(const VLAuthenticationChallengePtr &challenge)
{
    const auto &space = challenge->protectionSpace();
    // The engine's reason is a sentence of its own; the message puts its own full stop after it
    // (the engine's may be a Latin or a Chinese one).
    QString reason = space.certificateError.trimmed();
    while (reason.endsWith(QLatin1Char('.')) || reason.endsWith(QChar(0x3002)))
        reason.chop(1);
    // "Continue" is the web engine's exception for the host: on every port, in every tab, until the
    // quit. The question says so.
    const QString host = VLShownHost::host(space.host);
    auto *dialog = new QMessageBox(QMessageBox::Warning, VLLocalizedString("browser_ssl_cert_title"),
        VLStringWithFormat(VLLocalizedString("browser_ssl_cert_message"), { host, reason, host }),
        QMessageBox::NoButton);
    dialog->setObjectName(QStringLiteral("VLCertificateDialog"));
    dialog->setTextFormat(Qt::PlainText);
    QPushButton *cancel = dialog->addButton(VLLocalizedString("cancel"), QMessageBox::RejectRole);
    QPushButton *proceed
        = dialog->addButton(VLLocalizedString("browser_ssl_cert_continue"), QMessageBox::AcceptRole);
    // Refusing is the safe answer: it is the default.
    dialog->setDefaultButton(cancel);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QMessageBox::buttonClicked, this, [this, challenge, proceed](QAbstractButton *button) {
        if (button == proceed) {
            challenge->useCredential(QString(), QString());
            return;
        }
        challenge->cancel();
        noteRefusedTrust(*challenge);
    });
    watchDialog(dialog, challenge);
    VLTabSheet::present(dialog, view());
}

void VLWebViewController::showAuthDialog(const VLAuthenticationChallengePtr &challenge)
{
    const auto &space = challenge->protectionSpace();
    auto *dialog = new VLAuthAlertView(VLLocalizedString("browser_ssl_auth_title"),
        VLShownHost::host(space.host) + QStringLiteral(":\"") + space.realm + QLatin1Char('"'));
    QPointer<VLWebViewController> self(this);
    connect(dialog, &VLAuthAlertView::dismissedWithButtonIndex, this, [self, dialog, challenge](int index) {
        if (index != VLAuthAlertView::LoginButton) {
            challenge->cancel();
            // Refused often enough, the page asks no more: what waits is refused as well.
            if (self && ++self->m_refusedSignIns >= maxRefusedSignIns) {
                const auto waiting = self->m_pendingChallenges;
                self->m_pendingChallenges.clear();
                for (const auto &other : waiting) {
                    if (other->kind() == VLAuthenticationChallenge::Kind::ServerTrust)
                        self->m_pendingChallenges.append(other);
                    else
                        other->cancel();
                }
            }
            return;
        }
        const QString user = dialog->userNameField()->text();
        const QString password = dialog->passwordField()->text();
        if (dialog->credentialPersistence() == 2) {
            QMutexLocker locker(&sessionCredentials().lock);
            sessionCredentials().credentials.insert(spaceKey(*challenge), { user, password });
        }
        challenge->useCredential(user, password);
        // The typed password stays nowhere else.
        dialog->passwordField()->clear();
    });
    watchDialog(dialog, challenge);
    VLTabSheet::present(dialog, view());
    dialog->userNameField()->setFocus(Qt::OtherFocusReason);
}

// Find in page

QString VLWebViewController::searchCounterText(int passed, int total)
{
    return QStringLiteral("%1/%2%3").arg(passed).arg(total).arg(
        VLLocalizedString("menucontroller_page_search_result"));
}

void VLWebViewController::beginSearch(const QString &searchText)
{
    const QString term = searchText.trimmed();
    if (term.isEmpty() || !page()) {
        removeAllHighlights();
        return;
    }
    // The term found already (a blank typed or removed at an end): the engine would step on to
    // the next match, and the person changed nothing.
    if (term == m_searchText)
        return;
    m_searchText = term;
    QPointer<VLWebViewController> self(this);
    // The engine counts and highlights every match and makes the first one active.
    m_page->findInPage(term, false, [self, term](int active, int total) {
        if (!self || self->m_searchText != term)
            return;
        emit self->searchCounterChanged(0, total, searchCounterText(0, total));
        if (total > 0)
            emit self->searchCounterChanged(active, total, searchCounterText(active, total));
    });
}

void VLWebViewController::searchGoAheadOrBack(bool forward, const QString &searchText)
{
    const QString term = searchText.trimmed();
    if (term.isEmpty() || !page())
        return;
    m_searchText = term;
    QPointer<VLWebViewController> self(this);
    m_page->findInPage(term, !forward, [self, term](int active, int total) {
        if (!self || self->m_searchText != term || total == 0)
            return;
        emit self->searchCounterChanged(active, total, searchCounterText(active, total));
    });
}

void VLWebViewController::removeAllHighlights()
{
    m_searchText.clear();
    if (m_page)
        m_page->findInPage(QString(), false, {});
}

// The long-press menu

QString VLWebViewController::contextMenuTitleFromString(const QString &s)
{
    if (s.size() <= 60)
        return s;
    int cut = 57;
    if (s.at(cut - 1).isHighSurrogate())
        --cut;
    return s.left(cut) + QStringLiteral("...");
}

QString VLWebViewController::addressWithoutNewTabTag(const QString &address)
{
    QString clean = address;
    clean.replace(QStringLiteral("%23"), QStringLiteral("#"));
    clean.remove(VLNewTabTag);
    return clean;
}

std::unique_ptr<VLContextMenu> VLWebViewController::contextMenuForElement(const VLWebContextMenuData &element)
{
    if (element.isEditable)
        return nullptr;
    QList<VLContextMenu::Item> items;
    QString title;
    const QString link = addressWithoutNewTabTag(element.linkUrl.toString());
    const QString image = addressWithoutNewTabTag(element.imageUrl.toString());
    // Sends the pressed link (with its text as title) or image; the target is made when the entry
    // is chosen and goes by itself once it has reported.
    auto sendItem = [this, link, image, linkText = element.linkText.trimmed()](bool sendsImage) {
        return VLMenuItem::itemWithTitleTargetAction(VLLocalizedString("vl4_devices_cloud_push"), this,
            [this, link, image, linkText, sendsImage](VLMenuItem *) {
                auto *target = new VLCloudAppMenuItemTarget(sendToBrowser());
                target->setWebViewController(this);
                if (sendsImage) {
                    target->setUrl(image);
                    target->sendImage();
                } else {
                    target->setUrl(link);
                    target->setUrlTitle(linkText);
                    target->sendURL();
                }
            });
    };
    if (element.isLink()) {
        if (VLIsBlank(link))
            return nullptr;
        title = contextMenuTitleFromString(link);
        if (element.isImage()) {
            UIUEStatisticsUtils::uiueStatisticsWith(
                { "ui", "browser", "content", "lpmenu", "picture", "menu", QVariant(), -1, false });
            items << sendItem(true)
                  << VLMenuItem::itemWithTitleTargetAction(
                         VLLocalizedString("ctm_save_pic"), this, &VLWebViewController::savePicture);
        } else {
            UIUEStatisticsUtils::uiueStatisticsWith(
                { "ui", "browser", "content", "lpmenu", "link", "menu", QVariant(), -1, false });
            items << sendItem(false);
        }
        items << VLMenuItem::itemWithTitleTargetAction(
            VLLocalizedString("ctm_open_in_new"), this, &VLWebViewController::openLinkInNewTab)
              << VLMenuItem::itemWithTitleTargetAction(VLLocalizedString("ctm_open_in_background"), this,
                     &VLWebViewController::openLinkInBackground)
              << VLMenuItem::itemWithTitleTargetAction(
                     VLLocalizedString("ctm_download_link"), this, &VLWebViewController::downloadResource);
    } else if (element.isImage()) {
        UIUEStatisticsUtils::uiueStatisticsWith(
            { "ui", "browser", "content", "lpmenu", "picture", "menu", QVariant(), -1, false });
        title = contextMenuTitleFromString(image);
        items << sendItem(true)
              << VLMenuItem::itemWithTitleTargetAction(
                     VLLocalizedString("ctm_save_pic"), this, &VLWebViewController::savePicture);
    } else {
        return nullptr;
    }
    return VLContextMenu::menuWithTitleItemsFromArray(title, items);
}

bool VLWebViewController::webViewShowContextMenu(
    VLWebView * /*webView*/, const VLWebContextMenuData &data, const QPoint &point)
{
    std::unique_ptr<VLContextMenu> menu = contextMenuForElement(data);
    if (!menu)
        return false;
    m_pressedElement = data;
    m_contextMenu = std::move(menu);
    m_contextMenu->setDelegate(this);
    QWidget *on = m_webView ? static_cast<QWidget *>(m_webView) : view();
    m_contextMenu->showAtPointInViewAnimated(point, on, true);
    return true;
}

void VLWebViewController::webViewWillShowStandardContextMenu(
    VLWebView * /*webView*/, const VLWebContextMenuData &data, QMenu *menu)
{
    const QString selection = data.selectedText.trimmed();
    if (selection.isEmpty() || data.isEditable || !menu)
        return;
    menu->addSeparator();
    QAction *search = menu->addAction(VLLocalizedString("menucontroller_menuitem_search_engine"));
    search->setObjectName(QStringLiteral("VLSearchSelection"));
    QPointer<VLWebViewController> self(this);
    connect(search, &QAction::triggered, this, [self, selection] {
        if (self)
            self->openInNewTab(selection, true);
    });
    QAction *send = menu->addAction(VLLocalizedString("vl4_devices_cloud_push"));
    send->setObjectName(QStringLiteral("VLSendSelection"));
    connect(send, &QAction::triggered, this, [self, text = data.selectedText] {
        if (!self)
            return;
        auto *target = new VLCloudAppMenuItemTarget(self->sendToBrowser());
        target->setWebViewController(self);
        target->setText(text);
        target->sendText();
    });
}

VLBrowserHost *VLWebViewController::sendToBrowser()
{
    return VLApplicationServices::currentBrowserHost();
}

void VLWebViewController::contextMenuDidDismiss(VLContextMenu *menu)
{
    if (menu == m_contextMenu.get()) {
        // Released later: the menu is still running this call.
        m_contextMenu.release()->deleteLater();
    }
}

void VLWebViewController::openLinkInNewTab(VLMenuItem *)
{
    const QString link = addressWithoutNewTabTag(m_pressedElement.linkUrl.toString());
    openInNewTab(
        VL_Regex::isUrl(link) ? link : addressWithoutNewTabTag(m_pressedElement.imageUrl.toString()), true);
}

void VLWebViewController::openLinkInBackground(VLMenuItem *)
{
    const QString link = addressWithoutNewTabTag(m_pressedElement.linkUrl.toString());
    openInNewTab(
        VL_Regex::isUrl(link) ? link : addressWithoutNewTabTag(m_pressedElement.imageUrl.toString()), false);
}

void VLWebViewController::downloadResource(VLMenuItem *)
{
    const QString link = addressWithoutNewTabTag(m_pressedElement.linkUrl.toString());
    if (!VL_Regex::isUrl(link))
        return;
    m_requestCountForDownload = 1;
    m_isDownloadingResource = true;
    downloadResourceAtURLWithIdentifier(link, AppUtils::UUIDString());
}

void VLWebViewController::savePicture(VLMenuItem *)
{
    // Only pictures of the web, and not without bound: a page names the address.
    const QUrl image(addressWithoutNewTabTag(m_pressedElement.imageUrl.toString()));
    if (image.scheme() != QLatin1String("http") && image.scheme() != QLatin1String("https")) {
        showMessage(QString(), VLLocalizedString("ctm_save_image_failed"));
        return;
    }
    constexpr qint64 maxPictureBytes = 32 * 1024 * 1024;
    // The browser's own loads share one manager, whose cookies are the page's: a picture behind a
    // sign-in is fetched as the page fetched it. The load ends with this controller.
    QNetworkReply *reply = VLURLProtocol::networkManager()->get(QNetworkRequest(image));
    reply->setParent(this);
    VLCappedReply *answer = VLCappedReply::attach(reply, maxPictureBytes);
    connect(reply, &QNetworkReply::finished, this, [this, reply, answer] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            showMessage(QString(), VLLocalizedString("ctm_save_image_failed"));
            return;
        }
        // Decoded, encoded and written off the main thread: a large picture takes long.
        VLPhotoAlbum::saveEncodedImageInBackground(
            answer->takeBody(), this, [this](const QString &saved, const QString &) {
                showMessage(QString(),
                    VLLocalizedString(
                        saved.isEmpty() ? "ctm_save_image_failed" : "ctm_save_image_successed"));
            });
    });
}

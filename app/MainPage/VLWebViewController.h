#pragma once

#include "app/Base/VLContextMenuDelegate.h"
#include "core/Core/VLAddressProgressDelegate.h"
#include "core/Core/VLAddressProgressStrategy.h"
#include "core/Core/VLAuthenticationChallenge.h"
#include "core/Core/VLViewController.h"
#include "core/Core/VLWebContextMenuData.h"
#include "core/Core/VLWebViewDelegate.h"
#include "core/ReadMode/VLReadItem.h"
#include "core/Security/VLURLProtocolClient.h"
#include "core/Security/VLURLProtocolDelegate.h"
#include "core/Security/VLURLResponse.h"

#include <QHash>
#include <QList>
#include <QNetworkRequest>
#include <QPoint>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

class QDialog;
class VLBrowserHost;
class QMenu;
class QMessageBox;
class VLAuthAlertView;
class VLLoadErrorView;
class VLContextMenu;
class VLEngineDownload;
class VLMenuItem;
class VLURLProtocol;
class VLWebPageInterface;
class VLWebView;
struct VLURLResponse;
struct VLWebDownload;

// The page controller of every web address a tab shows. It owns one web view and decides every
// navigation of it (pages handed to other applications, links that open in a new tab, its own
// loads), follows each load's start, finish and failure and reports them to the browser (progress,
// title, address, the spinner, history), turns content the view cannot show into downloads, and
// answers the page's requests for credentials and for trust in a certificate. Its second half is
// what the user does with the page itself: the long-press menu and find in page.
//
// The page logic works on VLWebPageInterface; the web view is that page in the application, a
// small fake in the tests of the policy.
//
// Main thread only. Questions to the user (download, sign-in, certificate) never block: each has
// its own dialog bound to its own request, and a closing tab cancels what is still open.
class VLWebViewController : public VLViewController,
                            public VLWebViewDelegate,
                            public VLURLProtocolDelegate,
                            public VLURLProtocolClient,
                            public VLAddressProgressDelegate,
                            public VLContextMenuDelegate {
    Q_OBJECT
public:
    // The tag that asks for a new tab when it stands in a navigated address.
    static const QString VLNewTabTag; // "#vorlane-newtab#"
    // The schemes the page loads itself.
    static const QStringList supportedSchemes; // "http", "https", "vl-newtab"
    // The schemes a page may hand to another application, and only on the user's action.
    static const QStringList externalSchemes; // "mailto", "tel", "sms", "magnet"
    static constexpr QPoint noTapPoint { -10000, -10000 };
    // A page's questions are limited: a sign-in is no longer asked for once the user has refused
    // this many on the page, and no more than this many questions wait behind the one shown.
    static constexpr int maxRefusedSignIns = 3;
    static constexpr int maxWaitingQuestions = 8;

    Q_INVOKABLE VLWebViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    ~VLWebViewController() override;

    // The page the logic drives; set before the view loads it replaces the web view (tests).
    void setPage(VLWebPageInterface *page) { m_page = page; }
    VLWebPageInterface *page();
    // The web view (null while a page of the tests stands in for it). Made with the view.
    VLWebView *webView();
    // The page's back and forward list, as the engine saves it (empty without a web view), and
    // the list put back into a fresh page, which then shows its current entry; false when it
    // could not be read.
    QByteArray saveHistory();
    bool restoreHistory(const QByteArray &saved);

    // Hands an address of another application's scheme on; true when it was taken (the default asks
    // the user first, then gives it to the desktop; tests replace it).
    using ExternalOpener = std::function<bool(const QUrl &url)>;
    static void setExternalOpener(ExternalOpener opener);

    // The address loadRequest() loads for what it is given.
    static QUrl urlOfAddress(const QString &address);
    void loadRequest(const QString &url) override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stopLoading() override;
    void loadBlankWebView() override;
    void loadLocalHtml(const QString &path) override;
    void resetProgressState();
    void loadView() override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void willBeDestroyed() override;

    // Read mode: after each finished load the page's article is extracted (hosts of the blacklist
    // and addresses other than http and https left out); an article shows the read-mode button. An
    // answer that comes after the page moved on is dropped.
    bool isSupportReadmode() const { return m_isSupportReadmode; }
    void resetReadmode();
    // The article kept for the address; null when there is none.
    VLReadItemPtr readItemForUrl(const QString &address) const;

    bool logHistory() const { return m_logHistory; }
    int requestCount() const { return m_requestCount; }
    QPoint singleTapPoint() const { return m_singleTapPoint; }
    void setSingleTapPoint(const QPoint &point) { m_singleTapPoint = point; }
    bool needToShowDownloadDialog() const { return m_needToShowDownloadDialog; }
    VLAddressProgressStrategy &progressStrategy() { return m_progressStrategy; }

    // Downloads the address in the browser's download manager, without a question (the person
    // chose it), once, as the page's own link would be sent: through the page's engine when the
    // page's menu named it (VLWebView::downloadAddress), else by the download manager. The task's
    // request keeps identifier ("x-vo-request-identifier"), which its notifications carry. Only
    // http and https addresses.
    void downloadResourceAtURLWithIdentifier(const QString &url, const QString &identifier);

    // Find in page. The counter reaches the bars through searchCounterChanged. Beginning the
    // search for the term whose matches are marked (trimmed the same) keeps the current match.
    void beginSearch(const QString &text);
    void searchGoAhead(const QString &text) { searchGoAheadOrBack(true, text); }
    void searchGoBack(const QString &text) { searchGoAheadOrBack(false, text); }
    void searchGoAheadOrBack(bool forward, const QString &text);
    void removeAllHighlights();
    void searchRemoveAllHighlights() { removeAllHighlights(); }
    void dismissWebSearchView() { removeAllHighlights(); }
    // "%d/%d%@": matches passed, total, the localised suffix.
    static QString searchCounterText(int passed, int total);

    // The long-press menu.
    // The menu for what lies under the pressed point: a link (send, new tab, background tab,
    // download), a linked image (send image, save picture and the link's entries), an image (send
    // image, save picture); null for anything else, a blank link, a form field.
    std::unique_ptr<VLContextMenu> contextMenuForElement(const VLWebContextMenuData &element);
    VLContextMenu *contextMenu() const { return m_contextMenu.get(); }
    // What the last long press found (the menu's actions read it).
    const VLWebContextMenuData &pressedElement() const { return m_pressedElement; }
    // Up to 60 characters; a longer text is cut to 57 and "..." follows (never inside a character).
    static QString contextMenuTitleFromString(const QString &text);
    // Every "%23" becomes "#" and every new-tab tag goes.
    static QString addressWithoutNewTabTag(const QString &address);
    void openLinkInNewTab(VLMenuItem *item = nullptr);
    void openLinkInBackground(VLMenuItem *item = nullptr);
    void downloadResource(VLMenuItem *item = nullptr);
    void savePicture(VLMenuItem *item = nullptr);
    void contextMenuDidDismiss(VLContextMenu *menu) override;

    // Answers the challenge exactly once: a certificate and a request for credentials each ask the
    // user in a dialog of their own once the tab is on screen; a credential kept for the session
    // answers a first request for it; the third failure in a row is refused without a dialog.
    void didReceiveAuthenticationChallenge(const VLAuthenticationChallengePtr &challenge);
    // The dialogs open now (the one on screen first), for the person or a test. Each shows in a
    // sheet over this tab only (VLTabSheet) and goes with the tab.
    QList<QWidget *> openDialogs() const;
    // What the tab shows when its page could not be loaded; null until the first failure.
    VLLoadErrorView *loadErrorView() const;
    // Download questions waiting behind the one shown.
    int waitingQuestionCount() const { return int(m_waitingDownloads.size()); }
    // Forgets the credentials kept for the session.
    static void clearSessionCredentials();
    // The credential kept for the session for a server's protection space (its host, port and
    // realm), and keeping one; what the browser's own download transfers answer a sign-in with.
    static std::optional<QPair<QString, QString>> sessionCredential(
        const QString &host, int port, const QString &realm);
    static void keepSessionCredential(
        const QString &host, int port, const QString &realm, const QString &user, const QString &password);

    // VLWebViewDelegate
    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType type) override;
    void webViewDidStartLoad(VLWebView *webView) override;
    void webViewDidFinishLoad(VLWebView *webView) override;
    void webViewDidFailLoadWithError(VLWebView *webView, const VLWebError &error) override;
    void webviewDidReceiveAuthenticationChallenge(
        VLWebView *webView, const VLAuthenticationChallengePtr &challenge) override;
    void webViewDidUpdateProgress(VLWebView *webView) override;
    // A download the person did not ask for is refused, with a notice (once per page); one from an
    // https page to a plain http address is refused, with the reason; any other is asked about
    // (one question at a time, a few waiting), naming the site that offers it; what the person says
    // yes to goes on in the engine's transfer that brought it (the server is not asked again). One
    // the person chose in the page's menu is taken without a question.
    void webViewDidReceiveDownloadResponse(VLWebView *webView, const VLWebDownload &download) override;
    void webViewDidReceiveTap(VLWebView *webView, const QPoint &point) override;
    bool webViewShowContextMenu(
        VLWebView *webView, const VLWebContextMenuData &data, const QPoint &point) override;
    // Over a selection: "search" opens a search for it in a new tab (nothing for a blank one or in
    // a form field).
    void webViewWillShowStandardContextMenu(
        VLWebView *webView, const VLWebContextMenuData &data, QMenu *menu) override;

    // VLURLProtocolDelegate
    void urlProtocolWillSendRequestForAuthenticationChallenge(
        VLURLProtocol *protocol, const VLAuthenticationChallengePtr &challenge) override;
    void urlProtocolDidReceiveDownloadForRequestResponse(
        VLURLProtocol *protocol, const QNetworkRequest &request, const VLURLResponse &response) override;

    // VLURLProtocolClient (the loads this page hands to the URL protocol)
    void urlProtocolWasRedirectedToRequest(VLURLProtocol *protocol, const QNetworkRequest &request,
        const VLURLResponse &redirectResponse) override;
    void urlProtocolDidReceiveResponse(VLURLProtocol *protocol, const VLURLResponse &response) override;
    void urlProtocolDidLoadData(VLURLProtocol *protocol, const QByteArray &data) override;
    void urlProtocolDidFinishLoading(VLURLProtocol *protocol) override;
    void urlProtocolDidFailWithError(VLURLProtocol *protocol, const VLWebError &error) override;

    // VLAddressProgressDelegate
    void notifyProgressChanged(float progress) override;

signals:
    // The find counter: matches passed, total, and the text for the bars.
    void searchCounterChanged(int passed, int total, const QString &counterText);

private:
    enum class NewTabDecision { InPlace, NewTab };

    void openInNewTab(const QString &address, bool selected);
    // The browser that the send-to commands lay their chooser over and report to.
    static VLBrowserHost *sendToBrowser();
    void showDownloadNotice(const QString &text);
    void showMessage(const QString &title, const QString &message);
    bool userActed(VLWebViewNavigationType type) const;
    // Hands a marked request to the URL protocol's loader (never to the web view).
    void loadMarkedRequest(const QNetworkRequest &request);
    void endMarkedLoad(VLURLProtocol *protocol);
    // A download the person said yes to (or did not need to be asked about), and a question.
    struct WaitingDownload {
        QNetworkRequest request;
        VLURLResponse response;
        QString site; // that offers it
        std::shared_ptr<VLEngineDownload> engine; // what the engine holds of it, if it carries it
        // The tab opened for it and shows nothing else (a link to a file for a new window): it
        // closes once the question is answered.
        bool closesTab = false;
    };
    void handOverDownload(const WaitingDownload &download);
    // The name a download of that suggested name is stored under, as the person is shown it.
    static QString storedDownloadName(const QString &suggestedFilename);
    void askForDownload(const WaitingDownload &download);
    void showNextDownloadQuestion();
    // The sign-ins the user refused on this page count again from zero.
    void forgetRefusedSignIns() { m_refusedSignIns = 0; }
    // Trust the person refused: the document shown then asks about that host no more, until the
    // person starts a load.
    void noteRefusedTrust(const VLAuthenticationChallenge &challenge);
    bool wasTrustRefused(const VLAuthenticationChallenge &challenge) const;
    void forgetRefusedTrust();
    // A sign-in the page asks for: only for the origin of its main frame, and not once the user has
    // refused enough of them. Trust in a certificate: only for the navigation the tab shows.
    bool mayAskForSignIn(const VLAuthenticationChallenge &challenge) const;
    // Cancels the trust question of the tab's navigation, waiting or on screen.
    void dropNavigationTrustQuestion();
    void showLoadError(const VLWebError &error);
    void hideLoadError();
    void showNextDialog();
    void watchDialog(QDialog *dialog, const VLAuthenticationChallengePtr &challenge);
    void showCertificateDialog(const VLAuthenticationChallengePtr &challenge);
    void showAuthDialog(const VLAuthenticationChallengePtr &challenge);
    bool isOnScreen() const;
    void updateReadmode();

    QPointer<VLWebView> m_webView;
    VLWebPageInterface *m_page = nullptr;
    VLAddressProgressStrategy m_progressStrategy;
    bool m_logHistory = false;
    int m_requestCount = 0;
    QPoint m_singleTapPoint = noTapPoint;
    bool m_needToShowDownloadDialog = false;
    bool m_isDownloadingResource = false;
    int m_requestCountForDownload = 0;
    bool m_isSupportReadmode = false;
    VLReadItemPtr m_readItem;
    quint64 m_readModeGeneration = 0;
    // Until the first viewDidAppear() (a tab opened behind the selected one) and between
    // viewDidDisappear() and viewDidAppear(): another tab is in front.
    bool m_inBackground = true;
    // A page finished loading in the background: its read-mode check waits for it to come to the
    // front.
    bool m_readModeCheckDeferred = false;
    QString m_currentUrl;
    bool m_waiting = false;
    // A main-frame navigation the page started was accepted: the address follows it once the web
    // view shows its document.
    bool m_pageNavigationPending = false;
    // Find: the text of the highlights shown.
    QString m_searchText;
    // The long-press menu and what it was built for.
    std::unique_ptr<VLContextMenu> m_contextMenu;
    VLWebContextMenuData m_pressedElement;
    // Loads handed to the URL protocol.
    QList<QPointer<VLURLProtocol>> m_markedLoads;
    // Challenges waiting for this tab to come on screen, in order; the dialog on screen.
    QList<VLAuthenticationChallengePtr> m_pendingChallenges;
    QPointer<QWidget> m_dialog;
    // The challenge the dialog on screen answers.
    std::weak_ptr<VLAuthenticationChallenge> m_dialogChallenge;
    // The one trust question of the page's navigation (a download's own questions aside).
    std::weak_ptr<VLAuthenticationChallenge> m_navigationTrustQuestion;
    // The download question shown, and the downloads waiting behind it.
    QPointer<QMessageBox> m_downloadQuestion;
    QList<WaitingDownload> m_waitingDownloads;
    bool m_blockedDownloadTold = false;
    int m_refusedSignIns = 0;
    // The hosts (ASCII form) whose certificate the person refused, and the document they refused
    // it over.
    QSet<QString> m_refusedTrustHosts;
    QUrl m_refusedTrustDocument;
    QPointer<VLLoadErrorView> m_loadErrorView;
};

#pragma once

#include "core/Core/VLAuthenticationChallenge.h"
#include "core/Core/VLWebPageInterface.h"
#include "core/Core/VLWebRequest.h"

#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include <functional>
#include <optional>

class QAuthenticator;
class QWebEngineCertificateError;
class QWebEngineDownloadRequest;
class QWebEngineLoadingInfo;
class VLWebPage;
class VLWebViewDelegate;
struct VLWebDownload;
struct VLWebNavigation;

// The web view of every web page: a view on a page of the browser's profile (VLWebPage) that keeps
// the resource counts of the page it shows and tells its delegate about them.
//
// - Every request of the page or its frames counts as a started resource (totalResourceCount)
//   and clears isFinishLoading(). The counts restart when a main-frame navigation is accepted; a
//   frame's navigation keeps them.
// - The engine reports no per-resource ends, so resources are taken as finished in step with the
//   page's load progress, and all of them when the load ends (finished, failed or stopped). Each
//   one is a tick: currentLoadedResourceCount += 1, then webViewDidUpdateProgress().
// - Credentials asked for by the page's server or a proxy reach the delegate as one
//   VLAuthenticationChallenge each (see VLWebViewDelegate). So does an untrusted certificate, but
//   only for the main frame's own navigation (the address the tab shows), once per navigation:
//   the certificate of an image, a script, a frame or an icon is refused without a question, or a
//   page could ask for trust in hosts the person never chose, as often as it makes requests.
// - A response the page cannot show (a file) reaches the delegate as a VLWebDownload
//   (webViewDidReceiveDownloadResponse), with whether the person asked for it: a click or key of
//   theirs in the document that started its navigation (VLWebPage), one download per click, or
//   the browser's own load of the address. A key typed into a text field, or a modifier alone,
//   is no such key; a data: address counts only the click on the link to that very address. One
//   nobody asked for is cancelled before anything of it is written. One the person asked for
//   stays the engine's, held paused (VLEngineDownload) until the delegate takes or drops it: the
//   engine's answer is the download, whatever the address.
// - Taps, and long presses (press and hold for half a second, a right click, the menu key), reach
//   the delegate; the page still gets every input event.
// - Navigation decisions go to the delegate with the request and the platform's navigation type;
//   load start, finish and failure follow, with the engine's errors mapped (VLWebEngineErrors).
//
// Main thread only, except release(). Delete it with release(), which is safe from any thread and
// from inside the page's own signals; direct deletion is for the main thread outside them.
class VLWebView : public QWebEngineView, public VLWebPageInterface {
    Q_OBJECT
public:
    // How long evaluateJavaScript() waits by default.
    static constexpr int defaultScriptTimeoutMs = 5000;

    explicit VLWebView(QWidget *parent = nullptr);
    ~VLWebView() override;

    // The launch's first page may start loading before the browser's window is built, so that the
    // engine starts the page's renderer while the rest of the window is made. preloadPage() starts
    // loading the address on a page of its own (one at a time; it answers that page, to watch).
    // The first view made while a PreloadedPageClaim for the same address lives takes the page,
    // and that view's first loadRequest() of the address, without headers, goes on with the load
    // under way instead of starting it again. The view decides on the navigation as on any other:
    // it begins on a later turn of the event loop. A page whose navigation was to begin before a
    // view took it is refused that navigation and never taken. dropPreloadedPage() deletes a page
    // no view took. Main thread only.
    static QWebEnginePage *preloadPage(const QUrl &url);
    static void dropPreloadedPage();

    // Makes a top-level window, before it is first shown, the kind of window a web view draws in.
    // Qt composes a window that holds a web view through the web view's graphics API (OpenGL), and
    // a window made without one is made anew, with a native window of its own, when its first web
    // view arrives: a flash on screen, and a window that tools following it lose. A hidden render
    // widget like the web view's own settles the window's kind from the start; where the web
    // engine draws without such an API (offscreen) it changes nothing. Once per window; main
    // thread only.
    static void prepareWindowForWebViews(QWidget *window);
    class PreloadedPageClaim {
    public:
        explicit PreloadedPageClaim(const QUrl &url);
        ~PreloadedPageClaim();
        PreloadedPageClaim(const PreloadedPageClaim &) = delete;
        PreloadedPageClaim &operator=(const PreloadedPageClaim &) = delete;

    private:
        bool m_active = false;
    };

    // Not owned; the owner clears it before it goes.
    VLWebViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLWebViewDelegate *delegate) { m_delegate = delegate; }

    // Resources of the current page that finished or failed.
    quint32 currentLoadedResourceCount() const { return m_currentLoadedResourceCount; }
    // Resources of the current page that started.
    quint32 totalResourceCount() const { return m_totalResourceCount; }
    // Cleared whenever a resource starts; nothing sets it.
    bool isFinishLoading() const { return m_finishLoading; }
    // Both counts back to 0.
    void resetLoadingState();

    // How long a press must be held to count as a long press.
    static constexpr int longPressMs = 500;

    // Loads the request; the navigation decision it causes carries its headers, and so does
    // currentRequest() once that decision is accepted. The request mark ("x-vl-request-action")
    // never reaches the engine or a server: it is left out of what the engine sends.
    void loadRequest(const VLWebRequest &request);
    // The request of the last accepted main-frame navigation (empty before the first).
    VLWebRequest currentRequest() const { return m_currentRequest; }
    // Downloads an http(s) address the person chose in the page's menu (a link's or a picture's):
    // the engine asks for it as the page's own link would be sent (the Referer the page's last
    // menu gives for it, the page's cookies and sign-in), once, and its answer reaches the
    // delegate as a download the person asked for and chose (VLWebDownload::chosen, with tag),
    // held as any other. An address the last menu did not name goes without a Referer.
    void downloadAddress(const QUrl &url, const QString &tag = QString());
    // What url is of the page's last menu (kept until the next one), fragment aside.
    enum class MenuTarget { None, Link, Picture };
    MenuTarget lastMenuNames(const QUrl &url) const;

    // Runs a script in the page's main world; the callback, if any, gets its result on the main
    // thread. The page may go before the result comes: a callback guards what it captures.
    void runJavaScript(const QString &script, std::function<void(const QVariant &)> callback = {});
    // Runs a script and waits for its result in a nested event loop, up to timeoutMs. Null when the
    // time ran out or the view went away meanwhile (check what you hold afterwards: anything may
    // have happened during the wait).
    std::optional<QVariant> evaluateJavaScript(const QString &script, int timeoutMs = defaultScriptTimeoutMs);
    // The script's result as text: numbers without a fraction as integers, booleans as "true" and
    // "false", an undefined or absent result as the empty string.
    QString stringByEvaluatingJavaScriptFromString(const QString &script);

    // Deletes the view on the main thread on a later turn of its event loop, and never while one of
    // its page's signals is being handled (a delegate may wait for the user inside one): then it
    // goes once that handling is over. Thread-safe.
    void release();
    // How a screen lets go of its view: no delegate, nothing of the view or its page reaches
    // owner any more, the load stops, the view leaves the screen's widgets and is released
    // (not deleted here: the screen may be inside one of its page's signals). Main thread.
    void releaseFrom(QObject *owner);

    // VLWebPageInterface
    void loadPageRequest(const VLWebRequest &request) override { loadRequest(request); }
    VLWebRequest currentPageRequest() const override { return m_currentRequest; }
    QUrl pageUrl() const override;
    QString pageTitle() const override;
    bool isPageLoading() const override { return m_loading; }
    void stopPage() override { stop(); }
    void reloadPage() override { reload(); }
    bool canPageGoBack() const override;
    bool canPageGoForward() const override;
    void pageGoBack() override;
    void pageGoForward() override;
    void runPageScript(const QString &script, std::function<void(const QVariant &)> callback) override;
    void findInPage(const QString &text, bool backward,
        std::function<void(int activeMatch, int numberOfMatches)> callback) override;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    // Marks the handling of a page signal; a release asked for meanwhile waits for its end.
    class PageSignalScope;

    bool decideNavigation(const QUrl &url, QWebEnginePage::NavigationType type, bool isMainFrame);
    void onResourceStarted();
    void onLoadProgress(int progress);
    void onLoadingChanged(const QWebEngineLoadingInfo &info);
    // Ticks until the loaded count reaches count (never beyond the started resources).
    void tickUpTo(quint32 count);
    void onAuthenticationRequired(const QUrl &url, QAuthenticator *authenticator, const QString &proxyHost);
    void onCertificateError(const QWebEngineCertificateError &error);
    void onDownloadRequested(QWebEngineDownloadRequest *download, const VLWebNavigation &led);
    void offerDownload(VLWebDownload offer);
    // A click (at point, in the view) or key of the person on the page, and where it went.
    void noteActivation(const QPointF &point, bool key);
    // Whether the page's focus is in a field that takes text.
    bool focusTakesText() const;
    void watchInput(QWidget *widget);
    void onLongPress();

    VLWebPage *m_page = nullptr;
    // The address of the load under way on a preloaded page this view took, until its first load.
    QUrl m_preloadedUrl;
    VLWebViewDelegate *m_delegate = nullptr;
    quint32 m_currentLoadedResourceCount = 0;
    quint32 m_totalResourceCount = 0;
    bool m_finishLoading = false;
    std::optional<VLWebRequest> m_requestToLoad;
    VLWebRequest m_currentRequest;
    int m_pageSignalDepth = 0;
    bool m_releaseRequested = false;
    // The browser stepped back or forward in the page's history: the next main-frame navigation of
    // that type is the browser's (a page steps in its history itself as well).
    bool m_browserStepsInHistory = false;
    // The main-frame navigation refused last, until the engine has wound it up.
    QUrl m_refusedNavigation;
    // The address of the main frame's navigation under way (a redirect's target, once followed),
    // while its certificate may still be asked about; cleared once it was. The engine of Qt 6.4
    // does not say which frame or resource a certificate error belongs to, so the address tells.
    QUrl m_navigationMayAskTrust;
    // Answers given per protection space during the current page's navigation; a space asking
    // again means the answer failed.
    QHash<QString, int> m_authenticationAttempts;
    bool m_loading = false;
    // Press and hold on the page's input widget.
    QPointer<QWidget> m_inputWidget;
    QTimer m_longPressTimer;
    QPoint m_pressPoint;
    bool m_pressIsLong = false;
};

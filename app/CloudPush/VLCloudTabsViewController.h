#pragma once

#include "core/Core/VLAddressProgressDelegate.h"
#include "core/Core/VLAddressProgressStrategy.h"
#include "core/Core/VLViewController.h"
#include "core/Core/VLWebViewDelegate.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QLabel;
class QUrl;
class VLBrowserHost;

// The cloud tabs page ("vl://cloudtabs"): the service's page listing the tabs open on the user's
// other devices (CloudAppDelegate::generateTabURL(), computed afresh at every load, so it follows
// the signed-in user and this device), in a web view with the simulated progress of the address
// bar. The page is reloaded each time it is shown again.
//
// Navigation rule, for the page's main frame only (a frame of another site loads in place): a
// navigation within the page's site that is not a followed link (the page's own script, a
// reload, a redirect) loads in place and restarts the progress at 0; a followed link, even within
// the site, and a navigation to another site the person asked for open in a new background tab
// of the browser instead, and the page stays. Only the person opens tabs: a navigation counts as
// theirs only within a few seconds of their click or key on the page, and each click or key lets
// one navigation through (the engine reports a script's navigation as a link too). Any other
// navigation to another site loads nothing and opens nothing, so a page cannot open tabs by
// clicking links or setting its address in a loop. Only http and https addresses reach a tab;
// other schemes ("javascript:", "data:", "file:", ...) are dropped. Links asking for a new window
// follow the same rule.
//
// Without an address (the guest, or no tabs page among the service settings) nothing is
// requested; the page says why instead. Loading sends no address or title event (the browser
// titles the page itself); progress reaches the browser as controllerDidUpdateLoadingProgress().
//
// Main thread only.
class VLCloudTabsViewController : public VLViewController,
                                  public VLWebViewDelegate,
                                  public VLAddressProgressDelegate {
    Q_OBJECT
public:
    Q_INVOKABLE VLCloudTabsViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    ~VLCloudTabsViewController() override;

    // Whether the service settings name a tabs page at all ("tabsPageHost").
    static bool isTabsPageAvailable();
    // The site of an address: the address up to and including the first "/" after "://", or the
    // whole address when none follows; "http://" is put in front of an address without "://".
    // Empty for an empty address.
    static QString domainStringOfUrl(const QString &url);

    // The address is ignored: the tabs page's own is loaded.
    void loadRequest(const QString &url) override;
    void reload() override;
    void stopLoading() override;
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void willBeDestroyed() override;

    // The page address last loaded; empty when there was none to load.
    QString webViewUrl() const { return m_webViewUrl; }
    // The page's web view (made with the view).
    VLWebView *webView();
    // What the page says instead of the tabs when it has no address; hidden otherwise.
    QLabel *noticeLabel();
    const VLAddressProgressStrategy &progressStrategy() const { return m_progressStrategy; }

    // VLAddressProgressDelegate
    void notifyProgressChanged(float progress) override;

    // VLWebViewDelegate
    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType type) override;
    void webViewDidStartLoad(VLWebView *webView) override;
    void webViewDidFinishLoad(VLWebView *webView) override;
    void webViewDidFailLoadWithError(VLWebView *webView, const VLWebError &error) override;
    void webViewDidReceiveTap(VLWebView *webView, const QPoint &point) override;
    void webViewDidReceiveKeyPress(VLWebView *webView, int key) override;

signals:
    // Each progress report to the browser.
    void loadingProgressChanged(float progress);

private:
    void loadTabsPage();
    void openInBackgroundTab(const QUrl &url);
    // Whether the person clicked or typed on the page just before; the input is used up either way.
    bool takeUserInput();
    VLBrowserHost *browserHost() const;

    QPointer<VLWebView> m_webView;
    QPointer<QLabel> m_notice;
    QString m_webViewUrl;
    bool m_requested = false;
    // Since the person's last click or key on the page; invalid once a navigation took it.
    QElapsedTimer m_userInput;
    VLAddressProgressStrategy m_progressStrategy;
};

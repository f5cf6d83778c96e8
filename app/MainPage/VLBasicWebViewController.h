#pragma once

#include "core/Core/VLViewController.h"
#include "core/Core/VLWebViewDelegate.h"

#include <QPointer>

class VLWebView;

// The page controller of web addresses ("http", "https", "file") until the full web page
// controller is part of the build: one web view that loads the address, its own back/forward
// history, and the page events the browser needs (start, progress, address, title, finish with a
// history record, failure, the tab's spinner). Links that ask for a new window open in a new tab.
// A local file path (the browser hands it over percent-escaped) loads as a file address.
//
// Main thread only.
class VLBasicWebViewController : public VLViewController, public VLWebViewDelegate {
    Q_OBJECT
public:
    Q_INVOKABLE VLBasicWebViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    ~VLBasicWebViewController() override;

    // The web view; made with the view.
    VLWebView *webView();

    void loadRequest(const QString &url) override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void reload() override;
    void stopLoading() override;
    // Shows an empty document (the closed tab's page stops).
    void loadBlankWebView() override;

    void loadView() override;
    void willBeDestroyed() override;

    void webViewDidStartLoad(VLWebView *webView) override;
    void webViewDidFinishLoad(VLWebView *webView) override;
    void webViewDidFailLoadWithError(VLWebView *webView, const VLWebError &error) override;

private:
    void progressChanged(int percent);
    void titleChanged(const QString &title);
    void setWaiting(bool waiting);

    QPointer<VLWebView> m_webView;
    bool m_waiting = false;
};

#pragma once

#include "core/Core/VLAuthenticationChallenge.h"

#include <QPoint>

class QMenu;
class VLWebView;
struct VLWebDownload;
struct VLWebContextMenuData;
struct VLWebError;
struct VLWebRequest;

// Why a navigation starts, with the numbers the page logic keys on. The engine has no separate
// "form resubmitted": reloading a form's result arrives as Reload.
enum class VLWebViewNavigationType {
    LinkClicked = 0,
    FormSubmitted = 1,
    BackForward = 2,
    Reload = 3,
    FormResubmitted = 4,
    Other = 5,
};

// What a web view tells the page logic that owns it: the page delegate's decisions and load
// events, then the web view's own resource ticks and authentication hand-offs. Every operation is
// optional; the defaults do what happens without a delegate. Everything arrives on the main
// thread. A delegate must not delete the web view from inside a call (VLWebView::release()).
class VLWebViewDelegate {
public:
    virtual ~VLWebViewDelegate() = default;

    // Asked before every navigation of the page or of one of its frames; false refuses it.
    virtual bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView * /*webView*/, const VLWebRequest & /*request*/, VLWebViewNavigationType /*type*/)
    {
        return true;
    }
    virtual void webViewDidStartLoad(VLWebView * /*webView*/) { }
    virtual void webViewDidFinishLoad(VLWebView * /*webView*/) { }
    // Loads stopped or superseded arrive as VLWebError::Cancelled.
    virtual void webViewDidFailLoadWithError(VLWebView * /*webView*/, const VLWebError & /*error*/) { }

    // A resource of the page needs credentials, or the page's server presents a certificate that
    // is not trusted (kind ServerTrust; useCredential() then trusts it). The challenge takes one
    // answer, now or later; dropped unanswered it counts as cancelled. Without an implementation
    // the load goes on without credentials, and an untrusted certificate is rejected.
    virtual void webviewDidReceiveAuthenticationChallenge(
        VLWebView * /*webView*/, const VLAuthenticationChallengePtr &challenge)
    {
        challenge->continueWithoutCredential();
    }
    // One resource of the page finished or failed.
    virtual void webViewDidUpdateProgress(VLWebView * /*webView*/) { }
    // Declared for the page logic; the web view does not send it.
    virtual void webViewDidCompleteLoading(VLWebView * /*webView*/) { }
    // The page's content is not for showing (a file to download): what the engine knew of it, and
    // whether the person asked for it. The engine holds its transfer, paused, for the person's
    // answer (download.engine, dropped with its last reference); one nobody asked for is cancelled.
    virtual void webViewDidReceiveDownloadResponse(
        VLWebView * /*webView*/, const VLWebDownload & /*download*/)
    { }
    // A tap on the page at point (the view's coordinates); the page gets it as well.
    virtual void webViewDidReceiveTap(VLWebView * /*webView*/, const QPoint & /*point*/) { }
    // A key the user pressed on the page (key: a Qt::Key).
    virtual void webViewDidReceiveKeyPress(VLWebView * /*webView*/, int /*key*/) { }
    // A long press (press and hold, a right click or the menu key) at point, over data. True when
    // the delegate showed its own menu; otherwise the engine's standard menu shows.
    virtual bool webViewShowContextMenu(
        VLWebView * /*webView*/, const VLWebContextMenuData & /*data*/, const QPoint & /*point*/)
    {
        return false;
    }
    // The engine's own menu is about to show (over text, a selection, a form field): the delegate
    // may add its entries to menu.
    virtual void webViewWillShowStandardContextMenu(
        VLWebView * /*webView*/, const VLWebContextMenuData & /*data*/, QMenu * /*menu*/)
    { }
    // A zoom gesture ended. Not sent: the engine does not report the end of a pinch zoom.
    virtual void webViewZoomScale(bool /*zoomed*/) { }
};

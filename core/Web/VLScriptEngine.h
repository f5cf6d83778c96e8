#pragma once

#include "core/Core/VLWebViewDelegate.h"
#include "core/Web/VLJSBlockObject.h"
#include "core/Web/VLJSObject.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

class QWebChannel;
class VLScriptMessageReceiver;
class VLWebView;

// One web view's side of the bridge between native code and the scripts of its pages.
//
// Native to page: evaluate() runs a script and brings its result back converted from the typed
// text form (valueFromTypedText()); VLJSObject handles stand for objects of the page; native
// callbacks reach the page as script functions (VLJSBlockObject).
//
// Page to native: the bridge runtime ("js-bridge.js") queues calls in VLScriptObject.calls and
// rings the engine over a web channel (the engine hands navigations of schemes it does not know
// to no decision, so a navigation cannot serve as the bell). The engine then takes the queue and
// the page's origin in one script, so both come from the same document, and runs the calls only when that
// origin is one it serves: a page of any other origin, or a frame of one inside a served page, never reaches
// a receiver or a callback. Each call's message "namespace.message" (the last "." separates; without one the
// namespace is "self") goes to the receiver registered for the namespace, which names the Q_INVOKABLE method
// to call (VLInvocation converts the arguments); an unknown namespace or message is dropped. A
// call with a callback id is answered with a VLJSResult (status 1, or -1 when the method threw or
// its arguments did not fit), delivered only while the page is still of the calling origin.
//
// The engine becomes the web view's delegate and passes every event on to the delegate it
// replaced, which it gives back when it goes. After each finished load of a served page it loads the runtime
// and routes the page's console.log to the log ("JS-Log: ...").
//
// Main thread only, like the web view. The engine must go before the web view.
class VLScriptEngine : public QObject, public VLWebViewDelegate {
    Q_OBJECT
public:
    using Callback = std::function<void(const QVariant &value)>;

    static const QString defaultNamespace; // "self"

    // allowedOrigins: the origins (scheme, host and port of each address) whose pages may call
    // native code; without any, no page may.
    VLScriptEngine(VLWebView *webView, const QList<QUrl> &allowedOrigins, QObject *parent = nullptr);
    ~VLScriptEngine() override;

    // The engine serving the web view, or null.
    static VLScriptEngine *scriptEngineForView(const VLWebView *webView);

    VLWebView *webView() const;
    bool isAllowedOrigin(const QUrl &url) const;

    // Runs the script in the page; the callback gets its result converted by valueFromTypedText()
    // when it is text, as it came otherwise (an error when the script threw or gave nothing).
    void evaluate(const QString &script, Callback callback = {});
    // A new empty object of the page, kept for native code ("new <constructorName>()").
    void newJSObject(std::function<void(const VLJSObject &)> callback, const QString &constructorName = {});
    VLJSObject jsObjectWithReference(const QString &reference) { return VLJSObject(reference, this); }
    // Calls the page's function expression with window as "this"; block objects among the
    // arguments are registered first.
    void callFunction(const QString &function, const QVariantList &arguments = {}, Callback callback = {});

    // The receiver is not owned; it leaves by itself when it is destroyed. An empty namespace is
    // "self".
    void addScriptMessageReceiver(VLScriptMessageReceiver *receiver, const QString &nameSpace = {});
    void removeScriptMessageReceiver(VLScriptMessageReceiver *receiver);
    void addBlockCallback(const VLJSBlockObject &block);
    // Registers every block object among the values (inside lists and maps as well).
    void addBlockCallbacksIn(const QVariant &values);

    // Loads the runtime unless the page has it; done after every finished load of a served page.
    void loadScriptRuntime(std::function<void()> done = {});
    void scriptRuntimeIsLoaded(std::function<void(bool)> callback);

    // Takes the page's queued calls and runs them (see above).
    void makeLotsaCalls();

    // The typed text form of a script value as a native value: "a" list (pieces separated by
    // U+000C, each converted), "b" bool, "d" date, "e" VLJSError, "n" double (invalid when not a
    // number), "o" VLJSObject of this engine, "u" invalid, "x" null (nullptr), any other letter the
    // text after "<letter>:"; an empty text is a VLJSError without details.
    QVariant valueFromTypedText(const QString &text);

    // VLWebViewDelegate: each passed on to the replaced delegate.
    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType type) override;
    void webViewDidStartLoad(VLWebView *webView) override;
    void webViewDidFinishLoad(VLWebView *webView) override;
    void webViewDidFailLoadWithError(VLWebView *webView, const VLWebError &error) override;
    void webviewDidReceiveAuthenticationChallenge(
        VLWebView *webView, const VLAuthenticationChallengePtr &challenge) override;
    void webViewDidUpdateProgress(VLWebView *webView) override;
    void webViewDidCompleteLoading(VLWebView *webView) override;
    void webViewDidReceiveDownloadResponse(VLWebView *webView, const VLWebDownload &download) override;
    void webViewDidReceiveTap(VLWebView *webView, const QPoint &point) override;
    void webViewDidReceiveKeyPress(VLWebView *webView, int key) override;
    bool webViewShowContextMenu(
        VLWebView *webView, const VLWebContextMenuData &data, const QPoint &point) override;
    void webViewWillShowStandardContextMenu(
        VLWebView *webView, const VLWebContextMenuData &data, QMenu *menu) override;
    void webViewZoomScale(bool zoomed) override;

private:
    void runCalls(const QString &origin, const QVariantList &calls);
    void callReceiverForMessage(const QString &origin, const QString &message, const QVariantList &arguments,
        const QString &callbackId);
    void answer(const QString &origin, const QString &callbackId, const QVariant &value, int status);
    void routeConsoleLog();
    bool servesOrigin(const QString &origin) const;

    QPointer<VLWebView> m_webView;
    VLWebViewDelegate *m_previousDelegate = nullptr;
    QList<QUrl> m_allowedOrigins;
    QHash<QString, QPointer<VLScriptMessageReceiver>> m_receivers;
    QHash<QString, VLJSBlockObject> m_callbackBlocks;
    QWebChannel *m_channel = nullptr;
    VLJSBlockObject m_consoleLog;
};

/*
 * Carries scripts and values between native code and one web view's page. Outgoing work ends in
 * evaluate(), whose results arrive later and pass through valueFromTypedText(). Incoming work
 * starts with the port's signal: makeLotsaCalls() fetches the queue, runCalls() sorts the entries
 * into receiver calls and block calls, and answer() sends a receiver's result back as another
 * script. Results arrive asynchronously and called code may destroy the engine, so these paths
 * hold a weak pointer to it and test it before going on. The delegate methods at the end forward
 * events to the delegate that was there before.
 */
#include "core/Web/VLScriptEngine.h"

#include "core/Utils/VLInvocation.h"
#include "core/Web/VLJSBridge.h"
#include "core/Web/VLJSError.h"
#include "core/Web/VLJSResult.h"
#include "core/Web/VLScriptMessageReceiver.h"
#include "core/Web/VLWebView.h"
#include "platform/VLAssert.h"
#include "platform/VLBundle.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWebChannel>
#include <QWebEnginePage>

#include <exception>

Q_LOGGING_CATEGORY(lcScriptEngine, "vl.web.scriptengine", QtInfoMsg)

const QString VLScriptEngine::defaultNamespace = QStringLiteral("self");

namespace {

// The page's doorbell: the runtime calls it over the web channel when it has queued calls. It
// carries no data, so whatever rings it, the engine only looks at the queue of the page's own
// document.
class VLScriptPort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The web channel offers an object's invokable methods to the page, so whatever is added to
    // this class can be called by scripts as well.
    Q_INVOKABLE void callsQueued() { emit rung(); }

signals:
    void rung();
};

// Takes the queue and the origin of the document in one evaluation. location.origin cannot be
// redefined by a page, so the origin is that of the document whose queue this is.
const QString kDrainScript = QStringLiteral(R"((function () {
    var calls = '[]';
    try {
        if (typeof VLScriptObject === 'object' && VLScriptObject && Array.isArray(VLScriptObject.calls))
            calls = JSON.stringify(VLScriptObject.calls.splice(0));
    } catch (e) {}
    return [location.origin, calls];
})())");

// The web channel's script and the bridge runtime as one text, the channel's first. A missing part
// is logged and left out.
QString runtimeScript()
{
    // Built on the first call and kept for the life of the process, so the files are read once.
    static const QString script = [] {
        QString text;
        QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
        if (channel.open(QIODevice::ReadOnly))
            text = QString::fromUtf8(channel.readAll());
        else
            qCWarning(lcScriptEngine, "the web channel's script is missing");
        const QByteArray runtime
            = VLBundle::dataForResource(QStringLiteral("js-bridge"), QStringLiteral("js"));
        if (runtime.isEmpty())
            qCWarning(lcScriptEngine, "the bridge runtime js-bridge.js is missing");
        return text + QLatin1Char('\n') + QString::fromUtf8(runtime);
    }();
    return script;
}

// An empty scheme or host matches nothing, not even itself, so addresses without a host, such as
// about:blank, are never of the same origin.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return !a.scheme().isEmpty() && !a.host().isEmpty() && a.scheme() == b.scheme() && a.host() == b.host()
        && a.port(-1) == b.port(-1);
}

// Reduces an address to scheme, host and port, dropping path, query and user. Both sides of a
// comparison have to come through here, as sameOrigin() compares the parts as they stand.
QUrl originOf(const QUrl &url)
{
    QUrl origin;
    origin.setScheme(url.scheme().toLower());
    origin.setHost(url.host().toLower());
    const int defaultPort = origin.scheme() == QLatin1String("https") ? 443
        : origin.scheme() == QLatin1String("http")                    ? 80
                                                                      : -1;
    // The default port is stored as -1, so https with port 443 and https without a port become
    // equal, while https with port 8443 keeps its number.
    const int port = url.port(defaultPort);
    origin.setPort(port == defaultPort ? -1 : port);
    return origin;
}

} // namespace

VLScriptEngine::VLScriptEngine(VLWebView *webView, const QList<QUrl> &allowedOrigins, QObject *parent)
    : QObject(parent)
    , m_webView(webView)
{
    VL_ASSERT_MAIN_THREAD();
    for (const QUrl &url : allowedOrigins)
        m_allowedOrigins.append(originOf(url));
    // Read before setDelegate(), otherwise the engine would find itself here and forward events to
    // itself. The pointer is not owned and not weak: the replaced delegate has to outlive the
    // engine.
    m_previousDelegate = webView->delegate();
    webView->setDelegate(this);

    auto *port = new VLScriptPort(this);
    connect(port, &VLScriptPort::rung, this, &VLScriptEngine::makeLotsaCalls);
    m_channel = new QWebChannel(this);
    // The page's scripts find the port under this name, so it has to stay the same on both sides.
    m_channel->registerObject(QStringLiteral("vlScriptPort"), port);
    webView->page()->setWebChannel(m_channel);

    // Two arguments are logged as plain texts; any other number is logged as a compact JSON array,
    // so a single 5 appears as [5].
    m_consoleLog = VLJSBlockObject([](const QVariant &arguments) {
        const QVariantList list = arguments.toList();
        if (list.size() == 2)
            qCDebug(lcScriptEngine, "JS-Log: %s %s", qUtf8Printable(list.at(0).toString()),
                qUtf8Printable(list.at(1).toString()));
        else
            qCDebug(lcScriptEngine, "JS-Log: %s",
                qUtf8Printable(
                    QString::fromUtf8(QJsonDocument::fromVariant(list).toJson(QJsonDocument::Compact))));
    });
    // Registered once here; routeConsoleLog() then only pastes the block's script form into each
    // new page.
    addBlockCallback(m_consoleLog);
}

VLScriptEngine::~VLScriptEngine()
{
    if (!m_webView)
        return;
    // A delegate set after the engine is left in place; only the engine's own entry is undone.
    if (m_webView->delegate() == this)
        m_webView->setDelegate(m_previousDelegate);
    // The channel is a child of the engine and is destroyed with it, so the page has to let go of
    // it first.
    if (m_webView->page()->webChannel() == m_channel)
        m_webView->page()->setWebChannel(nullptr);
}

VLWebView *VLScriptEngine::webView() const
{
    return m_webView.data();
}

VLScriptEngine *VLScriptEngine::scriptEngineForView(const VLWebView *webView)
{
    // Finds the engine only while it is the view's direct delegate; if another delegate has been
    // set over it, the result is null.
    return webView ? dynamic_cast<VLScriptEngine *>(webView->delegate()) : nullptr;
}

bool VLScriptEngine::isAllowedOrigin(const QUrl &url) const
{
    const QUrl origin = originOf(url);
    for (const QUrl &allowed : m_allowedOrigins) {
        if (sameOrigin(origin, allowed))
            return true;
    }
    return false;
}

bool VLScriptEngine::servesOrigin(const QString &origin) const
{
    // An opaque origin is "null", which is no address.
    const QUrl url(origin, QUrl::StrictMode);
    // "null" parses as a relative address whose path is "null", so the path test already refuses
    // it. A script's location.origin has no path, not even a closing slash.
    return url.isValid() && url.path().isEmpty() && isAllowedOrigin(url);
}

void VLScriptEngine::evaluate(const QString &script, Callback callback)
{
    VL_ASSERT_MAIN_THREAD();
    // Without a web view the callback is dropped, not called with an error, so callers cannot
    // count on being called.
    if (!m_webView)
        return;
    if (!callback) {
        m_webView->runJavaScript(script);
        return;
    }
    QPointer<VLScriptEngine> self(this);
    // The result comes back later, when the engine may be gone; the callback is then dropped.
    m_webView->runJavaScript(script, [self, callback = std::move(callback)](const QVariant &result) {
        if (!self)
            return;
        if (result.typeId() == QMetaType::QString) {
            // "n:5" becomes the number 5, while "hello" has no colon in second place and is passed
            // on unchanged.
            const QString text = result.toString();
            // Only the typed text form is converted; any other text is the value itself.
            const bool typed = text.size() >= 2 && text.at(1) == QLatin1Char(':') && text.at(0).isLetter();
            callback(typed ? self->valueFromTypedText(text) : result);
            return;
        }
        // A script that threw and one that gave undefined both arrive as an invalid value, so both
        // are reported as an error without details.
        callback(result.isValid() ? result : QVariant::fromValue(VLJSError()));
    });
}

void VLScriptEngine::newJSObject(
    std::function<void(const VLJSObject &)> callback, const QString &constructorName)
{
    // The constructor name is pasted in as script, so it has to come from native code.
    const QString script = QStringLiteral("VLScriptObject.makeReference(new %1())")
                               .arg(constructorName.isEmpty() ? QStringLiteral("Object") : constructorName);
    QPointer<VLScriptEngine> self(this);
    evaluate(script, [self, callback = std::move(callback)](const QVariant &reference) {
        if (!self || !callback)
            return;
        // The reference has to come back as plain text, such as VLScriptObject.ref[5], which
        // evaluate() does not take for typed text. Any other result, an error included, gives a
        // null handle.
        callback(
            reference.typeId() == QMetaType::QString ? VLJSObject(reference.toString(), self) : VLJSObject());
    });
}

void VLScriptEngine::callFunction(const QString &function, const QVariantList &arguments, Callback callback)
{
    addBlockCallbacksIn(arguments);
    evaluate(QStringLiteral("VLScriptObject.callFunction(%1, window, %2)")
                 .arg(function, VLJSBridge::stringForJavaScript(arguments)),
        std::move(callback));
}

void VLScriptEngine::addScriptMessageReceiver(VLScriptMessageReceiver *receiver, const QString &nameSpace)
{
    if (!receiver)
        return;
    // A namespace has one receiver: a second one under the same name replaces the first.
    m_receivers.insert(nameSpace.isEmpty() ? defaultNamespace : nameSpace, receiver);
}

void VLScriptEngine::removeScriptMessageReceiver(VLScriptMessageReceiver *receiver)
{
    // The same receiver may be registered under several namespaces, so the whole table is
    // searched; erase() gives the next position.
    for (auto it = m_receivers.begin(); it != m_receivers.end();) {
        if (it.value() == receiver)
            it = m_receivers.erase(it);
        else
            ++it;
    }
}

// A registered block stays in the table as long as the engine, so the page may call it any number
// of times.
void VLScriptEngine::addBlockCallback(const VLJSBlockObject &block)
{
    if (!block.isNull())
        m_callbackBlocks.insert(block.blockId(), block);
}

// Only QVariantList and QVariantMap are searched, to any depth; a block inside another kind of
// container is not found, and the page's calls to it would be dropped.
void VLScriptEngine::addBlockCallbacksIn(const QVariant &values)
{
    if (values.metaType() == QMetaType::fromType<VLJSBlockObject>()) {
        addBlockCallback(values.value<VLJSBlockObject>());
    } else if (values.typeId() == QMetaType::QVariantList) {
        for (const QVariant &value : values.toList())
            addBlockCallbacksIn(value);
    } else if (values.typeId() == QMetaType::QVariantMap) {
        for (const QVariant &value : values.toMap())
            addBlockCallbacksIn(value);
    }
}

void VLScriptEngine::scriptRuntimeIsLoaded(std::function<void(bool)> callback)
{
    // typeof gives "undefined" for an unknown name instead of throwing, so the test also works in
    // a page without the runtime. The callback has to be set here, as it is called without a
    // check.
    evaluate(QStringLiteral("typeof VLScriptObject"), [callback = std::move(callback)](const QVariant &type) {
        callback(type.toString() == QLatin1String("object"));
    });
}

// The given function runs whether the runtime was there already or has just been evaluated, and
// the result of that evaluation is not looked at. It does not run if the engine or the web view
// goes first.
void VLScriptEngine::loadScriptRuntime(std::function<void()> done)
{
    QPointer<VLScriptEngine> self(this);
    scriptRuntimeIsLoaded([self, done = std::move(done)](bool loaded) {
        if (!self)
            return;
        if (loaded) {
            if (done)
                done();
            return;
        }
        self->evaluate(runtimeScript(), [done](const QVariant &) {
            if (done)
                done();
        });
    });
}

void VLScriptEngine::routeConsoleLog()
{
    evaluate(QStringLiteral("window.console.log = %1").arg(m_consoleLog.stringForJavaScript()));
}

// Fetching empties the page's queue, so a second ring for the same calls finds nothing left to
// run. Calls refused for their origin are gone from the queue too.
void VLScriptEngine::makeLotsaCalls()
{
    VL_ASSERT_MAIN_THREAD();
    if (!m_webView)
        return;
    QPointer<VLScriptEngine> self(this);
    m_webView->runJavaScript(kDrainScript, [self](const QVariant &result) {
        if (!self)
            return;
        // A failed evaluation gives no list, so its size is 0 and nothing runs.
        const QVariantList pair = result.toList();
        if (pair.size() != 2)
            return;
        const QString origin = pair.at(0).toString();
        if (!self->servesOrigin(origin)) {
            qCWarning(lcScriptEngine, "calls of a page of %s refused", qUtf8Printable(origin));
            return;
        }
        // Text that is not valid JSON ends as an empty list, which runs no calls.
        self->runCalls(origin, QJsonDocument::fromJson(pair.at(1).toString().toUtf8()).toVariant().toList());
    });
}

void VLScriptEngine::runCalls(const QString &origin, const QVariantList &calls)
{
    QPointer<VLScriptEngine> self(this);
    for (const QVariant &entry : calls) {
        // A receiver or block may destroy the engine, so this is tested before each entry and the
        // remaining ones are dropped.
        if (!self)
            return;
        const QVariantMap call = entry.toMap();
        // An entry with a text "sel" is a receiver call, even if it also has "inv"; one with only
        // a text "inv" is a block call; others are skipped.
        const QVariant selector = call.value(QStringLiteral("sel"));
        const QVariantList arguments = call.value(QStringLiteral("args")).toList();
        if (selector.typeId() == QMetaType::QString) {
            const QVariant callbackId = call.value(QStringLiteral("callbackId"));
            callReceiverForMessage(origin, selector.toString(), arguments,
                callbackId.typeId() == QMetaType::QString ? callbackId.toString() : QString());
            continue;
        }
        const QVariant blockId = call.value(QStringLiteral("inv"));
        if (blockId.typeId() != QMetaType::QString)
            continue;
        // value() gives a copy, so the block may register further blocks while it runs without
        // disturbing this one.
        const VLJSBlockObject block = m_callbackBlocks.value(blockId.toString());
        if (!block.isNull())
            block.block()(QVariant(arguments));
    }
}

void VLScriptEngine::callReceiverForMessage(
    const QString &origin, const QString &message, const QVariantList &arguments, const QString &callbackId)
{
    // "a.b.save" splits at position 3 into namespace "a.b" and name "save"; "save" alone goes to
    // "self".
    const int dot = message.lastIndexOf(QLatin1Char('.'));
    const QString nameSpace = dot < 0 ? defaultNamespace : message.left(dot);
    const QString name = dot < 0 ? message : message.mid(dot + 1);
    const QPointer<VLScriptMessageReceiver> receiver = m_receivers.value(nameSpace);
    if (!receiver)
        return;
    // The receiver translates the name into a method, so the page's text does not itself choose
    // what is invoked.
    const QByteArray selector = receiver->selectorForMessage(name);
    if (selector.isEmpty())
        return;
    QPointer<VLScriptEngine> self(this);
    int status = 1;
    QVariant value;
    // Exceptions must not travel on into Qt's event handling, which does not support them, so they
    // end here as status -1.
    try {
        const std::optional<QVariant> result
            = VLInvocation::invokeWithTargetActionArguments(receiver, selector, arguments);
        // No result at all means the call could not be made. An invalid value inside the result
        // still counts as success and reaches the page as null.
        if (result)
            value = *result;
        else
            status = -1;
    } catch (const std::exception &error) {
        qCWarning(
            lcScriptEngine, "%s.%s threw: %s", qUtf8Printable(nameSpace), qUtf8Printable(name), error.what());
        status = -1;
    } catch (...) {
        qCWarning(lcScriptEngine, "%s.%s threw", qUtf8Printable(nameSpace), qUtf8Printable(name));
        status = -1;
    }
    // The method may have destroyed the engine, so self is tested before any member is used. An
    // empty id means that the page expects no answer.
    if (self && !callbackId.isEmpty())
        answer(origin, callbackId, value, status);
}

// The origin is compared inside the script, at the moment it runs, because a navigation may come
// between sending and running it.
void VLScriptEngine::answer(
    const QString &origin, const QString &callbackId, const QVariant &value, int status)
{
    // Only the document that called hears the answer: a page of another origin that has taken its
    // place meanwhile does not.
    evaluate(
        QStringLiteral("if (location.origin === %1) { %2; }")
            .arg(VLJSBridge::stringLiteral(origin), VLJSResult(status, value).callbackString(callbackId)));
}

// The first character gives the type and the value starts at the third: "b:true" has type b and
// value "true".
QVariant VLScriptEngine::valueFromTypedText(const QString &text)
{
    if (text.isEmpty())
        return QVariant::fromValue(VLJSError());
    const QChar type = text.at(0);
    const QString value = text.mid(2);
    switch (type.unicode()) {
    case 'a': {
        QVariantList list;
        // Splitting an empty text would give one empty piece, and so a list with one error in it.
        // With pieces "n:1" and "b:true" the list holds 1.0 and true.
        if (!value.isEmpty()) {
            for (const QString &piece : value.split(QChar(0x0C)))
                list.append(valueFromTypedText(piece));
        }
        return list;
    }
    case 'b':
        return value == QLatin1String("true");
    case 'd':
        // Milliseconds since 1970, read as a double and cut to whole ones: "d:1500.7" gives 1500.
        return QDateTime::fromMSecsSinceEpoch(qint64(value.toDouble()));
    case 'e': {
        const QJsonObject details = QJsonDocument::fromJson(value.toUtf8()).object();
        VLJSError error;
        error.name = details.value(QStringLiteral("name")).toString();
        error.message = details.value(QStringLiteral("message")).toString();
        error.source = details.value(QStringLiteral("source")).toString();
        error.line = details.value(QStringLiteral("line")).toInt();
        return QVariant::fromValue(error);
    }
    case 'n': {
        bool ok = false;
        // The C locale keeps the point as decimal separator, whatever the user's settings are.
        const double number = QLocale::c().toDouble(value, &ok);
        return ok ? QVariant(number) : QVariant();
    }
    case 'o': {
        // The text comes from the page and is later pasted into scripts: only the runtime's own
        // handle form is taken, anything else would be script of the page's choosing.
        static const QRegularExpression handle(QStringLiteral("^VLScriptObject\\.ref\\[[0-9]{1,15}\\]$"));
        // "VLScriptObject.ref[12]" passes; "VLScriptObject.ref[12].x" does not, because the
        // pattern spans the whole text.
        if (!handle.match(value).hasMatch()) {
            qCWarning(lcScriptEngine, "a page object handle of another form was refused");
            return QVariant();
        }
        return QVariant::fromValue(VLJSObject(value, this));
    }
    case 'u':
        return QVariant();
    case 'x':
        // Unlike the result for "u", this value is valid, so a caller can tell null from
        // undefined.
        return QVariant::fromValue(nullptr);
    default:
        return value;
    }
}

bool VLScriptEngine::webViewShouldStartLoadWithRequestNavigationType(
    VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType type)
{
    // Without a replaced delegate every load may start.
    return m_previousDelegate
        ? m_previousDelegate->webViewShouldStartLoadWithRequestNavigationType(webView, request, type)
        : true;
}

void VLScriptEngine::webViewDidStartLoad(VLWebView *webView)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidStartLoad(webView);
}

// The replaced delegate is told at once, not after the runtime has loaded. Code that needs the
// runtime at that point has to go through loadScriptRuntime() itself.
void VLScriptEngine::webViewDidFinishLoad(VLWebView *webView)
{
    // Pages of other origins are given neither the runtime nor the console routing.
    if (m_webView && isAllowedOrigin(m_webView->url())) {
        QPointer<VLScriptEngine> self(this);
        loadScriptRuntime([self] {
            if (self)
                self->routeConsoleLog();
        });
    }
    if (m_previousDelegate)
        m_previousDelegate->webViewDidFinishLoad(webView);
}

void VLScriptEngine::webViewDidFailLoadWithError(VLWebView *webView, const VLWebError &error)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidFailLoadWithError(webView, error);
}

// With no replaced delegate the challenge goes to the base class's handling, where the plain
// notifications are simply dropped.
void VLScriptEngine::webviewDidReceiveAuthenticationChallenge(
    VLWebView *webView, const VLAuthenticationChallengePtr &challenge)
{
    if (m_previousDelegate)
        m_previousDelegate->webviewDidReceiveAuthenticationChallenge(webView, challenge);
    else
        VLWebViewDelegate::webviewDidReceiveAuthenticationChallenge(webView, challenge);
}

void VLScriptEngine::webViewDidUpdateProgress(VLWebView *webView)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidUpdateProgress(webView);
}

void VLScriptEngine::webViewDidCompleteLoading(VLWebView *webView)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidCompleteLoading(webView);
}

void VLScriptEngine::webViewDidReceiveDownloadResponse(VLWebView *webView, const VLWebDownload &download)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidReceiveDownloadResponse(webView, download);
}

void VLScriptEngine::webViewDidReceiveTap(VLWebView *webView, const QPoint &point)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidReceiveTap(webView, point);
}

void VLScriptEngine::webViewDidReceiveKeyPress(VLWebView *webView, int key)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewDidReceiveKeyPress(webView, key);
}

bool VLScriptEngine::webViewShowContextMenu(
    VLWebView *webView, const VLWebContextMenuData &data, const QPoint &point)
{
    // Without a replaced delegate the answer is false, the reverse of the default for starting a
    // load.
    return m_previousDelegate && m_previousDelegate->webViewShowContextMenu(webView, data, point);
}

void VLScriptEngine::webViewWillShowStandardContextMenu(
    VLWebView *webView, const VLWebContextMenuData &data, QMenu *menu)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewWillShowStandardContextMenu(webView, data, menu);
}

void VLScriptEngine::webViewZoomScale(bool zoomed)
{
    if (m_previousDelegate)
        m_previousDelegate->webViewZoomScale(zoomed);
}

#include "VLScriptEngine.moc"

// The bridge between native code and page scripts, on the real engine against loopback origins:
// the literals native values become, the typed text that page values come back as, and page calls
// reaching native receivers only from pages of the origins the engine serves. The web engine and
// its profile are set up once for this executable (WebViewTest.cpp registers the environment).
#include "core/Core/VLWebViewDelegate.h"
#include "core/Web/VLJSBridge.h"
#include "core/Web/VLJSError.h"
#include "core/Web/VLJSResult.h"
#include "core/Web/VLScriptEngine.h"
#include "core/Web/VLScriptMessageReceiver.h"
#include "core/Web/VLWebView.h"
#include "platform/VLBundle.h"
#include "tests/core/WebView/WebViewTestSupport.h"
#include "tests/fakes/VLFakeWebOrigin.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QPointer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

TEST(ScriptLiteralTest, NativeValuesBecomeScriptLiterals)
{
    struct Case {
        QVariant value;
        QString literal;
    };
    const Case cases[] = {
        { QVariant(), QStringLiteral("null") },
        { QVariant::fromValue(nullptr), QStringLiteral("null") },
        { true, QStringLiteral("true") },
        { false, QStringLiteral("false") },
        { 42, QStringLiteral("42") },
        { 2.5, QStringLiteral("2.5") },
        { -7.0, QStringLiteral("-7") },
        // a ' b \ c tab
        { QStringLiteral("a'b\\c\t"), QStringLiteral("'a\\'b\\\\c\\u0009'") },
        { QStringLiteral("say \"hi\"\n"), QStringLiteral("'say \\\"hi\\\"\\u000A'") },
        { QString(QChar(0x2028)), QStringLiteral("'\\u2028'") },
        { QStringLiteral("\u00e9t\u00e9"), QStringLiteral("'\u00e9t\u00e9'") },
        { QString(), QStringLiteral("''") },
        { QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC), QStringLiteral("new Date(1500)") },
        { QVariantList(), QStringLiteral("[]") },
        // One number stays one element (never "new Array(3)", three empty slots).
        { QVariantList { 3 }, QStringLiteral("[3]") },
        { QVariantList { 1, QStringLiteral("x"), QVariant() }, QStringLiteral("[1, 'x', null]") },
        { QVariantMap(), QStringLiteral("{}") },
        // Keys are quoted, so a key with a space or a quote stays one key.
        { QVariantMap { { QStringLiteral("a b"), 1 }, { QStringLiteral("c'd"), false } },
            QStringLiteral("{'a b': 1, 'c\\'d': false}") },
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLJSBridge::stringForJavaScript(c.value), c.literal) << qPrintable(c.literal);
}

TEST(ScriptLiteralTest, ScriptTruthOfNativeValues)
{
    const QList<QPair<QVariant, bool>> cases {
        { QVariant(), false },
        { QVariant::fromValue(nullptr), false },
        { false, false },
        { true, true },
        { 0, false },
        { 3, true },
        { QString(), false },
        { QStringLiteral("x"), true },
        { QVariantList(), true },
        { QVariantMap(), true },
        { QDateTime::currentDateTime(), true },
        { QVariant::fromValue(VLJSError()), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLJSBridge::isJavaScriptTrue(c.first), c.second)
            << VLJSBridge::stringForJavaScript(c.first).toStdString();
}

TEST(ScriptLiteralTest, ResultOfANativeCallAsJson)
{
    VLJSResult result(1, QVariantMap { { QStringLiteral("k"), QStringLiteral("a/b") } });
    EXPECT_EQ(QJsonDocument::fromJson(result.JSONString().toUtf8()).toVariant(),
        QVariant(QVariantMap { { QStringLiteral("status"), 1 },
            { QStringLiteral("userInfo"), QVariantMap { { QStringLiteral("k"), QStringLiteral("a/b") } } },
            { QStringLiteral("keepCallback"), false } }));
    EXPECT_EQ(VLJSResult(-1, QVariant()).callbackString(QStringLiteral("it's")),
        QStringLiteral("VLScriptObject.nativeCallback('it\\'s', "
                       "{\"keepCallback\":false,\"status\":-1,\"userInfo\":null})"));
}

// Answers "getMyValue", "add", "record", "fail" and, under another name, "logMessage"; nothing else.
class Receiver : public VLScriptMessageReceiver {
    Q_OBJECT
public:
    QByteArray selectorForMessage(const QString &message) const override
    {
        if (message == QLatin1String("logMessage"))
            return "logMessageCount";
        if (message == QLatin1String("getMyValue") || message == QLatin1String("add")
            || message == QLatin1String("record") || message == QLatin1String("fail"))
            return message.toLatin1();
        return {};
    }

    Q_INVOKABLE QString getMyValue() const { return QStringLiteral("Hello JS!"); }
    Q_INVOKABLE double add(double a, double b) const { return a + b; }
    Q_INVOKABLE void record(const QString &text) { records.append(text); }
    Q_INVOKABLE void logMessageCount(const QString &text, int count) { records.append(text.repeated(count)); }
    Q_INVOKABLE void fail() { throw std::runtime_error("refused"); }
    // Exposed, but no message names it.
    Q_INVOKABLE void secret() { records.append(QStringLiteral("secret")); }

    QStringList records;
};

// Records the load events passed on by the engine.
class Delegate : public VLWebViewDelegate {
public:
    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *, const VLWebRequest &request, VLWebViewNavigationType) override
    {
        decisions.append(request.url);
        return true;
    }
    void webViewDidFinishLoad(VLWebView *) override { ++finished; }
    void webViewDidFailLoadWithError(VLWebView *, const VLWebError &) override { ++finished; }

    QList<QUrl> decisions;
    int finished = 0;
};

QByteArray fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class ScriptBridgeTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The other origin serves a page that brings the bridge runtime along by itself and calls
        // native code at once.
        const QByteArray runtime = fileText(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + "\n"
            + VLBundle::dataForResource(QStringLiteral("js-bridge"), QStringLiteral("js"));
        for (VLFakeWebOrigin *server : { &origin, &otherOrigin }) {
            server->route("GET", "/runtime.js", [runtime](const VLFakeHttpRequest &) {
                return VLFakeHttpResponse::text(200, runtime, "text/javascript");
            });
            server->route("GET", "/hostile.html", [](const VLFakeHttpRequest &) {
                return VLFakeHttpResponse::text(200,
                    "<html><body><script src='/runtime.js'></script><script>"
                    "VLScriptObject.callNative('record', ['from a foreign page'],"
                    "  function (r) { window.answer = r; });"
                    "VLScriptObject.callNative('test.record', ['from a foreign page']);"
                    "if (window.parent !== window) { try { window.parent.VLScriptObject.callNative("
                    "  'record', ['through the parent']); } catch (e) { window.blocked = true; } }"
                    "</script></body></html>",
                    "text/html");
            });
        }
        origin.route("GET", "/framed.html", [this](const VLFakeHttpRequest &) {
            return VLFakeHttpResponse::text(200,
                "<html><body><iframe src='" + otherOrigin.url("/hostile.html").toUtf8()
                    + "'></iframe></body></html>",
                "text/html");
        });
        ASSERT_TRUE(origin.start());
        ASSERT_TRUE(otherOrigin.start());
        view = new VLWebView;
        view->resize(320, 240);
        view->show();
        view->setDelegate(&delegate);
        engine = new VLScriptEngine(view, { QUrl(origin.baseUrl()) });
        engine->addScriptMessageReceiver(&receiver);
        engine->addScriptMessageReceiver(&namedReceiver, QStringLiteral("a.b"));
    }
    void TearDown() override
    {
        delete engine.data();
        delete view.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        VLCoreTestHome::TearDown();
    }

    bool load(const QString &url)
    {
        const int finished = delegate.finished;
        view->loadRequest(VLWebRequest { QUrl(url), QUrl(url), {} });
        return waitFor([&] { return delegate.finished > finished; });
    }
    // Loads a page of the served origin and waits for the engine to give it the runtime.
    bool loadServedPage(const QString &path = QStringLiteral("/blank.html"))
    {
        return load(origin.url(path))
            && waitFor([&] { return pageValue("typeof VLScriptObject") == "object"; });
    }
    QVariant pageValue(const QString &script)
    {
        return view->evaluateJavaScript(script).value_or(QVariant());
    }
    // Runs a call from the page and waits for its answer, kept in the page as JSON.
    QVariantMap callFromPage(const QString &message, const QString &arguments, const QString &key)
    {
        view->runJavaScript(QStringLiteral(
            "window.answers = window.answers || {};"
            "VLScriptObject.callNative('%1', %2, function (r) { answers['%3'] = JSON.stringify(r); });")
                                .arg(message, arguments, key));
        QVariantMap answer;
        waitFor([&] {
            const QString json
                = pageValue(QStringLiteral("window.answers && answers['%1']").arg(key)).toString();
            answer = QJsonDocument::fromJson(json.toUtf8()).toVariant().toMap();
            return !answer.isEmpty();
        });
        return answer;
    }

    VLFakeWebOrigin origin;
    VLFakeWebOrigin otherOrigin;
    Delegate delegate;
    Receiver receiver;
    Receiver namedReceiver;
    QPointer<VLWebView> view;
    QPointer<VLScriptEngine> engine;
};

TEST_F(ScriptBridgeTest, PageCallsReachTheReceiverOfTheirNamespaceAndGetTheirResults)
{
    ASSERT_TRUE(loadServedPage());
    struct Case {
        QString message;
        QString arguments;
        int status;
        QVariant userInfo;
    };
    const Case cases[] = {
        { QStringLiteral("getMyValue"), QStringLiteral("[]"), 1, QStringLiteral("Hello JS!") },
        { QStringLiteral("self.add"), QStringLiteral("[2, 0.5, 'surplus']"), 1, 2.5 },
        // With several points, the last one separates the namespace from the message.
        { QStringLiteral("a.b.add"), QStringLiteral("[1, 2]"), 1, 3 },
        { QStringLiteral("logMessage"), QStringLiteral("['ab', 2]"), 1, QVariant::fromValue(nullptr) },
        // A method that throws, and a call whose arguments do not fit, answer -1.
        { QStringLiteral("fail"), QStringLiteral("[]"), -1, QVariant::fromValue(nullptr) },
        { QStringLiteral("add"), QStringLiteral("[1]"), -1, QVariant::fromValue(nullptr) },
    };
    int key = 0;
    for (const Case &c : cases) {
        const QVariantMap answer = callFromPage(c.message, c.arguments, QString::number(key++));
        ASSERT_FALSE(answer.isEmpty()) << qPrintable(c.message);
        EXPECT_EQ(answer.value(QStringLiteral("status")).toInt(), c.status) << qPrintable(c.message);
        EXPECT_EQ(answer.value(QStringLiteral("userInfo")), c.userInfo) << qPrintable(c.message);
        EXPECT_EQ(answer.value(QStringLiteral("keepCallback")), QVariant(false)) << qPrintable(c.message);
    }
    EXPECT_EQ(receiver.records, QStringList { QStringLiteral("abab") });
    EXPECT_TRUE(namedReceiver.records.isEmpty());

    // Unknown namespaces and messages, and methods no message names, are dropped without answer.
    view->runJavaScript(QStringLiteral(
        "VLScriptObject.callNative('nobody.record', ['x'], function () { window.heard = 1; });"
        "VLScriptObject.callNative('secret', [], function () { window.heard = 1; });"
        "VLScriptObject.callNative('deleteLater', [], function () { window.heard = 1; });"
        "VLScriptObject.callNative('a.b.record', ['last'], function () { window.done = 1; });"));
    ASSERT_TRUE(waitFor([&] { return pageValue(QStringLiteral("window.done === 1")).toBool(); }));
    EXPECT_EQ(namedReceiver.records, QStringList { QStringLiteral("last") });
    EXPECT_EQ(receiver.records, QStringList { QStringLiteral("abab") });
    EXPECT_FALSE(pageValue(QStringLiteral("window.heard === 1")).toBool());
}

TEST_F(ScriptBridgeTest, PagesOfOtherOriginsNeverReachTheReceivers)
{
    // A page of another origin that brings the runtime along and calls at once: its queue is taken
    // (so it did ring), but nothing runs and no answer comes.
    ASSERT_TRUE(load(otherOrigin.url(QStringLiteral("/hostile.html"))));
    ASSERT_TRUE(waitFor([&] {
        return pageValue(
            QStringLiteral("typeof VLScriptObject === 'object' && VLScriptObject.calls.length === 0"))
            .toBool();
    }));
    // Ringing again directly over the channel changes nothing either.
    view->runJavaScript(QStringLiteral("new QWebChannel(qt.webChannelTransport, function (c) {"
                                       "  VLScriptObject.calls.push({sel: 'record', args: ['rung by hand']});"
                                       "  c.objects.vlScriptPort.callsQueued(); });"));
    ASSERT_TRUE(
        waitFor([&] { return pageValue(QStringLiteral("VLScriptObject.calls.length === 0")).toBool(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(receiver.records.isEmpty());
    EXPECT_TRUE(namedReceiver.records.isEmpty());
    EXPECT_FALSE(pageValue(QStringLiteral("'answer' in window")).toBool());

    // A frame of that origin inside a served page reaches neither the receivers nor the parent's
    // runtime; the served page itself still calls.
    ASSERT_TRUE(loadServedPage(QStringLiteral("/framed.html")));
    const QVariantMap answer
        = callFromPage(QStringLiteral("record"), QStringLiteral("['from the served page']"), "own");
    EXPECT_EQ(answer.value(QStringLiteral("status")).toInt(), 1);
    EXPECT_EQ(receiver.records, QStringList { QStringLiteral("from the served page") });
}

TEST_F(ScriptBridgeTest, PageValuesComeBackFromTheirTypedText)
{
    ASSERT_TRUE(loadServedPage());
    EXPECT_EQ(engine->valueFromTypedText(QStringLiteral("a:n:1\fs:two\fb:true")),
        QVariant(QVariantList { 1.0, QStringLiteral("two"), true }));
    EXPECT_EQ(engine->valueFromTypedText(QStringLiteral("a:")), QVariant(QVariantList()));
    EXPECT_FALSE(engine->valueFromTypedText(QStringLiteral("u:")).isValid());
    EXPECT_EQ(engine->valueFromTypedText(QStringLiteral("x:")).typeId(), QMetaType::Nullptr);
    EXPECT_EQ(engine->valueFromTypedText(QString()).value<VLJSError>(), VLJSError());
    // A handle is only ever the runtime's own reference: other text would run as script later.
    EXPECT_TRUE(
        engine->valueFromTypedText(QStringLiteral("o:VLScriptObject.ref[12]")).canConvert<VLJSObject>());
    for (const char *forged : { "o:VLScriptObject.ref[1];fetch('//x')//", "o:VLScriptObject.ref[1]]",
             "o:window", "o:VLScriptObject.ref[a]" })
        EXPECT_FALSE(engine->valueFromTypedText(QString::fromLatin1(forged)).isValid()) << forged;

    QVariant value;
    bool done = false;
    auto take = [&](const QVariant &v) {
        value = v;
        done = true;
    };
    auto evaluate = [&](const QString &script) {
        done = false;
        engine->evaluate(script, take);
        return waitFor([&] { return done; });
    };
    ASSERT_TRUE(
        evaluate(QStringLiteral("VLScriptObject.valueToString([1, 'a', null, undefined, new Date(5)])")));
    EXPECT_EQ(value,
        QVariant(QVariantList { 1.0, QStringLiteral("a"), QVariant::fromValue(nullptr), QVariant(),
            QDateTime::fromMSecsSinceEpoch(5) }));

    // A thrown error comes back with its name and message; a script that throws gives an error.
    ASSERT_TRUE(evaluate(QStringLiteral("VLScriptObject.valueToString(new TypeError('bad'))")));
    ASSERT_EQ(value.metaType(), QMetaType::fromType<VLJSError>());
    EXPECT_EQ(value.value<VLJSError>().name, QStringLiteral("TypeError"));
    EXPECT_EQ(value.value<VLJSError>().message, QStringLiteral("bad"));
    ASSERT_TRUE(evaluate(QStringLiteral("undefinedName.member")));
    EXPECT_EQ(value.metaType(), QMetaType::fromType<VLJSError>());

    // Objects stay in the page behind a handle; the handle reads, writes and calls them.
    VLJSObject object;
    engine->newJSObject([&](const VLJSObject &made) { object = made; });
    ASSERT_TRUE(waitFor([&] { return !object.isNull(); }));
    object.setValueForKey(QVariantMap { { QStringLiteral("x y"), 2 } }, QStringLiteral("it's"));
    done = false;
    object.valueForKey(QStringLiteral("it's"), take);
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(value.metaType(), QMetaType::fromType<VLJSObject>());
    done = false;
    value.value<VLJSObject>().valueForKey(QStringLiteral("x y"), take);
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_EQ(value, QVariant(2.0));

    // A native callback handed to the page is called by it with its arguments.
    QVariant heard;
    object.setFunctionForKeyWithBlock(
        QStringLiteral("notify"), [&](const QVariant &arguments) { heard = arguments; });
    object.callFunction(QStringLiteral("notify"), { QStringLiteral("one"), 2 });
    ASSERT_TRUE(waitFor([&] { return heard.isValid(); }));
    EXPECT_EQ(heard, QVariant(QVariantList { QStringLiteral("one"), 2.0 }));

    // When the last handle goes, the page lets go of the object.
    const QString reference = object.reference();
    value = QVariant();
    object = VLJSObject();
    ASSERT_TRUE(
        waitFor([&] { return pageValue(QStringLiteral("typeof %1").arg(reference)) == "undefined"; }));
}

TEST_F(ScriptBridgeTest, TheReplacedDelegateHearsEverythingAndIsGivenBack)
{
    ASSERT_TRUE(loadServedPage());
    EXPECT_EQ(delegate.finished, 1);
    EXPECT_EQ(delegate.decisions.value(0), QUrl(origin.url(QStringLiteral("/blank.html"))));
    EXPECT_EQ(VLScriptEngine::scriptEngineForView(view), engine.data());
    delete engine.data();
    EXPECT_EQ(view->delegate(), &delegate);
    EXPECT_EQ(VLScriptEngine::scriptEngineForView(view), nullptr);
}

} // namespace

#include "ScriptBridgeTest.moc"

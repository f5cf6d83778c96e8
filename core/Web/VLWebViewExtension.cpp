/*
 * Turns the asynchronous script call of a Qt web page into one that returns its result.
 * integerPair() sends a script through evaluateJavaScript() and unpacks the two numbers for
 * windowSize() and pageOffset(). The wait runs a nested event loop, so other events and slots can
 * run before the call returns.
 */
#include "core/Web/VLWebViewExtension.h"

#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <memory>

namespace {

constexpr int kPageFactTimeoutMs = 5000;

// The two numbers of a script that answers with a pair, each cut to an integer.
QPointF integerPair(QWebEngineView *webView, const QString &script)
{
    if (!webView)
        return QPointF();
    const std::optional<QVariant> result
        = VLExtension::evaluateJavaScript(webView->page(), script, kPageFactTimeoutMs);
    // A result that is no list converts to an empty one, so the size check below also covers a
    // time-out and an answer of the wrong type.
    const QVariantList values = result ? result->toList() : QVariantList();
    if (values.size() != 2)
        return QPointF();
    return QPointF(static_cast<int>(values.at(0).toDouble()), static_cast<int>(values.at(1).toDouble()));
}

} // namespace

namespace VLExtension {

QSizeF windowSize(QWebEngineView *webView)
{
    const QPointF size = integerPair(webView, QStringLiteral("[window.innerWidth, window.innerHeight]"));
    return QSizeF(size.x(), size.y());
}

QPointF pageOffset(QWebEngineView *webView)
{
    return integerPair(webView, QStringLiteral("[window.pageXOffset, window.pageYOffset]"));
}

std::optional<QVariant> evaluateJavaScript(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    if (!page)
        return std::nullopt;
    // Shared with the callback, which may outlive this call (time-out) or never come (page gone).
    struct Wait {
        bool done = false;
        QVariant value;
        QPointer<QEventLoop> loop;
    };
    auto wait = std::make_shared<Wait>();
    QPointer<QWebEnginePage> guard(page);
    page->runJavaScript(script, QWebEngineScript::MainWorld, [wait](const QVariant &value) {
        wait->done = true;
        wait->value = value;
        if (wait->loop)
            wait->loop->quit();
    });
    // If the callback has already run there was no loop to quit, and starting one now would wait
    // out the whole time limit.
    if (!wait->done) {
        QEventLoop loop;
        wait->loop = &loop;
        // The loop is the timer's context object, so a timer still pending when the loop goes out
        // of scope is dropped with it.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        QObject::connect(page, &QObject::destroyed, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!guard || !wait->done)
        return std::nullopt;
    return wait->value;
}

} // namespace VLExtension

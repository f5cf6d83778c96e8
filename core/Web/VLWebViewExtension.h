#pragma once

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QVariant>

#include <optional>

class QWebEnginePage;
class QWebEngineView;

// Page facts any web view answers by running a script in its page and waiting for the result in a
// nested event loop (see evaluateJavaScript()). Main thread only.
namespace VLExtension {

// The integer values of the page's window.innerWidth and window.innerHeight, in CSS pixels;
// (0, 0) when the page does not answer in time.
QSizeF windowSize(QWebEngineView *webView);
// The integer values of window.pageXOffset and window.pageYOffset; (0, 0) without an answer.
QPointF pageOffset(QWebEngineView *webView);

// Runs script in the page's main world and turns the event loop until its result comes, the page
// is destroyed, or timeoutMs pass. Null in the last two cases (and for a null page). The result
// callback may still come after a time-out; it is then dropped.
std::optional<QVariant> evaluateJavaScript(QWebEnginePage *page, const QString &script, int timeoutMs);

} // namespace VLExtension

#pragma once

#include "core/Web/VLWebView.h"
#include "tests/support/VLWaitFor.h"

#include <QPoint>
#include <QString>
#include <QTest>
#include <QVariantList>

#include <functional>

// A person's clicks on the elements of a page in a real web view.
namespace WebPageInput {

// The centre of the first element the CSS selector finds, in the view's coordinates; a null
// point when there is none.
inline QPoint centreOf(VLWebView *view, const QString &selector)
{
    const auto rect = view->evaluateJavaScript(
        QStringLiteral("(function(){var r=document.querySelector('%1').getBoundingClientRect();"
                       "return [r.left+r.width/2, r.top+r.height/2];})()")
            .arg(selector));
    const QVariantList xy = rect ? rect->toList() : QVariantList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

inline void click(VLWebView *view, const QPoint &point)
{
    QWidget *input = view->focusProxy();
    QTest::mouseMove(input, point);
    QTest::mousePress(input, Qt::LeftButton, {}, point);
    QTest::mouseRelease(input, Qt::LeftButton, {}, point, 20);
}

// Clicks the element until done() holds: on a loaded machine the page may not take input yet
// when it first reports the load finished, and that click is lost.
inline bool clickUntil(VLWebView *view, const QString &selector, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        click(view, centreOf(view, selector));
        if (VLWait::waitFor(done, 5000))
            return true;
    }
    return false;
}

} // namespace WebPageInput

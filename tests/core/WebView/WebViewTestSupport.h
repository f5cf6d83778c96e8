#pragma once

#include "core/Web/VLWebView.h"
#include "tests/support/VLWaitFor.h"

#include <QTest>

#include <functional>

// What the web view tests share: a deadline long enough for a page on a loaded machine.
namespace {

constexpr int kDeadlineMs = 20000;

[[maybe_unused]] bool waitFor(const std::function<bool()> &done, int ms = kDeadlineMs)
{
    return VLWait::waitFor(done, ms);
}

// Loads the address in the view and waits until it loaded.
[[maybe_unused]] bool loadAndWait(VLWebView *view, const QUrl &url)
{
    bool loaded = false;
    const QMetaObject::Connection connection
        = QObject::connect(view, &QWebEngineView::loadFinished, view, [&](bool ok) { loaded = ok; });
    view->loadRequest(VLWebRequest { url, url, {} });
    const bool done = waitFor([&] { return loaded; });
    QObject::disconnect(connection);
    return done;
}

// The person clicks the middle of the page until done() holds (a page that has just loaded may not
// take input yet).
[[maybe_unused]] bool clickMiddleUntil(VLWebView *view, const std::function<bool()> &done)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        QWidget *input = view->focusProxy();
        const QPoint centre = input->rect().center();
        QTest::mousePress(input, Qt::LeftButton, {}, centre);
        QTest::mouseRelease(input, Qt::LeftButton, {}, centre, 20);
        if (waitFor(done, 5000))
            return true;
    }
    return false;
}

} // namespace

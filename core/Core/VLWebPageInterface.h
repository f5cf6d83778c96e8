#pragma once

#include "core/Core/VLWebRequest.h"

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>

// What the web page controller needs of the page it drives, without the web engine: loading,
// the page's own history, its facts, scripts and find. The web view implements it; tests drive the
// page logic against a small fake. Main thread only; callbacks come later on the main thread and
// may come after the page went (a callback guards what it captures).
class VLWebPageInterface {
public:
    virtual ~VLWebPageInterface() = default;

    // Loads the request; its headers reach the navigation decision it causes.
    virtual void loadPageRequest(const VLWebRequest &request) = 0;
    // The request of the last accepted main-frame navigation.
    virtual VLWebRequest currentPageRequest() const = 0;
    // The document's address and title now (the engine titles an untitled page after its address).
    virtual QUrl pageUrl() const = 0;
    virtual QString pageTitle() const = 0;
    virtual bool isPageLoading() const = 0;
    virtual void stopPage() = 0;
    virtual void reloadPage() = 0;
    virtual bool canPageGoBack() const = 0;
    virtual bool canPageGoForward() const = 0;
    virtual void pageGoBack() = 0;
    virtual void pageGoForward() = 0;
    // Runs a script in a world of the browser's own, out of the page's reach.
    virtual void runPageScript(const QString &script, std::function<void(const QVariant &)> callback) = 0;
    // Highlights the matches of text and makes the next (or previous) one active; the callback gets
    // the active match (1-based, 0 for none) and the number of matches. Empty text clears.
    virtual void findInPage(const QString &text, bool backward,
        std::function<void(int activeMatch, int numberOfMatches)> callback)
        = 0;
};

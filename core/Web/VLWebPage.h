#pragma once

#include <QWebEnginePage>

#include <functional>

// The page of every web view: a page on the browser's one profile (VLWebProfile) that watches its
// own requests. Each request of the page or its frames (favicons aside) is reported once, as
// resourceStarted() on the main thread, after the engine's call has returned. Navigation
// decisions go to a handler; without one every navigation is accepted.
//
// Main thread only, like every page.
class VLWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    explicit VLWebPage(QObject *parent = nullptr);
    ~VLWebPage() override;

    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

signals:
    void resourceStarted();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    NavigationHandler m_navigationHandler;
};

#pragma once

#include <QMutex>
#include <QUrl>
#include <QWebEnginePage>

#include <deque>
#include <functional>

// The page of every web view: a page on the browser's one profile (VLWebProfile) that watches its
// own requests. Each request of the page or its frames (favicons aside) is reported once, as
// resourceStarted() on the main thread, after the engine's call has returned. Navigation
// decisions go to a handler; without one every navigation is accepted.
//
// The page remembers the addresses it asked for last (every request of its frames, every
// navigation), so that a download can be told from its address alone: the engine's request names
// its page only through a pointer that is null once the frame that asked is gone, and reading it
// then fails (VLWebProfile takes downloads by address).
//
// Main thread only, like every page.
class VLWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    explicit VLWebPage(QObject *parent = nullptr);
    ~VLWebPage() override;

    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

    // When the page last asked for an address that matches (its fragment aside): a count that
    // grows with every address any page asks for, so that the page that asked last has the
    // highest; 0 when none of its last kAddressesKept addresses matches.
    quint64 lastAskedFor(const std::function<bool(const QUrl &)> &matches) const;
    static constexpr int kAddressesKept = 256;
    // Records url as asked for now. Any thread (the engine may call the interceptor on its own).
    void noteAskedFor(const QUrl &url);

signals:
    void resourceStarted();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    NavigationHandler m_navigationHandler;
    mutable QMutex m_askedMutex; // guards m_asked
    std::deque<std::pair<QUrl, quint64>> m_asked; // oldest first
};

#pragma once

#include "core/Web/VLWebNavigation.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <QWebEnginePage>

#include <deque>
#include <functional>
#include <optional>

// The page of every web view: a page on the browser's one profile (VLWebProfile) that watches its
// own requests. Each request of the page or its frames (favicons aside) is reported once, as
// resourceStarted() on the main thread, after the engine's call has returned. Navigation
// decisions go to a handler; without one every navigation is accepted.
//
// What a download needs to know of where it came from, which the engine does not say:
// - The navigations of the page and its frames (the requests for a document, a frame's document
//   or a link's target with a download attribute), in a small record of their own that no other
//   request (pictures, scripts, fetches) can push out: the address, the method, the origin of the
//   document that started it, the page's address then, and the person's click that was fresh
//   then. A download is told from its address alone (VLWebProfile): the engine's request names
//   its page only through a pointer that is null once the frame that asked is gone.
// - The person's clicks and keys on the page (a transient activation, as engines call it): each
//   one counts for kActivationMs, for the document it went to only (the main document, or the
//   frame under the pointer or holding the focus, by its origin), lets one download through, and
//   is forgotten when the main frame moves to another document. Once a navigation of the main
//   frame away from its document begins while it is fresh, it is spent on that navigation: a page
//   being left (its beforeunload and pagehide) gets nothing from the click on the link that
//   leaves it, while the navigation's own answer may still be a download.
// - The browser's own downloads of addresses the person chose in the page's menu: the engine asks
//   for them as main-frame requests that no navigation decision precedes; the request for the
//   expected address, and the hops of its redirects, are recorded as the browser's
//   (VLWebNavigation::chosen).
//
// Main thread only, like every page (the engine calls the page's request interceptor on the main
// thread).
class VLWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using NavigationHandler = std::function<bool(const QUrl &url, NavigationType type, bool isMainFrame)>;

    explicit VLWebPage(QObject *parent = nullptr);
    ~VLWebPage() override;

    void setNavigationHandler(NavigationHandler handler) { m_navigationHandler = std::move(handler); }

    // The origin of an address, as documents name theirs ("https://host[:port]", the port only
    // when it is not the scheme's own); the origin inside a blob: address; "file://" for a page
    // from the disk; empty for an address without one (data:, about:).
    static QString originOf(const QUrl &url);

    static constexpr int kNavigationsKept = 32;
    // The latest navigation of the record to url (its fragment aside); empty when there is none.
    std::optional<VLWebNavigation> navigationTo(const QUrl &url) const;
    // The same, taken out of the record: a navigation leads to one download at most.
    std::optional<VLWebNavigation> takeNavigationTo(const QUrl &url);
    // The browser is about to ask the engine for a download of url, which the person chose (the
    // page's menu): its request, and the hops of its redirects up to the next navigation decision,
    // are the browser's, with tag. A few wait at most, until the next navigation of the main frame.
    void expectChosenDownload(const QUrl &url, const QString &tag);

    static constexpr int kActivationMs = 5000;
    // How long the place of a click may take to be told before the click counts for no document.
    static constexpr int kLocateActivationMs = 10000;
    // Where an activation went.
    struct ActivationPlace {
        QString origin; // of the document; empty when it cannot be told
        // The address of the data: link it went to, in the main document or a frame of its
        // origin; empty for anything else.
        QUrl dataLink;
    };
    // A click or key of the person on the page now; the id it goes by. The view then tells where it
    // went (locateActivation).
    quint64 noteActivation();
    void locateActivation(quint64 id, const ActivationPlace &place);
    // The latest activation while it counts (fresh, not used, not spent on a navigation): its id,
    // else 0. Ids grow across every page, so the latest of several pages is the largest.
    quint64 freshActivation() const;
    // Whether the activation of the navigation may still let the download it led to through: not
    // used, not forgotten, and not spent on a navigation away from the document unless led is
    // that navigation.
    bool mayUseActivation(const VLWebNavigation &led) const;
    // Lets the download through on the navigation's activation: false when it may not.
    bool useActivation(const VLWebNavigation &led);
    // Calls done with where the activation went, once it is told (at once when it is known); with
    // an empty place when it cannot be told, within kLocateActivationMs. Never called once the
    // page is gone.
    void whenActivationLocated(quint64 id, std::function<void(const ActivationPlace &place)> done);

signals:
    void resourceStarted();

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    friend class VLResourceStartInterceptor;
    // A navigation request as the interceptor sees it.
    void noteNavigation(const QUrl &url, const QByteArray &method, const QUrl &initiator, bool typed,
        bool scriptRedirect, bool mainFrame);
    void onUrlChanged(const QUrl &url);
    // A navigation of the main frame to url was accepted: one away from the document spends the
    // fresh activation on itself.
    void noteMainFrameLeaving(const QUrl &url, NavigationType type);

    struct Activation {
        quint64 id = 0;
        qint64 at = 0; // ms of the monotonic clock
        ActivationPlace place;
        bool located = false;
        bool used = false;
        QUrl leavingTo; // the address of the navigation it is spent on; empty while it is not
        QList<std::function<void(const ActivationPlace &)>> waiting;
    };
    Activation *activation(quint64 id);
    const Activation *activation(quint64 id) const;

    NavigationHandler m_navigationHandler;
    std::deque<VLWebNavigation> m_navigations; // oldest first
    // A server's redirect of a navigation goes on with the click its first request had: the engine
    // asks for the decision on the redirect's target just before it makes the request.
    QUrl m_redirectTarget;
    bool m_redirectOfMainFrame = false;
    std::deque<Activation> m_activations; // the last few, oldest first
    // Activations up to this id are forgotten: the main frame moved to another document since.
    quint64 m_forgottenUpTo = 0;
    QUrl m_documentUrl; // the main document's address, fragment aside
    struct ChosenDownload {
        QUrl url; // fragment aside
        QString tag;
    };
    std::deque<ChosenDownload> m_expectedDownloads; // not asked of the engine yet, oldest first
    // The chosen download whose request went last: a main-frame request without a decision before
    // it is a hop of its redirects.
    std::optional<ChosenDownload> m_chosenUnderWay;
};

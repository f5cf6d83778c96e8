#pragma once

#include "core/Core/KVSubviewController.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <memory>

class QScrollArea;
class VLViewController;
class VLViewControllerDelegate;
class VLViewControllerNavigator;

// Page controllers are shared: the navigator that holds one is its owner, and whoever else keeps
// it for a while (the factory's caller, a pending callback) shares it. The last release runs the
// controller's own tear-down (stopLoading() and the view's unloading, subclass overrides
// included) at once and deletes the object on a later turn of the event loop, so a controller may
// be dropped from inside one of its own signals.
using VLViewControllerPtr = std::shared_ptr<VLViewController>;

// The scroll delegate a page may expose; it carries no operation the browser sends.
class VLScrollViewDelegate {
public:
    virtual ~VLScrollViewDelegate() = default;
};

// Base of every tab page controller: an address, a loading state and progress, and the delegate
// that receives its page events. Subclasses are created by name from the "ContentViewControllers"
// table (VLViewControllerFactory) and must declare the same Q_INVOKABLE constructor as this class.
//
// Main thread only.
class VLViewController : public KVSubviewController {
    Q_OBJECT
public:
    Q_INVOKABLE VLViewController(
        const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController);
    VLViewController(const QString &nibName, const QString &nibBundle);
    VLViewController();
    ~VLViewController() override;

    // Wraps a new controller for shared ownership (see VLViewControllerPtr). Null stays null.
    static VLViewControllerPtr makeShared(VLViewController *controller);

    // The steps every subclass runs first: loading, the address, its event, the title rule and
    // the title event.
    virtual void loadRequest(const QString &url);
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual void goBack() { m_isLoading = true; }
    virtual void goForward() { m_isLoading = true; }
    virtual void reload() { m_isLoading = true; }
    virtual void stopLoading() { m_isLoading = false; }
    virtual void loadBlankWebView() { }
    virtual void loadLocalHtml(const QString & /*path*/) { }
    virtual void cacheSnapshot() { }

    // The base object's description followed by " title: %@; url: %@".
    QString description() const;

    QString url() const { return m_url; }
    void setUrl(const QString &url);
    bool isLoading() const { return m_isLoading; }
    void setIsLoading(bool loading) { m_isLoading = loading; }
    float loadingProgress() const { return m_loadingProgress; }
    void setLoadingProgress(float progress) { m_loadingProgress = progress; }
    // Not owned; the navigator clears it when it drops the controller.
    VLViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLViewControllerDelegate *delegate) { m_delegate = delegate; }
    // The tab holding this controller; set by the navigator, not owned, null once that tab is gone.
    VLViewControllerNavigator *navigator() const;
    void setNavigator(VLViewControllerNavigator *navigator);
    QScrollArea *scrollView() const { return m_scrollView; }
    void setScrollView(QScrollArea *scrollView) { m_scrollView = scrollView; }
    VLScrollViewDelegate *vlScrollViewDelegate() const { return m_vlScrollViewDelegate; }
    void setVlScrollViewDelegate(VLScrollViewDelegate *delegate) { m_vlScrollViewDelegate = delegate; }
    // Whether mouse gestures are captured over this page.
    bool needToShowGesture() const { return m_needToShowGesture; }
    void setNeedToShowGesture(bool show) { m_needToShowGesture = show; }
    QImage snapshot() const { return m_snapshot; }
    void setSnapshot(const QImage &snapshot) { m_snapshot = snapshot; }
    bool isSelected() const { return m_isSelected; }
    void setIsSelected(bool selected) { m_isSelected = selected; }

    // Stops loading (the subclass's stopLoading()), clears the address and snapshot, then the
    // base tear-down.
    void willBeDestroyed() override;

signals:
    void urlChanged(const QString &url);

private:
    QString m_url;
    bool m_isLoading = false;
    float m_loadingProgress = 0;
    VLViewControllerDelegate *m_delegate = nullptr;
    QPointer<VLViewControllerNavigator> m_navigator;
    QScrollArea *m_scrollView = nullptr;
    VLScrollViewDelegate *m_vlScrollViewDelegate = nullptr;
    bool m_needToShowGesture = true;
    QImage m_snapshot;
    bool m_isSelected = false;
};

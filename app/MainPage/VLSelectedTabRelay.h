#pragma once

#include <QObject>
#include <QPointer>

class VLViewController;

// The selected tab as the chrome sees it: one object whose signals always speak of the tab
// selected now, so that a listener never follows tabs one by one. Page controllers report to their
// delegate (the browser controller) rather than by signals; the controller hands each report
// here, and the relay passes on only those of the selected tab. Selecting a tab announces its
// state at once.
//
// Main thread only.
class VLSelectedTabRelay : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The tab whose reports are passed on; null before the first tab and once the selected tab
    // has been closed (until the next selection).
    VLViewController *tab() const { return m_tab; }
    // Follows tab from now on and announces it with tabChanged(). A null tab (the selected one
    // closed) passes nothing on and announces nothing: the next selection will.
    void setTab(VLViewController *tab);

    // A page's loading progress; passed on when the page is the selected tab's.
    void tabDidUpdateLoadingProgress(VLViewController *tab, float progress);
    // The selected tab was told to reload (true) or to stop (false).
    void setLoading(bool loading);
    // Whether back and forward can go anywhere now, the page's own history and the tab's together.
    void setBackForward(bool canGoBack, bool canGoForward);

signals:
    // Another tab is selected: whether it shows a web page, and how far it has loaded (0 to 1).
    void tabChanged(bool webPage, float progress);
    void loadingProgressChanged(float progress);
    void loadingChanged(bool loading);
    void backForwardChanged(bool canGoBack, bool canGoForward);

private:
    QPointer<VLViewController> m_tab;
};

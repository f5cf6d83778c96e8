#pragma once

#include "app/Base/VLModalWaitingView.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

class QDItemView;

// Makes the picture of a tile that has none: loads the tile's address (http or https only) in a
// 400 x 282 web view that never comes on screen and is muted, and once the page has finished and
// painted, stores a 170 x 120 PNG of it as the tile's picture, gives the page title to a tile
// without a title of its own, writes the tile's row and redraws the tile. A spinner covers the
// tile meanwhile. One page at a time: a request while one loads is ignored. A failed load, or one
// that has not finished after timeoutMs(), leaves no file and no spinner and is not retried.
//
// Each tile owns its maker (a child object), so the web view dies with the tile; the tile is
// still held weakly and checked at every step, as the page answers asynchronously. Main thread.
class QDWebViewSnapshot : public QObject {
    Q_OBJECT
public:
    static constexpr int defaultTimeoutMs = 30000;
    static constexpr QSize viewSize { 400, 282 };
    static constexpr QSize thumbnailSize { 170, 120 };

    explicit QDWebViewSnapshot(QObject *parent = nullptr);
    ~QDWebViewSnapshot() override;

    void getWebViewSnapshot(QDItemView *itemView);
    // Ends a running load, lets the web view go and takes the spinner away.
    void stopWebViewLoading();

    static QImage scaleImage(const QImage &image, const QSize &size);

    bool isLoading() const { return m_workWebView != nullptr; }
    QWebEngineView *workWebView() const { return m_workWebView; }
    QDItemView *workItemView() const { return m_workItemView; }
    VLModalWaitingView *waitingView() const { return m_waitingView; }
    int timeoutMs() const { return m_timeout.interval(); }
    void setTimeoutMs(int ms) { m_timeout.setInterval(ms); }

signals:
    // After each attempt: whether a picture was stored.
    void finished(bool stored);

private:
    void loadFinished(bool ok);
    // Waits for the page's first painted frame, then takes and stores its picture.
    void capture(int blankGrabs);
    void storePicture(const QImage &page);
    void fail();
    void releaseWebView();
    void showWaitingView();
    void hideWaitingView();

    QPointer<QWebEngineView> m_workWebView;
    QPointer<QDItemView> m_workItemView;
    QPointer<VLModalWaitingView> m_waitingView;
    QTimer m_timeout;
    bool m_finishing = false;
};

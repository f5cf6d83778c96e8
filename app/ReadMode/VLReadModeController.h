#pragma once

#include "app/ReadMode/TesselRefreshTableHeaderView.h"
#include "core/Core/VLWebViewDelegate.h"
#include "core/ReadMode/VLReadItem.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QToolButton;
class VLReadModeControllerDelegate;
class VLWebView;

// The full-screen reading view. It shows the article of a page in our own template ("read.html"),
// loads the next page in a hidden web view and extracts it ahead of time, and appends it when the
// reader pulls the view beyond its end (the footer strip below it); a pull that comes before the
// extraction appends on its completion. Links and the close go back to the delegate.
//
// The reading view runs no script of the pages it shows: the template cleans every page it
// appends, and the content reaches it as a JSON string. Only main-frame navigations count as links;
// a frame's navigation is refused without a word. The next page loads only over http or https, and
// gets 30 seconds; a next page that fails, or is no article, ends the loading and the footer shows
// the end of the article.
//
// Main thread only. Fills its parent and follows its size.
class VLReadModeController : public QWidget,
                             public TesselRefreshTableHeaderDelegate,
                             public VLWebViewDelegate {
    Q_OBJECT
public:
    static constexpr int nextPageTimeoutMs = 30000;

    explicit VLReadModeController(QWidget *parent = nullptr);
    ~VLReadModeController() override;

    VLReadModeControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(VLReadModeControllerDelegate *delegate) { m_delegate = delegate; }
    // The address on which read mode was opened; links of the "vl-newtab" scheme resolve against it.
    QString url() const { return m_url; }
    void setUrl(const QString &url) { m_url = url; }
    // The article record of the newest extracted page. Set before viewDidLoad().
    VLReadItemPtr readItems() const { return m_readItems; }
    void setReadItems(const VLReadItemPtr &item) { m_readItems = item; }

    // Loads the template and, once it is there, appends the first page.
    void viewDidLoad();

    VLWebView *mainWebView() const { return m_mainWebView; }
    VLWebView *nextWebView() const { return m_nextWebView; }
    QToolButton *gobackButton() const { return m_gobackButton; }
    TesselRefreshTableHeaderView *footerView() const { return m_footerView; }
    QString currtenPageUrl() const { return m_currtenPageUrl; }
    int pageCount() const { return m_pageCount; }
    bool isReloading() const { return m_reloading; }
    bool hasNextPage() const { return m_hasNextPage; }
    void setHasNextPage(bool hasNextPage);
    // Extracted and waiting for the reader's pull.
    bool hasPageContent() const { return m_hasPageContent; }

    // Closes: the view goes at once, and the delegate hears of the place being read as soon as
    // the view has told it (within a second).
    void dismiss();
    // The script that takes a page to a place read ("text": the start of the paragraph at the top,
    // "fraction": how far into its page that is, where the paragraph cannot be found).
    static QString placeScript(const QVariantMap &place);
    void addNextPage();
    void preloadNextPage();
    void launchNextCycle();

    // The reader's pull as the footer sees it (also what the wheel beyond the end feeds).
    void scrollViewDidScroll(bool dragging);
    void scrollViewDidEndDragging();
    qreal overscroll() const { return m_overscroll; }

    // TesselRefreshTableHeaderDelegate
    void tesselRefreshTableHeaderDidTriggerRefresh(TesselRefreshTableHeaderView *view) override;
    bool tesselRefreshTableHeaderDataSourceIsLoading(TesselRefreshTableHeaderView *view) override;
    QString tesselRefreshTableHeaderDataSourceBottomText(TesselRefreshTableHeaderView *view) override;

    // VLWebViewDelegate
    bool webViewShouldStartLoadWithRequestNavigationType(
        VLWebView *webView, const VLWebRequest &request, VLWebViewNavigationType type) override;

    // The title of the page being read: the one at the top of the view, or the last one at the end
    // of the article (empty before the first page shows).
    QString titleBeingRead() const { return m_titleBeingRead; }

signals:
    // A page was appended (the count of pages shown).
    void pageAppended(int pageCount);
    // Another page is being read, a moment after the view came to rest on it: its title.
    void titleBeingReadChanged(const QString &title);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void mainWebViewDidFinishLoad(bool ok);
    void nextWebViewDidFinishLoad(bool ok);
    void nextPageFailed();
    // The footer back to rest and the page to its place.
    void endLoading();
    void report(const QVariantMap &info);
    // The delegate hears of the close, with the place the view reported (empty: none).
    void finishDismiss(const QVariantMap &place);
    VLScrollViewState scrollState(bool dragging) const;
    void applyOverscroll();
    void layoutViews();
    // Asks the view which page is read, and tells of a change of its title.
    void updatePageBeingRead();

    VLReadModeControllerDelegate *m_delegate = nullptr;
    int m_pageCount = 0;
    bool m_reloading = false;
    bool m_templateLoaded = false;
    bool m_hasPageContent = false;
    QString m_pageContent;
    VLWebView *m_mainWebView = nullptr;
    VLWebView *m_nextWebView = nullptr;
    QToolButton *m_gobackButton = nullptr;
    TesselRefreshTableHeaderView *m_footerView = nullptr;
    QString m_url;
    QString m_currtenPageUrl;
    // The address and the title of each page appended, in order.
    QStringList m_pageUrls;
    QStringList m_pageTitles;
    QString m_titleBeingRead;
    QTimer m_titleTimer;
    bool m_dismissing = false;
    bool m_hasNextPage = false;
    VLReadItemPtr m_readItems;
    // Each next-page load is one generation; answers of an older one are dropped.
    quint64 m_nextGeneration = 0;
    QTimer m_nextPageTimer;
    // The pull beyond the end of the page, in points, and the end of a wheel turn (the release).
    qreal m_overscroll = 0;
    qreal m_bottomInset = 0;
    QTimer m_releaseTimer;
    QPointer<QWidget> m_inputWidget;
};

#pragma once

#include "core/Address/VLPageSearchTarget.h"

#include <QMetaObject>
#include <QPointer>

#include <functional>

class VLViewController;
class VLWebViewController;

// Find in page for the browser's find bars: hands the term to the selected page when it shows a
// web page, and passes the page's "current/total" counter text on to the bars. Main thread.
class VLBrowserPageSearch : public VLPageSearchTarget {
public:
    using SelectedController = std::function<VLViewController *()>;
    using CounterChanged = std::function<void(const QString &counterText)>;

    VLBrowserPageSearch(SelectedController selected, CounterChanged counterChanged);

    void beginSearch(const QString &term) override;
    void searchGoAhead(const QString &term) override;
    void searchGoBack(const QString &term) override;
    void dismissWebSearchView() override;
    QWidget *pageView() const override;

private:
    // The selected web page, its counter now reaching the bars; null when no web page is shown.
    VLWebViewController *page();

    SelectedController m_selected;
    CounterChanged m_counterChanged;
    QPointer<VLWebViewController> m_connectedPage;
    QMetaObject::Connection m_counterConnection;
};

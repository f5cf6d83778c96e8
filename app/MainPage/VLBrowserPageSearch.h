#pragma once

#include "core/Address/VLPageSearchTarget.h"

#include <functional>

class VLViewController;

// Find in page for the browser's find bars: the selected page, when it shows a web page, finds
// and steps through the term with the engine's own search and reports "current/total" and the
// result text after each step. Main thread.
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
    void find(const QString &term, bool backward);

    SelectedController m_selected;
    CounterChanged m_counterChanged;
};

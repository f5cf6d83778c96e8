/*
 * Passes find-in-page requests to whichever web page is selected at the time of the call and does
 * nothing when the selected controller is not a web page. Each search call goes through page(),
 * which also moves the counter connection to that page, so the counter text follows the page last
 * searched.
 */
#include "app/MainPage/VLBrowserPageSearch.h"

#include "app/MainPage/VLWebViewController.h"

VLBrowserPageSearch::VLBrowserPageSearch(SelectedController selected, CounterChanged counterChanged)
    : m_selected(std::move(selected))
    , m_counterChanged(std::move(counterChanged))
{ }

VLWebViewController *VLBrowserPageSearch::page()
{
    auto *page = qobject_cast<VLWebViewController *>(m_selected ? m_selected() : nullptr);
    // Reconnecting only on a change keeps one connection per page; a second one would report every
    // count twice. The old page is cut off so that its late counts do not reach the bars.
    if (page != m_connectedPage) {
        QObject::disconnect(m_counterConnection);
        m_connectedPage = page;
        if (page) {
            // The callback is copied so that the lambda, which lives as long as the page's
            // connection, does not need this object.
            const CounterChanged counterChanged = m_counterChanged;
            m_counterConnection = QObject::connect(page, &VLWebViewController::searchCounterChanged, page,
                [counterChanged](int, int, const QString &counterText) {
                    if (counterChanged)
                        counterChanged(counterText);
                });
        }
    }
    return page;
}

void VLBrowserPageSearch::beginSearch(const QString &term)
{
    if (VLWebViewController *p = page())
        p->beginSearch(term);
}

void VLBrowserPageSearch::searchGoAhead(const QString &term)
{
    if (VLWebViewController *p = page())
        p->searchGoAhead(term);
}

void VLBrowserPageSearch::searchGoBack(const QString &term)
{
    if (VLWebViewController *p = page())
        p->searchGoBack(term);
}

void VLBrowserPageSearch::dismissWebSearchView()
{
    if (VLWebViewController *p = page())
        p->dismissWebSearchView();
}

QWidget *VLBrowserPageSearch::pageView() const
{
    // Looks the page up without page(), so asking for the view leaves the counter connection as it
    // is.
    auto *page = qobject_cast<VLWebViewController *>(m_selected ? m_selected() : nullptr);
    return page ? page->view() : nullptr;
}

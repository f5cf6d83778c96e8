#include "app/MainPage/VLBrowserPageSearch.h"

#include "app/MainPage/VLBasicWebViewController.h"
#include "core/Web/VLWebView.h"
#include "platform/VLLocalization.h"

#include <QPointer>
#include <QWebEngineFindTextResult>

VLBrowserPageSearch::VLBrowserPageSearch(SelectedController selected, CounterChanged counterChanged)
    : m_selected(std::move(selected))
    , m_counterChanged(std::move(counterChanged))
{ }

void VLBrowserPageSearch::beginSearch(const QString &term)
{
    find(term, false);
}

void VLBrowserPageSearch::searchGoAhead(const QString &term)
{
    find(term, false);
}

void VLBrowserPageSearch::searchGoBack(const QString &term)
{
    find(term, true);
}

void VLBrowserPageSearch::dismissWebSearchView()
{
    auto *page = qobject_cast<VLBasicWebViewController *>(m_selected ? m_selected() : nullptr);
    if (page && page->webView())
        page->webView()->findText(QString());
}

QWidget *VLBrowserPageSearch::pageView() const
{
    auto *page = qobject_cast<VLBasicWebViewController *>(m_selected ? m_selected() : nullptr);
    return page ? page->view() : nullptr;
}

void VLBrowserPageSearch::find(const QString &term, bool backward)
{
    auto *page = qobject_cast<VLBasicWebViewController *>(m_selected ? m_selected() : nullptr);
    const QString text = term.trimmed();
    if (!page || !page->webView() || text.isEmpty())
        return;
    const CounterChanged counterChanged = m_counterChanged;
    QPointer<VLWebView> view(page->webView());
    view->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags(),
        [view, counterChanged](const QWebEngineFindTextResult &result) {
            if (!view || !counterChanged)
                return;
            counterChanged(QStringLiteral("%1/%2%3")
                               .arg(result.activeMatch())
                               .arg(result.numberOfMatches())
                               .arg(VLLocalizedString(QStringLiteral("menucontroller_page_search_result"))));
        });
}

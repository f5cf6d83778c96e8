/*
 * Filters progress reports down to the selected tab; loading and back/forward states are emitted
 * unchecked, so their callers must already speak for that tab.
 */
#include "app/MainPage/VLSelectedTabRelay.h"

#include "app/MainPage/VLWebViewController.h"

void VLSelectedTabRelay::setTab(VLViewController *tab)
{
    m_tab = tab;
    if (tab)
        emit tabChanged(qobject_cast<VLWebViewController *>(tab) != nullptr, tab->loadingProgress());
}

void VLSelectedTabRelay::tabDidUpdateLoadingProgress(VLViewController *tab, float progress)
{
    // Without the null test, a null report would match an empty m_tab.
    if (tab && tab == m_tab)
        emit loadingProgressChanged(progress);
}

void VLSelectedTabRelay::setLoading(bool loading)
{
    emit loadingChanged(loading);
}

void VLSelectedTabRelay::setBackForward(bool canGoBack, bool canGoForward)
{
    emit backForwardChanged(canGoBack, canGoForward);
}

#pragma once

#include "app/MainPage/VLSidePanel.h"

#include <QString>

// The browser's side of its chrome: the bars' buttons act on the tabs, the pages and the side
// panel, which are the browser's. Called on the GUI thread.
class VLBrowserChromeDelegate {
public:
    virtual ~VLBrowserChromeDelegate() = default;

    // Every field gives up the keyboard; a press on a bar button does this first.
    virtual void didTapInBackgroundView() = 0;
    // Back and forward: first the page's own history, then the tab's pages.
    virtual bool canGoBack() const = 0;
    virtual bool canGoForward() const = 0;
    virtual void goBack() = 0;
    virtual void goForward() = 0;
    // Has the selected-tab relay announce what back and forward can do now.
    virtual void updateBackForwardButtons() = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    virtual void undoCloseTab() = 0;
    virtual void showRightBar(VLSidePanel::Screen screen) = 0;
    // The tools menu's screenshots: a region of the window, or the whole selected web page.
    virtual void snapRegion() = 0;
    virtual void snapPage() = 0;
    virtual int indexOfSelectedTab() const = 0;
    virtual void loadUrlAtIndexNewTabSetSelected(const QString &url, int index, bool newTab, bool selected)
        = 0;
    // False while the rotation lock is on.
    virtual bool shouldAutorotate() const = 0;
};

#pragma once

#include "app/Base/VLBrowserHost.h"
#include "app/Menu/ToolsMainMenuViewDelegate.h"
#include "app/Menu/ToolsSubViewDelegate.h"
#include "core/Address/VLUrlAddressTextField.h"

#include <QHBoxLayout>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QToolButton>

class VLBrowserChromeDelegate;
class VLFlashLightView;
class VLSelectedTabRelay;

// The browser's chrome: the bars above the pages and what sits on them. It owns the tab strip's
// holder and the navigation bar with its buttons (back, forward, reload/stop, home, reopen closed
// tab, favourites, and the menu with its download indicator) and their state, the address field's
// place in that bar, and the tools menu dropped from the menu button. What the selected tab does
// reaches it only through the VLSelectedTabRelay; what its buttons do is the browser's
// (VLBrowserChromeDelegate). The tab strip inside the holder, the fields' behaviour and the pages
// stay the browser controller's.
//
// A child of the browser's main view, so the window holding that view owns it; it may outlive the
// browser controller, which clears the delegate as it goes. Main thread only.
class VLBrowserChrome : public QObject, public ToolsMainMenuViewDelegate, public ToolsSubViewDelegate {
    Q_OBJECT
public:
    // Builds the bars in mainView (not yet laid out: the browser places them).
    VLBrowserChrome(VLBrowserHost *host, VLBrowserChromeDelegate *delegate, VLSelectedTabRelay *selectedTab,
        QWidget *mainView);
    ~VLBrowserChrome() override;
    // Null once the browser is gone: the buttons then do nothing.
    void setDelegate(VLBrowserChromeDelegate *delegate) { m_delegate = delegate; }

    QWidget *tabBarView() const { return m_tabBarView; }
    QWidget *navBarView() const { return m_navBarView; }
    // The navigation bar's row, for the browser's fields and avatar.
    QHBoxLayout *navigationBarLayout() const { return m_navigationBarLayout; }
    VLUrlAddressTextField *addressTextField() const { return m_addressTextField; }
    QToolButton *backButton() const { return m_backButton; }
    QToolButton *forwardButton() const { return m_forwardButton; }
    QToolButton *homeButton() const { return m_homeButton; }
    QToolButton *loadingStateButton() const { return m_loadingStateButton; }
    QToolButton *undoCloseTabButton() const { return m_undoCloseTabButton; }
    QToolButton *sideBarHandlerButton() const { return m_sideBarHandlerButton; }
    QToolButton *favButton() const { return m_favButton; }

    // Reload/stop button: 1 reload, disabled; 2 reload; 3 stop.
    int loadingStateButtonStyle() const { return m_loadingStateButtonStyle; }
    void setLoadingStateButtonStyle(int style);
    // Whether there is a closed tab to reopen.
    void setCanUndoCloseTab(bool can);

    // The download indicator on the menu button.
    VLFlashLightView *flashLightView() const;
    void changeDownload();

    // Tools menu: dropped under the menu button over a dimming control that closes it.
    static constexpr int toolsDimmingTag = 81610027;
    void showToolsMainMenu();
    void dismissToolsMainMenu();
    // The menu shown, or the list panel that replaced it; null while closed.
    QWidget *toolsView() const { return m_toolsView; }
    QWidget *toolsDimmingView() const { return m_toolsDimming; }
    void toolsMainMenuViewDidSelectFunction(ToolsMainMenuView *view, int function) override;
    void toolsSubViewDidSelectFunctionWith(ToolsSubView *view, int function, const QString &choice) override;

    // The browser's orientation (1, 2 portrait; 3, 4 landscape): an open tools menu follows it.
    void setInterfaceOrientation(int orientation);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpButtons();
    void followSelectedTab(VLSelectedTabRelay *selectedTab);
    int orientation() const { return m_orientation ? m_orientation : 3; }

    VLBrowserHostPointer m_host;
    VLBrowserChromeDelegate *m_delegate = nullptr;
    QPointer<QWidget> m_mainView;
    QPointer<QWidget> m_tabBarView;
    QPointer<QWidget> m_navBarView;
    QPointer<QHBoxLayout> m_navigationBarLayout;
    QPointer<VLUrlAddressTextField> m_addressTextField;
    QPointer<QToolButton> m_backButton;
    QPointer<QToolButton> m_forwardButton;
    QPointer<QToolButton> m_homeButton;
    QPointer<QToolButton> m_loadingStateButton;
    QPointer<QToolButton> m_undoCloseTabButton;
    QPointer<QToolButton> m_sideBarHandlerButton;
    QPointer<QToolButton> m_favButton;
    QPointer<QWidget> m_flashLightView; // a VLFlashLightView
    QPointer<QWidget> m_toolsView;
    QPointer<QWidget> m_toolsDimming;
    int m_loadingStateButtonStyle = 0;
    int m_orientation = 0;
};

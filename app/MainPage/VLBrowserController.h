#pragma once

#include "app/Base/VLBrowserHost.h"
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLContextMenuDelegate.h"
#include "app/MainPage/VLBrowserChromeDelegate.h"
#include "app/MainPage/VLSidePanel.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarDelegate.h"
#include "app/MainPage/VLTabSession.h"
#include "app/ReadMode/VLReadModeController.h"
#include "app/ReadMode/VLReadModeControllerDelegate.h"
#include "app/Screenshot/ClipsView.h"
#include "app/Screenshot/ClipsViewDelegate.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLSearchTextFieldView.h"
#include "core/Address/VLUrlAddressTextField.h"
#include "core/Core/KVSubviewController.h"
#include "core/Core/VLGestureView.h"
#include "core/Core/VLViewController.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/Settings/VLPreferences.h"
#include "platform/EventDelegate.h"

#include <QList>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer> // completes the gesture view's timer link
#include <QUrl>

#include <functional>
#include <memory>

class QHBoxLayout;
class QImage;
class QLineEdit;
class QVariantAnimation;
class VLBrowserChrome;
class UserAvatarView;
class VLPageSearchTarget;
class VLSelectedTabRelay;
class VLTabBarItem;
class VLViewControllerNavigator;
class VLLeftTopMenuController;
class VLOverlayStack;

// The heart of the browser: the open tabs (each a back/forward list of page controllers, kept by
// its tab session with the closed list, the history record and the file of open tabs, paired with
// a tab of the strip), carrying out what typed text means (the rule is VLAddressOrSearch's),
// loading into a new or the selected tab, back and forward, selecting and closing tabs, the
// answers to the strip and to the page controllers, the fields of the navigation bar and the outer
// view with the side panel over it; the bars and their buttons are its VLBrowserChrome's, which
// hears of the selected tab through a VLSelectedTabRelay, and the right side panel is its
// VLSidePanel's. Screens reach it as their VLBrowserHost.
//
// A controller with a lazily made view: view() builds the window's content (the chrome's bars with
// the tab strip and the fields in them, the page area) and then opens the first tabs (the saved
// ones, or the home page; never none). The tab at position i of the strip is always the tab at
// position i of controllerNavigators().
//
// Main thread only.
class VLBrowserController : public KVSubviewController,
                            public VLBrowserHost,
                            public VLTabBarDelegate,
                            public VLViewControllerDelegate,
                            public VLPreferencesObserver,
                            public VLContextMenuDelegate,
                            public VLBrowserChromeDelegate,
                            public EventDelegate,
                            public VLReadModeControllerDelegate,
                            public ClipsViewDelegate {
    Q_OBJECT
public:
    explicit VLBrowserController(const QString &nibName = QString(), const QString &nibBundle = QString());
    ~VLBrowserController() override;
    QObject *hostObject() override { return this; }

    // View set-up.
    void loadView() override;
    void viewDidLoad() override;

    // Loading. Indices are tab positions.
    void loadUrlAtIndexNewTabSetSelected(const QString &url, int index, bool newTab, bool selected) override;
    void smartLoadInNewTabSetSelected(const QString &text, bool newTab, bool selected);
    Q_INVOKABLE void loadUrlOrSearchKeywordInNewTabSetSelected(const QString &text, bool selected) override;
    void loadUrlOrSearchKeywordInSelectedTab(const QString &text) override;
    // An address, or words searched with the preferred engine, loaded into the tab at index, which
    // stays where it is: a tab behind the selected one is not brought to the front (its view
    // builds its drawing surfaces when the person selects it). Other text (a local file, another
    // program's address) goes as loadUrlOrSearchKeywordInSelectedTab() takes it.
    void loadUrlOrSearchKeywordInTabAtIndex(const QString &text, int index);
    // A local file in a new tab after the selected one.
    void loadHtmlNewTabSetSelected(const QString &path, bool newTab, bool selected);
    // The preferred engine's search address for the words, percent-encoded as a query component.
    QString urlStringWithSearchKeyWord(const QString &keyWord);

    // Back and forward: first the page's own history, then the tab's page controllers.
    void goBack() override;
    void goForward() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void updateBackForwardButtons() override;
    void reload() override;
    void stopLoading() override;

    void bringControllerToFront(VLViewController *controller);
    int indexOfSelectedTab() const override; // -1 before the first tab
    void setTabSelectedAtIndex(int index);
    VLViewControllerNavigator *currentControllerNavigator() const;
    VLViewControllerNavigator *controllerNavigatorWithItem(VLTabBarItem *item) const;
    VLViewControllerNavigator *viewControllerNavigatorWithCurrentController(
        VLViewController *controller) const;

    // Closing. The last tab is never removed: closing it empties it to the home page.
    void removeTabAtIndex(int index);
    void removeTabWithItem(VLTabBarItem *item);
    void closeAllTabs();
    void closeOtherTabs();
    void removeTabsExceptItemAtIndex(int index);
    // Adds the address to the closed list (nothing under traceless browsing, nothing for a blank one).
    void pushUrlToUndoList(const QString &url);
    // Adds the tab's current address with its page's back and forward list (nothing under traceless
    // browsing, nothing for a blank one).
    void pushTabToUndoList(VLViewControllerNavigator *navigator);
    // Reopens the most recently closed tab in a new selected tab at the end, with its page's back
    // and forward list.
    void undoCloseTab() override;

    // Tab commands (mouse gestures and shortcuts).
    void activizeTab(bool next);
    void createNewTab();
    void closeSelectedTab();
    // Closes the tab that shows controller (nothing when it is the only tab, or none does).
    Q_INVOKABLE void closeTabOfController(QObject *controller);

    // History and open tabs.
    void updateOpeningTabsInfo();
    void openLastOpeningTabsOrHomePage();
    // Starts loading the page the launch shows first before the browser's view is built (see
    // VLWebView::preloadPage()): the last of the addresses given at the start, which is selected,
    // else the tab of the last session or the home page shown first. The tab made for that
    // address takes it (openLastOpeningTabsOrHomePage(), an address loaded in a tab).
    static void preloadFirstPage(const QStringList &startAddresses = {});

    static bool isHomePage(const QString &url);
    static bool isCloudTabUrl(const QString &url);
    // The page area's size (empty before the view exists).
    QSize contentSize() const;

    void loadSettings();
    void preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key) override;
    bool handleEvent(const VLTouchEvent &event) override;
    void didReceiveMemoryWarning() override;
    // Return in a field: blank text answers false; otherwise the text is loaded (selected tab).
    bool textFieldShouldReturn(QLineEdit *field);
    // Every field gives up the keyboard.
    void didTapInBackgroundView() override;

    // VLTabBarDelegate
    void tabbarDidSelectItem(VLTabBar *tabbar, VLTabBarItem *item) override;
    void tabbarNotifyToRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item) override;
    void tabbarDidRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item) override;
    void notifyToAddNewTabItemIntoTabBar(VLTabBar *tabbar) override;
    void tabbarShowContextMenuForItem(VLTabBar *tabbar, VLTabBarItem *item) override;

    // The menu of the selected tab after a long press: close the other tabs, close all tabs.
    void showContextMenuAboutTag();
    void contextMenuDidDismiss(VLContextMenu *menu) override;
    // The tab menu while it is shown.
    VLContextMenu *contextMenu() const { return m_contextMenu; }

    // VLViewControllerDelegate
    void controllerDidStartLoad(VLViewController *controller) override;
    void controllerDidFinishLoad(VLViewController *controller) override;
    void controllerUpdateVisitedHistory(VLViewController *controller) override;
    void controllerDidFailLoadWithError(VLViewController *controller, const VLWebError &error) override;
    void controllerDidUpdateLoadingProgress(VLViewController *controller, float progress) override;
    void controllerDidUpdateTitle(VLViewController *controller, const QString &title) override;
    void controllerDidUpdateUrl(VLViewController *controller, const QString &url) override;
    void controllerDidUpdateSupportReadmode(VLViewController *controller, bool support) override;
    bool controllerShouldOverrideUrlLoading(VLViewController *controller, const QString &url) override;
    void controllerStartOrStopWatingView(VLViewController *controller, bool start) override;

    VLViewController *selectedController() const override { return m_selectedController; }
    QList<VLViewControllerNavigator *> controllerNavigators() const { return m_tabSession->navigators(); }
    QStringList closedTabsUrls() const { return m_tabSession->closedTabsUrls(); }
    VLTabSession *tabSession() const { return m_tabSession.get(); }
    VLTabBar *tabBar() const { return m_tabBar; }
    QWidget *mainView() const { return m_mainView; }
    // The bars and their buttons; null before the view exists.
    VLBrowserChrome *chrome() const;
    VLGestureView *contentContainer() const { return m_contentContainer; }
    VLUrlAddressTextField *addressTextField() const { return m_addressTextField; }
    bool enableVLGesture() const { return m_enableVLGesture; }
    bool openLinkInNew() const { return m_openLinkInNew; }
    bool traceLess() const { return m_traceLess; }
    QString preferredSearchUrl() const { return m_preferredSearchUrl; }
    int removeCount() const { return m_removeCount; }
    int currentLongPresedTagItem() const { return m_currentLongPresedTagItem; }

    // Downloads: the list screen (a form sheet over the window; Ctrl+J), and the downloads'
    // half of leaving and coming back (quit pauses them, the next activation resumes them).
    void showDownloadView();
    void becomeActive();
    void resignActive();
    // The sign-in a download's server asks for once the page is gone (VLDownloadManager): the
    // credential the person kept for that space this session, else a sign-in dialog over the window.
    void askForDownloadSignIn(const QUrl &url, const QString &realm, const QString &file, int tries,
        std::function<void(const QString &user, const QString &password)> answer);
    QWidget *downloadView() const { return m_downloadNavigation; }
    // The tip that tells where a download went, pointing at the right end of the bars.
    Q_INVOKABLE void createTopTipTimerViewWithDownload(const QString &text);

    // Navigation-bar fields: the address field and the search box side by side, the search box
    // wider while it is edited; the address field's quick keys and, on a web page, the search
    // box's find row as a strip under the bar while their field has the focus.
    VLSearchTextField *searchTextField() const { return m_searchTextField; }
    VLSearchTextFieldView *findRow() const { return m_findRow; }
    // Orientation numbers as the window gives them (1, 2 portrait; 3, 4 landscape).
    void layoutNavigationBarWithOrientation(int orientation);
    void resizeSearchBar(bool widen);
    bool isSearchBarWidened() const { return m_searchBarWidened; }
    bool textFieldShouldBeginEditing(QLineEdit *field);
    void textFieldDidEndEditing(QLineEdit *field);
    // Read mode, region clip and mail
    // The address field's read-mode button: the reading view of the selected page's article over
    // the whole browser; it hands back the page to show (new selected tab for a link).
    void readModeButtonDidClick();
    void VLReadModeControllerDidFinishWith(
        VLReadModeController *controller, const QVariantMap &info) override;
    VLReadModeController *readModeController() const { return m_readModeController; }
    void focusSelectedPage() override;
    // The tools menu's region snapshot: the clip overlay over the whole browser; after OK an alert
    // says whether the picture was saved.
    void snapRegion() override;
    ClipsView *clipsView() const { return m_clipsView; }
    void dismissWithClickedOkButton(ClipsView *view, const QString &savedPath, const QString &error) override;
    void dismissWithClickedCancelButton(ClipsView *view) override;
    // No mail program took a mail: asks the user to set up a mailbox.
    void launchMailAppOnDevice() override;

    // ---- Outer view: rotation, brightness, side panel, commands ----
    QWidget *browserView() const override { return m_rootView; }
    // Rotation follows the view's aspect; false while the rotation lock is on.
    bool shouldAutorotate() const override { return m_shouldAutorotate; }
    int supportedInterfaceOrientations() const { return 30; }
    void updateLayoutForNewOrientation();
    void willRotateToInterfaceOrientationDuration(int orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientationDuration(int orientation, double duration) override;
    void didRotateFromInterfaceOrientation(int fromOrientation) override;
    // No screen brightness here: a black layer over the window whose opacity is 0.7 x (1 - value).
    float brightness() const override { return m_brightness; }
    void setBrightness(float brightness) override;
    QWidget *dimmingLayer() const { return m_dimmingLayer; }

    // Right side panel, the side panel's: 0 settings, 1 favourites, 2 files; any other type shows
    // the panel held.
    VLSidePanel *sidePanel() const { return m_sidePanel.get(); }
    void showRightBar(VLSidePanel::Screen screen) override { m_sidePanel->showRightBar(screen); }
    // The panel's screen; held (and owned) until the panel closes.
    void setRightController(QWidget *controller) { m_sidePanel->setRightController(controller); }
    QWidget *rightController() const { return m_sidePanel->rightController(); }
    void showRightController(bool animated) { m_sidePanel->showRightController(animated); }
    void showRootController(bool animated) { m_sidePanel->showRootController(animated); }
    // The tap beside an open panel.
    void tap() { m_sidePanel->tap(); }
    bool isShowingRightView() const { return m_sidePanel->isShowingRightView(); }
    bool canShowRight() const { return m_sidePanel->canShowRight(); }
    QWidget *panelCover() const { return m_sidePanel->panelCover(); }
    bool isPanelTapEnabled() const { return m_sidePanel->isPanelTapEnabled(); }

    // Saves the selected web page as a picture (at most 2048 high) into the pictures folder.
    void snapPage() override;
    // The chrome's tools menu.
    void dismissToolsMainMenu() override;

    // Asks the feedback service for replies; a message bar announces them.
    void checkFeedback();

    // First-run pages: the statistics consent page and the one-time prompt over the view, each
    // until answered. The prompt sets isTry; the consent page reads it.
    bool isTry() const override { return m_isTry; }
    void setIsTry(bool isTry) override { m_isTry = isTry; }
    void showFirstRunPages();

    // Account screens: the avatar at the end of the navigation bar opens the sign-in sheet for the
    // guest and the account page for a signed-in user (also asked for by the tools menu).
    Q_INVOKABLE void didTapinAvatarImage() override;
    void setUserAvatar();
    void userDidChange();
    QWidget *accountNav() const { return m_accountNav; }
    void setAccountNav(QWidget *navigation) override { m_accountNav = navigation; }
    UserAvatarView *userAvatarView() const;
    // The sheet shown now (sign-in or account page); null when none.
    QWidget *accountSheet() const { return m_accountSheet; }

    // Add-to panel: the address field's left button opens it under the button over a dimmed
    // browser; "vl4:left_menu_dismiss" or a click beside it closes it.
    void showAddToMenu();
    void dismissAddToMenu();
    VLLeftTopMenuController *addToMenu() const;
    QWidget *addToDimmingView() const { return m_addToDimming; }

private:
    // A page loaded in a tab behind the selected one is laid out at the size it will be shown at
    // (see insertTab()).
    void layOutPageBehind(const VLViewControllerPtr &controller);
    void setUpAvatarButton(QHBoxLayout *bar);
    void setUpAddToButton(); // Add-to panel
    void setUpNavigationBarFields(QHBoxLayout *bar);
    void fieldFocusChanged(QWidget *old, QWidget *now);
    void updateFieldStrips();
    bool isWebPageSelected() const;
    // The find-in-page side of the page shown, with its counter written into the find bars.
    VLPageSearchTarget *pageSearchTarget();
    void showFindCounter(const QString &counterText);

    // Makes a tab for the controller at index and hands it to the strip.
    VLViewControllerNavigator *insertTab(const VLViewControllerPtr &controller, int index, bool selected);
    void takeNavigator(VLViewControllerNavigator *navigator);
    // The home page into tab 0, with nothing to go back to: what closing the last tab leaves.
    void emptyFirstTabToHomePage();
    void updateUndoButton();
    void showAlert(const QString &title, const QString &message);
    void showInvalidUrlAlert(const QString &url);
    bool isSelected(VLViewController *controller) const;
    // The window is titled with the selected page's title and the browser's name.
    void updateWindowTitle(const QString &pageTitle);
    // Ctrl+F: the find row over the page, its field ready for typing. F3 and Shift+F3 step through
    // the matches of the term found last (or open the find row when there is none).
    void showFindInPage();
    void stepFindInPage(bool forward);
    // Closes the find row and the find bar, with the page's highlights; the focus leaves the
    // search box and the row, for the page when focusPage. Whether either was open.
    bool closeFindInPage(bool focusPage = true);
    // Escape: closes what lies uppermost (a field's list, read mode, the tools menu, the side
    // panel, the find row and bar), one at a time; with nothing open, stops a load.
    void escapePressed();
    // Escape in the address field with no list: the page's address comes back and the quick keys
    // go; with both so already, the page takes the keyboard.
    void escapeAddressField();
    void registerNotificationObservers();
    void createShortcuts();
    void layoutTabBar();
    bool eventFilter(QObject *watched, QEvent *event) override;

    std::unique_ptr<VLTabSession> m_tabSession;
    QPointer<VLViewController> m_selectedController;

    // Tells the chrome what the selected tab does.
    VLSelectedTabRelay *m_selectedTab = nullptr;

    QPointer<QWidget> m_mainView;
    QPointer<VLBrowserChrome> m_chrome;
    QPointer<VLTabBar> m_tabBar;
    QPointer<VLGestureView> m_contentContainer;
    QPointer<VLUrlAddressTextField> m_addressTextField; // the chrome's, in its navigation bar
    QPointer<VLContextMenu> m_contextMenu;
    QPointer<QWidget> m_downloadNavigation;

    int m_currentTagItem = 0;
    int m_removeCount = 0;
    int m_currentLongPresedTagItem = 0;
    bool m_enableVLGesture = true;
    bool m_openLinkInNew = false;
    bool m_traceLess = false;
    bool m_shouldAutorotate = true;
    bool m_restoringTabs = false;
    QString m_preferredSearchUrl;

    QPointer<VLSearchTextField> m_searchTextField;
    QPointer<VLSearchTextFieldView> m_findRow;
    // Escape put the quick keys away while the address field keeps the keyboard; typing or coming
    // back to the field brings them again.
    bool m_quickKeysDismissed = false;
    QPointer<QVariantAnimation> m_searchBarAnimation;
    std::unique_ptr<VLPageSearchTarget> m_pageSearch;
    int m_searchFieldWidth = 0;
    bool m_searchBarWidened = false;

    // ---- Outer view ----
    void setUpOuterView();
    QWidget *wrapInRootView(QWidget *mainView);
    void layoutRootView();
    void followViewOrientation();
    // Saves the page picture and says so; a null picture says why by failureKey's text.
    void saveSnapshot(const QImage &picture, const QString &failureKey = QString());
    QPointer<QWidget> m_rootView;
    // The screens over the root view that take the keyboard in turn (prompt, consent page, the
    // tabs' questions, the find row).
    QPointer<VLOverlayStack> m_overlays;
    QPointer<QWidget> m_dimmingLayer;
    std::unique_ptr<VLSidePanel> m_sidePanel;
    float m_brightness = 1.0f;
    bool m_reDisplayContextMenu = false;
    bool m_snapshotRunning = false;
    bool m_isTry = false;
    // Account screens
    QPointer<QWidget> m_accountNav;
    QPointer<QWidget> m_accountSheet;
    // Add-to panel
    QPointer<QWidget> m_addToDimming;
    QPointer<QWidget> m_addToMenu; // a VLLeftTopMenuController
    QPointer<UserAvatarView> m_userAvatarView;
    // Quick access: the answers of the version check
public:
    void beTheNewestVersion();
    void hasNewVersionToUpdate(const QVariantMap &versionInfo);
    void versionCheckFailed(); // a check the user asked for could not be made
    QVariantMap versionInfoDict() const { return m_versionInfoDict; }

private:
    void registerVersionObservers();
    QVariantMap m_versionInfoDict;
    // Read mode, region clip and mail
    bool selectedPageSupportsReadMode() const;
    QPointer<VLReadModeController> m_readModeController;
    // The page a closed read mode loads, and the place in it the reader reached.
    QString m_readPlaceAddress;
    QVariantMap m_readPlace;
    QPointer<ClipsView> m_clipsView;
};

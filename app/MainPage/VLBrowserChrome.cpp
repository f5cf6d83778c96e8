/*
 * Builds the tab strip and the navigation bar over the main view, sends button clicks to the
 * delegate or the host, and keeps the buttons in step with the selected tab through signals of a
 * relay. It also runs the tools menu, an overlay of two widgets: a dimming layer, and above it
 * either the menu or the list that takes its place. Choices in either come back here as callbacks,
 * which close the overlay and pass the action on. The download indicator on the menu button is
 * refreshed by notifications.
 */
#include "app/MainPage/VLBrowserChrome.h"

#include "app/CloudPush/VLCloudTabsViewController.h"
#include "app/FileManager/FileListViewController.h"
#include "app/MainPage/VLBrowserChromeDelegate.h"
#include "app/MainPage/VLSelectedTabRelay.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/Menu/ToolsMainMenuItem.h"
#include "app/Menu/ToolsMainMenuView.h"
#include "app/Menu/ToolsSubView.h"
#include "app/Utils/VLFeedBack.h"
#include "app/Utils/VLFlashLightController.h"
#include "app/Utils/VLFlashLightView.h"
#include "core/Account/VLAccountManager.h"
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/Download/VLDownloadManager.h"
#include "core/Settings/VLPreferences.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QDebug>
#include <QEvent>
#include <QPalette>

namespace {

constexpr int kTabBarHeight = 40;
constexpr int kNavBarHeight = 44;

QToolButton *makeBarButton(
    const QString &objectName, const QString &text, const QString &toolTip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(text);
    button->setToolTip(toolTip);
    // Assistive technology says the tooltip's words, not the symbol drawn on the button.
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(40, 36);
    QFont font = button->font();
    font.setPointSize(16);
    button->setFont(font);
    return button;
}

// The first three levels are the same for all buttons of the bar; callers supply the three that
// tell the buttons apart.
void recordNavUsage(const QString &level4, const QString &level5, const QString &level6)
{
    UIUEStatisticsUtils::uiueStatisticsWith({ QStringLiteral("ui"), QStringLiteral("browser"),
        QStringLiteral("nav"), level4, level5, level6, QVariant(), -1, false });
}

} // namespace

// The order of the steps matters: the bars come first because the buttons are laid out in one of
// them, and the buttons come before their starting states, the indicator and the relay
// connections, which all use them.
VLBrowserChrome::VLBrowserChrome(VLBrowserHost *host, VLBrowserChromeDelegate *delegate,
    VLSelectedTabRelay *selectedTab, QWidget *mainView)
    : QObject(mainView)
    , m_host(host)
    , m_delegate(delegate)
    , m_mainView(mainView)
{
    auto *tabBarView = new QWidget(mainView);
    tabBarView->setObjectName(QStringLiteral("tabBarView"));
    tabBarView->setFixedHeight(kTabBarHeight);
    tabBarView->setAutoFillBackground(true);
    QPalette black = tabBarView->palette();
    black.setColor(QPalette::Window, Qt::black);
    tabBarView->setPalette(black);
    m_tabBarView = tabBarView;

    auto *navBarView = new QWidget(mainView);
    navBarView->setObjectName(QStringLiteral("navBarView"));
    navBarView->setFixedHeight(kNavBarHeight);
    auto *bar = new QHBoxLayout(navBarView);
    bar->setContentsMargins(6, 4, 6, 4);
    bar->setSpacing(2);
    m_navBarView = navBarView;
    m_navigationBarLayout = bar;
    setUpButtons();

    // Nothing to go back to, forward to or reopen, and no page to reload, until the first tab.
    m_undoCloseTabButton->setEnabled(false);
    m_backButton->setEnabled(false);
    m_forwardButton->setEnabled(false);
    setLoadingStateButtonStyle(1);

    auto *indicator = new VLFlashLightView(m_sideBarHandlerButton);
    // The button has a fixed width of 40, so the indicator starts at x = 40 - 18 = 22 and fills
    // the top right corner.
    indicator->setGeometry(m_sideBarHandlerButton->width() - 18, 0, 18, 18);
    indicator->setFlashLightState(0);
    m_flashLightView = indicator;
    // Sets the first state by hand, since the notifications observed below tell only of later
    // changes.
    changeDownload();
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    // The cloud transfers counted are the signed-in user's: a change of user changes them too.
    for (const QString &name :
        { VLDownloadedNotification, CloudAppDelegate::kCloudTransfersChangedNotification,
            FileListViewController::kQuitFromDownloadNotification, VLAccountChangedNotification })
        center.addObserver(this, name, [this](const VLNotification &) { changeDownload(); });

    followSelectedTab(selectedTab);
}

VLBrowserChrome::~VLBrowserChrome()
{
    // The registered callbacks capture this object, so they have to be removed before it is gone.
    VLNotificationCenter::defaultCenter().removeObserver(this);
}

// Creates the buttons and the address field, lays them out from left to right and connects the
// clicks. Each handler gives up when there is no delegate, and calls didTapInBackgroundView()
// before its own action. The address field gets no connection here.
void VLBrowserChrome::setUpButtons()
{
    QWidget *navBarView = m_navBarView;
    QHBoxLayout *bar = m_navigationBarLayout;
    m_backButton = makeBarButton(QStringLiteral("backButton"), QStringLiteral("\u2190"),
        VLLocalizedString("browser_tooltip_back"), navBarView);
    m_forwardButton = makeBarButton(QStringLiteral("forwardButton"), QStringLiteral("\u2192"),
        VLLocalizedString("browser_tooltip_forward"), navBarView);
    m_loadingStateButton = makeBarButton(QStringLiteral("loadingStateButton"), QStringLiteral("\u21bb"),
        VLLocalizedString("browser_tooltip_reload"), navBarView);
    m_homeButton = makeBarButton(QStringLiteral("homeButton"), QStringLiteral("\u2302"),
        VLLocalizedString("browser_tooltip_home"), navBarView);
    m_undoCloseTabButton = makeBarButton(QStringLiteral("undoCloseTabButton"), QStringLiteral("\u21b6"),
        VLLocalizedString("browser_tooltip_reopen_closed_tab"), navBarView);
    m_addressTextField = new VLUrlAddressTextField(navBarView);
    m_favButton = makeBarButton(QStringLiteral("favButton"), QStringLiteral("\u2606"),
        VLLocalizedString("browser_tooltip_bookmarks"), navBarView);
    m_sideBarHandlerButton = makeBarButton(QStringLiteral("sideBarHandlerButton"), QStringLiteral("\u2630"),
        VLLocalizedString("browser_tooltip_menu"), navBarView);
    bar->addWidget(m_backButton);
    bar->addWidget(m_forwardButton);
    bar->addWidget(m_loadingStateButton);
    bar->addWidget(m_homeButton);
    // The stretch factor of 1 gives the address field the width that the fixed-size buttons leave
    // over.
    bar->addWidget(m_addressTextField, 1);
    bar->addWidget(m_undoCloseTabButton);
    bar->addWidget(m_favButton);
    bar->addWidget(m_sideBarHandlerButton);

    connect(m_backButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        // The delegate is asked again at the click instead of relying on the button's enabled
        // state. Usage is recorded only when a step back is taken, while the buttons are refreshed
        // in either case.
        if (m_delegate->canGoBack()) {
            m_delegate->goBack();
            recordNavUsage(QStringLiteral("browser"), QStringLiteral("page"), QStringLiteral("back"));
        }
        m_delegate->updateBackForwardButtons();
    });
    connect(m_forwardButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        if (m_delegate->canGoForward()) {
            m_delegate->goForward();
            recordNavUsage(QStringLiteral("browser"), QStringLiteral("page"), QStringLiteral("forward"));
        }
        m_delegate->updateBackForwardButtons();
    });
    connect(m_loadingStateButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        // The stored style decides what the click means: 3 stops the load and 2 reloads. Style 1
        // matches neither branch, so nothing happens.
        if (m_loadingStateButtonStyle == 3)
            m_delegate->stopLoading();
        else if (m_loadingStateButtonStyle == 2)
            m_delegate->reload();
    });
    connect(m_homeButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate || !m_host)
            return;
        m_delegate->didTapInBackgroundView();
        // A home page preference that is missing or blank falls back to VLPreferredHomePage.
        const QString home = VLPreferences::sharedInstance()->preferenceForkey(VLPrefKeyHomePage).toString();
        // As in every desktop browser, home replaces the page of the selected tab.
        m_host->loadUrlOrSearchKeywordInSelectedTab(VLIsBlank(home) ? VLPreferredHomePage : home);
        recordNavUsage(QStringLiteral("browser"), QStringLiteral("page"), QStringLiteral("home"));
    });
    connect(m_undoCloseTabButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        m_delegate->undoCloseTab();
        recordNavUsage(QStringLiteral("browser"), QStringLiteral("page"), QStringLiteral("restore"));
    });
    connect(m_sideBarHandlerButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        showToolsMainMenu();
        recordNavUsage(QStringLiteral("fun"), QStringLiteral("more"), QStringLiteral("menu"));
    });
    connect(m_favButton, &QToolButton::clicked, this, [this] {
        if (!m_delegate)
            return;
        m_delegate->didTapInBackgroundView();
        m_delegate->showRightBar(VLSidePanel::Screen::Favourites);
    });
}

// Connects the relay's signals to the loading, back and forward buttons. A null relay is accepted:
// nothing is connected, and the buttons keep the states the constructor gave them until another
// call changes them.
void VLBrowserChrome::followSelectedTab(VLSelectedTabRelay *selectedTab)
{
    if (!selectedTab)
        return;
    // Progress strictly between 0 and 1 counts as a running load: 0.4 shows the stop button, while
    // 0 and 1 show the reload button. A tab that is not a web page gets the disabled button
    // whatever its progress.
    connect(selectedTab, &VLSelectedTabRelay::tabChanged, this, [this](bool webPage, float progress) {
        if (!webPage)
            setLoadingStateButtonStyle(1);
        else
            setLoadingStateButtonStyle(progress > 0 && progress < 1 ? 3 : 2);
    });
    connect(selectedTab, &VLSelectedTabRelay::loadingProgressChanged, this,
        [this](float progress) { setLoadingStateButtonStyle(progress > 0 && progress < 1 ? 3 : 2); });
    // This signal can bring up the stop button while progress is still 0, a value the progress
    // handler above takes for an idle page.
    connect(selectedTab, &VLSelectedTabRelay::loadingChanged, this,
        [this](bool loading) { setLoadingStateButtonStyle(loading ? 3 : 2); });
    connect(selectedTab, &VLSelectedTabRelay::backForwardChanged, this, [this](bool back, bool forward) {
        if (m_backButton)
            m_backButton->setEnabled(back);
        if (m_forwardButton)
            m_forwardButton->setEnabled(forward);
    });
}

// Style 1 is a disabled reload button, 2 an enabled reload button and 3 the stop button. The
// number is stored as well as shown, because the click handler chooses its action by it. Calls
// that repeat the current style return early, so a stream of progress steps within one load does
// not touch the button again.
void VLBrowserChrome::setLoadingStateButtonStyle(int style)
{
    if (style == m_loadingStateButtonStyle)
        return;
    m_loadingStateButtonStyle = style;
    if (!m_loadingStateButton)
        return;
    switch (style) {
    case 1:
        m_loadingStateButton->setText(QStringLiteral("\u21bb"));
        m_loadingStateButton->setToolTip(VLLocalizedString("browser_tooltip_reload"));
        // The accessible name is a copy of the tooltip and does not follow it, so it has to be set
        // again whenever the tooltip changes.
        m_loadingStateButton->setAccessibleName(m_loadingStateButton->toolTip());
        m_loadingStateButton->setEnabled(false);
        break;
    case 2:
        m_loadingStateButton->setText(QStringLiteral("\u21bb"));
        m_loadingStateButton->setToolTip(VLLocalizedString("browser_tooltip_reload"));
        m_loadingStateButton->setAccessibleName(m_loadingStateButton->toolTip());
        m_loadingStateButton->setEnabled(true);
        break;
    case 3:
        m_loadingStateButton->setText(QStringLiteral("\u2715"));
        m_loadingStateButton->setToolTip(VLLocalizedString("browser_tooltip_stop"));
        m_loadingStateButton->setAccessibleName(m_loadingStateButton->toolTip());
        m_loadingStateButton->setEnabled(true);
        break;
    default:
        break;
    }
}

void VLBrowserChrome::setCanUndoCloseTab(bool can)
{
    if (m_undoCloseTabButton)
        m_undoCloseTabButton->setEnabled(can);
}

VLFlashLightView *VLBrowserChrome::flashLightView() const
{
    // The constructor stores a VLFlashLightView in this pointer, which is what makes the static
    // cast valid.
    return static_cast<VLFlashLightView *>(m_flashLightView.data());
}

void VLBrowserChrome::changeDownload()
{
    VLFlashLightController::changeFlashLightViewState(flashLightView());
}

void VLBrowserChrome::setInterfaceOrientation(int orientation)
{
    // The value is kept because a list opened later from the menu takes its orientation from it.
    // The dimming layer is in no layout, so it has to be fitted to the main view by hand, and
    // m_toolsView may hold either of two types, so both are tried.
    m_orientation = orientation;
    if (m_toolsDimming && m_mainView)
        m_toolsDimming->setGeometry(m_mainView->rect());
    if (auto *menu = qobject_cast<ToolsMainMenuView *>(m_toolsView.data()))
        menu->setInterfaceOrientation(orientation);
    else if (auto *list = qobject_cast<ToolsSubView *>(m_toolsView.data()))
        list->setInterfaceOrientation(orientation);
}

bool VLBrowserChrome::eventFilter(QObject *watched, QEvent *event)
{
    // A touch on the tools menu's dimming control closes the menu.
    if (watched == m_toolsDimming && event->type() == QEvent::MouseButtonPress) {
        dismissToolsMainMenu();
        // The press ends here and is not passed on to the main view behind the layer.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- tools menu ----

void VLBrowserChrome::showToolsMainMenu()
{
    // While a menu or list is up, a further call changes nothing, so there is one overlay at a
    // time.
    if (m_toolsView || !m_mainView || !m_delegate)
        return;
    // Under the navigation bar, below the menu button.
    const int top = m_navBarView ? m_navBarView->geometry().bottom() + 1 : 35;
    // QRect::bottom() is the last row inside the bar, hence the 1 added above: a bar at y = 40
    // with a height of 44 has its bottom at 83, and the menu starts at 84.
    auto *menu = new ToolsMainMenuView(QPoint(460, top), m_host, m_mainView);
    menu->setDelegate(this);
    // Without a tabs page among the service settings there is nothing to show the tabs on.
    menu->itemWithTag(1)->button()->setEnabled(VLCloudTabsViewController::isTabsPageAvailable());
    // Nor is there a feedback page without the feedback service's address.
    menu->itemWithTag(6)->button()->setEnabled(!VLFeedBack::feedbackUrl(2).isEmpty());
    // The lock shown in the menu is the opposite of autorotation.
    menu->setScreenLock(!m_delegate->shouldAutorotate());
    auto *dimming = new QWidget(m_mainView);
    dimming->setObjectName(QStringLiteral("toolsDimming"));
    dimming->setProperty("tag", toolsDimmingTag);
    dimming->setGeometry(m_mainView->rect());
    dimming->setAttribute(Qt::WA_StyledBackground);
    // An alpha of 51 out of 255 is black at 20 percent.
    dimming->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 51);"));
    dimming->installEventFilter(this);
    dimming->show();
    menu->show();
    // The dimming layer was created after the menu and would lie above it, taking its clicks, if
    // the menu were not raised.
    menu->raise();
    m_toolsView = menu;
    m_toolsDimming = dimming;
}

void VLBrowserChrome::dismissToolsMainMenu()
{
    if (m_toolsView) {
        m_toolsView->hide();
        // Deletion is deferred because this also runs inside the menu's and the list's own
        // callbacks, and the calling widget has to outlive them.
        m_toolsView->deleteLater();
    }
    if (m_toolsDimming) {
        m_toolsDimming->hide();
        m_toolsDimming->deleteLater();
    }
    // Cleared at once, without waiting for the deferred deletion, so that showToolsMainMenu() can
    // open a new menu straight away.
    m_toolsView = nullptr;
    m_toolsDimming = nullptr;
}

void VLBrowserChrome::toolsMainMenuViewDidSelectFunction(ToolsMainMenuView * /*view*/, int function)
{
    qDebug() << "tools menu view";
    VLBrowserHost *host = m_host;
    if (!host || !m_delegate)
        return;
    // The functions handled here close the overlay before they act, so it does not lie over the
    // page or panel they open. The exception is function 3 on a web page, which needs a second
    // choice from the user.
    switch (function) {
    case 1:
        dismissToolsMainMenu();
        // The default user is sent to the avatar action; another user gets the tabs page in a new,
        // selected tab.
        if (VLAccountManager::sharedInstance()->isDefaultUser())
            host->didTapinAvatarImage();
        else
            host->loadUrlOrSearchKeywordInNewTabSetSelected(QStringLiteral("vl://cloudtabs"), true);
        break;
    case 2:
        dismissToolsMainMenu();
        m_delegate->showRightBar(VLSidePanel::Screen::Files);
        break;
    case 3:
        // A web page offers a choice between a region and the page, so the list is shown; with
        // another kind of controller the region snapshot starts directly.
        if (qobject_cast<VLWebViewController *>(host->selectedController())) {
            // Only the menu goes. The dimming layer stays up for the list, so a press beside the
            // list still closes it through eventFilter(), and dismissToolsMainMenu() later removes
            // both.
            if (m_toolsView) {
                m_toolsView->hide();
                m_toolsView->deleteLater();
            }
            ToolsSubView *list = ToolsSubView::create(3, m_mainView);
            list->setDelegate(this);
            list->setInterfaceOrientation(orientation());
            // The list keeps its own x and moves up or down to sit right under the navigation bar.
            list->move(list->x(), m_navBarView ? m_navBarView->geometry().bottom() + 1 : list->y());
            list->show();
            list->raise();
            m_toolsView = list;
        } else {
            dismissToolsMainMenu();
            m_delegate->snapRegion();
        }
        break;
    case 4:
        dismissToolsMainMenu();
        // Stores the opposite of the current answer, which makes this entry a switch.
        VLPreferences::sharedInstance()->setPreferenceForKey(
            !m_delegate->shouldAutorotate(), VLprefKeyShouldAutorotate);
        break;
    case 5:
        dismissToolsMainMenu();
        m_delegate->showRightBar(VLSidePanel::Screen::Settings);
        break;
    case 6: {
        dismissToolsMainMenu();
        const QString feedback = VLFeedBack::feedbackUrl(2);
        // The address is read and checked again, as an empty one must not open a tab. A negative
        // index of the selected tab is raised to 0 by qMax().
        if (!feedback.isEmpty())
            m_delegate->loadUrlAtIndexNewTabSetSelected(
                feedback, qMax(0, m_delegate->indexOfSelectedTab()), true, true);
        break;
    }
    default:
        break;
    }
}

void VLBrowserChrome::toolsSubViewDidSelectFunctionWith(
    ToolsSubView * /*view*/, int function, const QString &choice)
{
    // The overlay goes first, so it closes whatever was chosen and is already hidden when a
    // snapshot is requested.
    dismissToolsMainMenu();
    // Function 3 is the number the list was created with; other numbers only close the overlay.
    if (function != 3 || !m_delegate)
        return;
    // A choice other than "snapRegion", even an unknown one, leads to snapPage().
    if (choice == QLatin1String("snapRegion"))
        m_delegate->snapRegion();
    else
        m_delegate->snapPage();
}

#include "app/MainPage/VLBrowserController.h"

#include "app/Base/VLContextMenu.h"
#include "app/Base/VLMenuItem.h"
#include "app/Base/VLOverlayStack.h"
#include "app/Bookmark/VL4BookMarkViewController.h"
#include "app/CloudPush/VLCloudPromoteController.h"
#include "app/CloudPush/VLCloudTabsViewController.h"
#include "app/Download/VLDownloadViewController.h"
#include "app/MainPage/VLAuthAlertView.h"
#include "app/MainPage/VLBrowserChrome.h"
#include "app/MainPage/VLBrowserPageSearch.h"
#include "app/MainPage/VLLeftTopMenuController.h"
#include "app/MainPage/VLSelectedTabRelay.h"
#include "app/MainPage/VLTabBar.h"
#include "app/MainPage/VLTabBarItem.h"
#include "app/MainPage/VLWebViewController.h"
#include "app/QuickAccess/QDMainViewController.h"
#include "app/ReadMode/VLReadModeController.h"
#include "app/Utils/VLCustomStatusBarManager.h"
#include "app/Utils/VLFeedBack.h"
#include "app/Utils/VLTipViewManager.h"
#include "core/Address/VLAddressOrSearch.h"
#include "core/Address/VLAutoCompleteTextField.h"
#include "core/Address/VLPageSearchTarget.h"
#include "core/Address/VLSearchEngineSettingView.h"
#include "core/Address/VLSearchTextField.h"
#include "core/Address/VLSearchTextFieldBottomView.h"
#include "core/Address/VLTopStrip.h"
#include "core/Address/VLUrlAddressTextFieldView.h"
#include "core/Core/VLGestureView.h"
#include "core/Core/VLViewControllerFactory.h"
#include "core/Core/VLViewControllerNavigator.h"
#include "core/Core/VLWebError.h"
#include "core/Download/VLDownloadManager.h"
#include "core/History/VLOpeningTabs.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/UIUEStatistics/UIUEStatisticsUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLShownHost.h"
#include "core/Web/VLWebView.h"
#include "platform/VLAlertView.h"
#include "platform/VLApplicationEvents.h"
#include "platform/VLClassRegistry.h"
#include "platform/VLExternalApplication.h"
#include "platform/VLLocalization.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLStringFormat.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace {

const QString kCloudTabsUrl = QStringLiteral("vl://cloudtabs");
const QString kLocalHtmlUrl = QStringLiteral("http://localHtml");
const QString kHomeAtStartUrl = QStringLiteral("vl://home#0");

// Room the strip leaves free at the right of its holder.
constexpr int kTabBarFreeWidth = 166;

void recordUsage(const QStringList &levels, const QVariant &address = QVariant())
{
    QVariantList event;
    for (const QString &level : levels)
        event.append(level);
    event << address << -1 << false;
    UIUEStatisticsUtils::uiueStatisticsWith(event);
}

void recordGestureCommand(const QString &name)
{
    recordUsage({ QStringLiteral("ui"), QStringLiteral("gesture"), QStringLiteral("gesture"),
        QStringLiteral("gesture"), QStringLiteral("gesture"), name });
}

// Whether two addresses name the same page. The page keeps its address decoded for showing
// ("/a b/故事") while read mode and the engine hand on encoded ones ("/a%20b/%E6%95%85%E4%BA%8B").
bool isSameAddress(const QString &one, const QString &other)
{
    return one == other || QUrl(one).toString(QUrl::FullyEncoded) == QUrl(other).toString(QUrl::FullyEncoded);
}

// The page classes of the application, created by name from "ContentViewControllers".
void registerPageClasses()
{
    VLClassRegistry::registerClass<VLWebViewController>();
    VLClassRegistry::registerClass<QDMainViewController>();
    VLClassRegistry::registerClass<VLCloudTabsViewController>();
    VLClassRegistry::registerClass<VLCloudPromoteController>();
}

} // namespace

VLBrowserController::VLBrowserController(const QString &nibName, const QString &nibBundle)
    : KVSubviewController(nibName, nibBundle, nullptr, nullptr)
{
    m_tabSession = std::make_unique<VLTabSession>();
    m_selectedTab = new VLSelectedTabRelay(this);
    m_sidePanel = std::make_unique<VLSidePanel>(this);
    registerPageClasses();
    VLViewControllerFactory::sharedInstance()->setViewController(this);
    m_enableVLGesture = true;
    m_openLinkInNew = false;
    m_traceLess = false;
}

VLBrowserController::~VLBrowserController()
{
    VLPreferences::sharedInstance()->removePreferenceObserver(this);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    if (m_tabBar)
        m_tabBar->setDelegate(nullptr);
    if (m_chrome)
        m_chrome->setDelegate(nullptr);
    m_tabSession->clear();
    if (VLViewControllerFactory::sharedInstance()->viewController() == this)
        VLViewControllerFactory::sharedInstance()->setViewController(nullptr);
}

// ---------------------------------------------------------------------------------------------
// View set-up

void VLBrowserController::loadView()
{
    auto *mainView = new QWidget;
    mainView->setObjectName(QStringLiteral("VLBrowserView"));
    auto *layout = new QVBoxLayout(mainView);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *chrome = new VLBrowserChrome(this, this, m_selectedTab, mainView);
    chrome->setInterfaceOrientation(interfaceOrientation());
    connect(this, &KVSubviewController::interfaceOrientationChanged, chrome,
        &VLBrowserChrome::setInterfaceOrientation);
    chrome->tabBarView()->installEventFilter(this);
    layout->addWidget(chrome->tabBarView());
    chrome->navBarView()->installEventFilter(this);
    layout->addWidget(chrome->navBarView());
    m_chrome = chrome;
    m_addressTextField = chrome->addressTextField();

    auto *content = new VLGestureView(mainView);
    content->setObjectName(QStringLiteral("contentContainer"));
    content->installEventFilter(this);
    layout->addWidget(content, 1);

    m_mainView = mainView;
    // The first tabs open before the view is in its window: the window takes the title as it shows.
    mainView->installEventFilter(this);
    m_contentContainer = content;
    QHBoxLayout *bar = chrome->navigationBarLayout();
    setUpNavigationBarFields(bar);
    setUpAvatarButton(bar);
    setUpAddToButton();

    connect(m_addressTextField, &QLineEdit::returnPressed, this,
        [this] { textFieldShouldReturn(m_addressTextField); });

    setView(wrapInRootView(mainView));
}

void VLBrowserController::viewDidLoad()
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, QStringLiteral("vl:update_open_tab"),
        [this](const VLNotification &) { updateOpeningTabsInfo(); });
    m_shouldAutorotate = true;
    VLPreferences::sharedInstance()->addPreferencesObserver(this);
    loadSettings();
    registerNotificationObservers();
    // Mouse gestures start switched off at every launch; the settings store tells this observer.
    VLPreferences::sharedInstance()->setPreferenceForKey(false, VLPrefKeyEnableVLGesture);

    m_tabBar = new VLTabBar(QRect(), m_chrome->tabBarView());
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setDelegate(this);
    layoutTabBar();
    m_tabBar->show();

    createShortcuts();

    m_currentTagItem = 0;
    m_removeCount = 0;
    openLastOpeningTabsOrHomePage();
    setUpOuterView();
}

void VLBrowserController::registerNotificationObservers()
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(
        this, QStringLiteral("vlcmd:tab_next"), [this](const VLNotification &) { activizeTab(true); });
    center.addObserver(
        this, QStringLiteral("vlcmd:tab_prev"), [this](const VLNotification &) { activizeTab(false); });
    center.addObserver(
        this, QStringLiteral("vlcmd:tab_new"), [this](const VLNotification &) { createNewTab(); });
    center.addObserver(this, QStringLiteral("vlcmd:tab_colseselected"),
        [this](const VLNotification &) { closeSelectedTab(); });
    center.addObserver(
        this, QStringLiteral("vlcmd:tab_undocolse"), [this](const VLNotification &) { undoCloseTab(); });
    // A download the disk has no room for says so along the top of the window, with the folder.
    center.addObserver(this, VLDownloadDiskFullNotification, [](const VLNotification &notification) {
        VLCustomStatusBarManager::sharedInstance()->showMessage(
            notification.userInfo.value(QStringLiteral("reason")).toString());
    });
    center.addObserver(
        this, VLApplicationDidBecomeActiveNotification, [this](const VLNotification &) { becomeActive(); });
    center.addObserver(
        this, VLApplicationWillResignActiveNotification, [this](const VLNotification &) { resignActive(); });
    registerVersionObservers();
}

// Keyboard stand-ins for the bar and gesture commands of a tablet.
void VLBrowserController::createShortcuts()
{
    auto add = [this](const QList<QKeySequence> &keys, auto action) {
        for (const QKeySequence &key : keys) {
            auto *shortcut = new QShortcut(key, m_mainView);
            shortcut->setContext(Qt::WindowShortcut);
            connect(shortcut, &QShortcut::activated, this, action);
        }
    };
    add({ QKeySequence(Qt::CTRL | Qt::Key_L), QKeySequence(Qt::ALT | Qt::Key_D), QKeySequence(Qt::Key_F6) },
        [this] {
            m_addressTextField->setFocus(Qt::ShortcutFocusReason);
            m_addressTextField->selectAll();
        });
    add({ QKeySequence(Qt::CTRL | Qt::Key_T) }, [this] {
        notifyToAddNewTabItemIntoTabBar(m_tabBar);
        // A new tab is for typing an address.
        m_addressTextField->setFocus(Qt::ShortcutFocusReason);
    });
    add({ QKeySequence(Qt::ALT | Qt::Key_Home) }, [this] { m_chrome->homeButton()->click(); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_F) }, [this] { showFindInPage(); });
    add({ QKeySequence(Qt::Key_F3) }, [this] { stepFindInPage(true); });
    add({ QKeySequence(Qt::SHIFT | Qt::Key_F3) }, [this] { stepFindInPage(false); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_D) }, [this] {
        showAddToMenu();
        if (VLLeftTopMenuController *panel = addToMenu())
            panel->addFavorites();
    });
    add({ QKeySequence(Qt::CTRL | Qt::Key_H) }, [this] {
        showRightBar(VLSidePanel::Screen::Favourites);
        if (auto *stack = qobject_cast<VLNavigationController *>(m_sidePanel->rightController())) {
            auto *panel = qobject_cast<VL4BookMarkViewController *>(stack->topViewController());
            if (panel && panel->svsSegControl())
                panel->svsSegControl()->setCurrentIndex(1);
        }
    });
    add({ QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::CTRL | Qt::Key_F4) },
        [this] { removeTabAtIndex(indexOfSelectedTab()); });
    add({ QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T) }, [this] { undoCloseTab(); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_J) }, [this] { showRightBar(VLSidePanel::Screen::Files); });
    // Alt+Left and Alt+Right only: on most desktops they are the platform's back and forward keys
    // too, and a key with two shortcuts is ambiguous and fires neither. The buttons' state can lag
    // behind a page's own history, so it is brought up to date before the click.
    add({ QKeySequence(Qt::ALT | Qt::Key_Left) }, [this] {
        updateBackForwardButtons();
        m_chrome->backButton()->click();
    });
    add({ QKeySequence(Qt::ALT | Qt::Key_Right) }, [this] {
        updateBackForwardButtons();
        m_chrome->forwardButton()->click();
    });
    add({ QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_R) }, [this] { reload(); });
    add({ QKeySequence(Qt::Key_Escape) }, [this] { escapePressed(); });
    add({ QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageDown) },
        [this] { activizeTab(true); });
    add({ QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_PageUp) },
        [this] { activizeTab(false); });
}

bool VLBrowserController::eventFilter(QObject *watched, QEvent *event)
{
    if (m_chrome && watched == m_chrome->tabBarView() && event->type() == QEvent::Resize)
        layoutTabBar();
    // Shown, too: a bar not on screen yet has no width to share between the fields.
    if (m_chrome && watched == m_chrome->navBarView()
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        layoutNavigationBarWithOrientation(interfaceOrientation() ? interfaceOrientation() : 3);
    if (watched == m_mainView && event->type() == QEvent::Show && m_selectedController)
        updateWindowTitle(m_selectedController->title());
    // The shown page fills the page area.
    if (watched == m_contentContainer && event->type() == QEvent::Resize && m_selectedController
        && m_selectedController->isViewLoaded())
        m_selectedController->view()->setGeometry(m_contentContainer->rect());
    return KVSubviewController::eventFilter(watched, event);
}

// The strip sits 5 to the left of its holder and leaves 166 free at the right.
void VLBrowserController::layoutTabBar()
{
    if (!m_tabBar || !m_chrome)
        return;
    const QRect holder = m_chrome->tabBarView()->rect();
    m_tabBar->setGeometry(
        holder.x() - 5, holder.y(), qMax(0, holder.width() - kTabBarFreeWidth), holder.height());
}

// ---------------------------------------------------------------------------------------------
// Loading

void VLBrowserController::smartLoadInNewTabSetSelected(const QString &text, bool newTab, bool selected)
{
    const VLAddressOrSearch::Decision decision = VLAddressOrSearch::classify(text, AppUtils::documentPath());
    switch (decision.kind) {
    case VLAddressOrSearch::Kind::Nothing:
        return;
    case VLAddressOrSearch::Kind::LocalFile:
        loadHtmlNewTabSetSelected(decision.target, true, true);
        return;
    case VLAddressOrSearch::Kind::OtherApplication:
        VLExternalApplication::openURL(
            QUrl(decision.target, QUrl::StrictMode), VLAddressOrSearch::otherApplicationSchemes());
        return;
    case VLAddressOrSearch::Kind::Search:
        // Words are searched in a new tab after the selected one, whatever was asked.
        loadUrlAtIndexNewTabSetSelected(
            urlStringWithSearchKeyWord(decision.target), indexOfSelectedTab() + 1, true, selected);
        return;
    case VLAddressOrSearch::Kind::Address:
        break;
    }
    const int index = newTab ? (m_tabBar ? m_tabBar->tabsCount() : 0) : indexOfSelectedTab();
    // An address given at the start may have been loading since before the window was built.
    const VLWebView::PreloadedPageClaim preloaded(VLWebViewController::urlOfAddress(decision.target));
    loadUrlAtIndexNewTabSetSelected(decision.target, index, newTab, selected);
}

void VLBrowserController::loadUrlOrSearchKeywordInNewTabSetSelected(const QString &text, bool selected)
{
    qDebug().noquote() << "load url" << text;
    smartLoadInNewTabSetSelected(text, true, selected);
}

void VLBrowserController::loadUrlOrSearchKeywordInSelectedTab(const QString &text)
{
    smartLoadInNewTabSetSelected(text, false, true);
}

void VLBrowserController::loadUrlOrSearchKeywordInTabAtIndex(const QString &text, int index)
{
    const VLAddressOrSearch::Decision decision = VLAddressOrSearch::classify(text, AppUtils::documentPath());
    switch (decision.kind) {
    case VLAddressOrSearch::Kind::Address:
        loadUrlAtIndexNewTabSetSelected(decision.target, index, false, false);
        return;
    case VLAddressOrSearch::Kind::Search:
        loadUrlAtIndexNewTabSetSelected(urlStringWithSearchKeyWord(decision.target), index, false, false);
        return;
    case VLAddressOrSearch::Kind::Nothing:
    case VLAddressOrSearch::Kind::LocalFile:
    case VLAddressOrSearch::Kind::OtherApplication:
        smartLoadInNewTabSetSelected(text, false, true);
        return;
    }
}

QString VLBrowserController::urlStringWithSearchKeyWord(const QString &keyWord)
{
    const QStringList pieces = m_preferredSearchUrl.split(QLatin1Char('/'));
    recordUsage({ QStringLiteral("ue"), QStringLiteral("default"), QStringLiteral("nav"),
                    QStringLiteral("search"), QStringLiteral("search"), QStringLiteral("sort") },
        pieces.size() > 2 ? QVariant(pieces.at(2)) : QVariant());
    return VLAddressOrSearch::searchAddress(m_preferredSearchUrl, keyWord);
}

void VLBrowserController::loadUrlAtIndexNewTabSetSelected(
    const QString &url, int index, bool newTab, bool selected)
{
    if (url.isNull() || url.contains(AppUtils::documentPath())) {
        loadHtmlNewTabSetSelected(url, true, true);
        return;
    }
    VLViewControllerFactory *factory = VLViewControllerFactory::sharedInstance();
    // Without a tab at the index there is nothing to load into: the address gets a tab of its own.
    VLViewControllerNavigator *navigator = nullptr;
    if (!newTab) {
        navigator = m_tabSession->navigatorAt(index);
        if (!navigator) {
            newTab = true;
            index = m_tabSession->count();
        }
    }
    VLViewControllerPtr controller;
    if (navigator) {
        for (const VLViewControllerPtr &candidate : navigator->controllersEnumerator()) {
            if (candidate.get() == navigator->currentController()
                && factory->controllerCanLoadUrl(candidate.get(), url)) {
                controller = candidate;
                break;
            }
        }
    }
    if (!controller)
        controller = factory->controllerWithUrl(url);
    if (!controller) {
        showInvalidUrlAlert(url);
        return;
    }
    const bool cloudTabs = isCloudTabUrl(url);
    if (cloudTabs)
        controller->setTitle(VLLocalizedString(QStringLiteral("cloud_tab_title")));
    if (m_addressTextField)
        m_addressTextField->setLeftButtonEnable(!cloudTabs);

    if (newTab) {
        m_removeCount = 0;
        VLViewControllerNavigator *added = insertTab(controller, index, selected);
        m_tabSession->publishNewTab(added);
    } else if (controller.get() != navigator->currentController()) {
        navigator->addController(controller);
        if (selected)
            setTabSelectedAtIndex(index);
        else if (index != indexOfSelectedTab())
            layOutPageBehind(controller);
        m_tabSession->publishTabChange(navigator);
    }
    controller->setDelegate(this);
    controller->loadRequest(url);
    // A new tab is kept from now on, whether its page ever finishes (the home page has no load).
    if (newTab)
        updateOpeningTabsInfo();
}

void VLBrowserController::loadHtmlNewTabSetSelected(const QString &path, bool /*newTab*/, bool selected)
{
    if (path.isNull())
        return;
    QString filePath = path;
    if (filePath.startsWith(QStringLiteral("file://")))
        filePath.remove(QStringLiteral("file://"));
    if (!QFileInfo::exists(filePath)) {
        showAlert(QString(), VLStringWithFormat(QStringLiteral("%@\nNot Exist!"), { filePath }));
        return;
    }
    const int index = indexOfSelectedTab() + 1;
    VLViewControllerPtr controller
        = VLViewControllerFactory::sharedInstance()->controllerWithUrl(kLocalHtmlUrl);
    m_removeCount = 0;
    if (!controller) {
        showInvalidUrlAlert(filePath);
        return;
    }
    insertTab(controller, index, selected);
    controller->setDelegate(this);
    controller->loadRequest(QString::fromLatin1(QUrl::toPercentEncoding(filePath, "/")));
}

VLViewControllerNavigator *VLBrowserController::insertTab(
    const VLViewControllerPtr &controller, int index, bool selected)
{
    index = qBound(0, index, m_tabSession->count());
    VLViewControllerNavigator *added = m_tabSession->insert(controller, index);
    auto *item = new VLTabBarItem;
    added->setTabBarItem(item);
    item->setContent(added);
    item->setRemoveable(true);
    if (m_tabBar)
        m_tabBar->addTabItemAtIndexSetSelected(item, index, selected);
    // A tab opened behind the selected one lays its page out at the size it will be shown at
    // (before the page area has a size, at a new window's). A view never shown keeps a new
    // widget's size, 100 by 30, and the engine lays the page out at that, hidden, and keeps it so
    // until the tab is shown: a long text in a column a few words wide, tens of thousands of lines
    // that took a renderer seconds and tens of megabytes. Only the size a hidden view has before
    // its page loads reaches the engine, so it is set here.
    if (!selected)
        layOutPageBehind(controller);
    return added;
}

void VLBrowserController::layOutPageBehind(const VLViewControllerPtr &controller)
{
    QWidget *page = controller->view();
    if (m_contentContainer && m_contentContainer->isVisible())
        page->setGeometry(m_contentContainer->rect());
    if (QLayout *layout = page->layout())
        layout->activate();
}

// ---------------------------------------------------------------------------------------------
// Back and forward

bool VLBrowserController::canGoBack() const
{
    VLViewControllerNavigator *navigator = currentControllerNavigator();
    return (m_selectedController && m_selectedController->canGoBack())
        || (navigator && navigator->canGoBack());
}

bool VLBrowserController::canGoForward() const
{
    VLViewControllerNavigator *navigator = currentControllerNavigator();
    return (m_selectedController && m_selectedController->canGoForward())
        || (navigator && navigator->canGoForward());
}

void VLBrowserController::goBack()
{
    if (m_selectedController && m_selectedController->canGoBack()) {
        m_selectedController->goBack();
        return;
    }
    VLViewControllerNavigator *navigator = currentControllerNavigator();
    if (!navigator || !navigator->canGoBack())
        return;
    navigator->goBack();
    m_tabSession->publishTabChange(navigator);
    bringControllerToFront(navigator->currentController());
    updateOpeningTabsInfo();
}

void VLBrowserController::goForward()
{
    if (m_selectedController && m_selectedController->canGoForward()) {
        m_selectedController->goForward();
        return;
    }
    VLViewControllerNavigator *navigator = currentControllerNavigator();
    if (!navigator || !navigator->canGoForward())
        return;
    navigator->goForward();
    m_tabSession->publishTabChange(navigator);
    bringControllerToFront(navigator->currentController());
    updateOpeningTabsInfo();
}

void VLBrowserController::reload()
{
    // As the reload button would: not while it is disabled.
    if (!m_selectedController || !m_chrome || m_chrome->loadingStateButtonStyle() == 1)
        return;
    m_selectedTab->setLoading(true);
    m_selectedController->reload();
}

void VLBrowserController::stopLoading()
{
    if (!m_selectedController)
        return;
    m_selectedTab->setLoading(false);
    m_selectedController->stopLoading();
    if (VLViewControllerNavigator *navigator = m_selectedController->navigator()) {
        if (auto *item = qobject_cast<VLTabBarItem *>(navigator->tabBarItem()))
            item->stopWaitingView();
    }
}

// ---------------------------------------------------------------------------------------------
// Tabs

void VLBrowserController::bringControllerToFront(VLViewController *controller)
{
    if (!controller || controller == m_selectedController)
        return;
    QPointer<VLViewController> previous = m_selectedController;
    // The find row and bar belong to the page they were opened on.
    if (previous && m_findRow && (m_findRow->isVisible() || m_findRow->bottomView()))
        closeFindInPage(false);
    // So do the lists opened over it.
    if (m_searchTextField)
        m_searchTextField->engineChooser()->dismissChooser();
    if (previous)
        previous->viewWillDisappear(true);
    QWidget *page = controller->view();
    if (m_contentContainer)
        page->setGeometry(m_contentContainer->rect());
    controller->viewWillAppear(true);
    if (controller->interfaceOrientation() != interfaceOrientation()) {
        const int own = controller->interfaceOrientation();
        controller->willAnimateRotationToInterfaceOrientationDuration(interfaceOrientation(), 0);
        controller->didRotateFromInterfaceOrientation(own);
    }
    if (m_contentContainer)
        m_contentContainer->setContentView(page);
    m_selectedController = controller;
    controller->viewDidAppear(true);
    if (previous)
        previous->viewDidDisappear(true);

    if (m_tabBar && m_tabBar->selectedItem())
        m_tabBar->selectedItem()->setTitle(controller->title());
    updateWindowTitle(controller->title());
    if (m_addressTextField) {
        m_addressTextField->setText(VLShownHost::addressText(controller->url()));
        m_addressTextField->updateProgress(controller->loadingProgress());
        m_addressTextField->setLeftButtonEnable(!isCloudTabUrl(controller->url()));
    }
    m_selectedTab->setTab(controller);
}

int VLBrowserController::indexOfSelectedTab() const
{
    if (!m_tabBar || !m_tabBar->selectedItem())
        return -1;
    return m_tabBar->indexOfItem(m_tabBar->selectedItem());
}

void VLBrowserController::setTabSelectedAtIndex(int index)
{
    if (!m_tabBar)
        return;
    if (VLTabBarItem *item = m_tabBar->itemAtIndex(index))
        m_tabBar->setSelectedItem(item);
}

VLViewControllerNavigator *VLBrowserController::currentControllerNavigator() const
{
    if (!m_tabBar || !m_tabBar->selectedItem())
        return nullptr;
    return controllerNavigatorWithItem(m_tabBar->selectedItem());
}

VLViewControllerNavigator *VLBrowserController::controllerNavigatorWithItem(VLTabBarItem *item) const
{
    return item ? qobject_cast<VLViewControllerNavigator *>(item->content()) : nullptr;
}

VLViewControllerNavigator *VLBrowserController::viewControllerNavigatorWithCurrentController(
    VLViewController *controller) const
{
    return controller ? controller->navigator() : nullptr;
}

void VLBrowserController::tabbarDidSelectItem(VLTabBar *tabbar, VLTabBarItem *item)
{
    didTapInBackgroundView();
    VLViewControllerNavigator *navigator = controllerNavigatorWithItem(item);
    VLViewController *controller = navigator ? navigator->currentController() : nullptr;
    if (!controller)
        return;
    item->setRemoveable(
        !(tabbar->tabsCount() == 1 && navigator->count() == 1 && isHomePage(controller->url())));
    const bool another = controller != m_selectedController;
    bringControllerToFront(controller);
    controllerDidUpdateUrl(controller, controller->url());
    updateWindowTitle(controller->title());
    if (m_addressTextField) {
        m_addressTextField->updateProgress(controller->loadingProgress());
        m_addressTextField->setReadModeBtnHidden(!selectedPageSupportsReadMode());
    }
    updateBackForwardButtons();
    // The next start selects this tab again, however this one ends.
    if (another)
        updateOpeningTabsInfo();
}

void VLBrowserController::removeTabAtIndex(int index)
{
    if (m_tabBar)
        removeTabWithItem(m_tabBar->itemAtIndex(index));
}

void VLBrowserController::removeTabWithItem(VLTabBarItem *item)
{
    if (!item || !m_tabBar || !item->removeable())
        return;
    item->stopWaitingView();
    if (m_tabBar->tabsCount() >= 2) {
        m_tabBar->removeTabItem(item);
        return;
    }
    if (VLViewControllerNavigator *navigator = controllerNavigatorWithItem(item))
        pushTabToUndoList(navigator);
    emptyFirstTabToHomePage();
}

void VLBrowserController::emptyFirstTabToHomePage()
{
    loadUrlAtIndexNewTabSetSelected(VLPreferredHomePage, 0, false, true);
    VLViewControllerNavigator *navigator = m_tabSession->navigatorAt(0);
    if (!navigator)
        return;
    navigator->removeBackForwardList();
    if (auto *item = qobject_cast<VLTabBarItem *>(navigator->tabBarItem()))
        item->setRemoveable(false);
    m_selectedTab->setBackForward(false, false);
    updateOpeningTabsInfo();
}

void VLBrowserController::tabbarNotifyToRemoveTabItem(VLTabBar * /*tabbar*/, VLTabBarItem *item)
{
    didTapInBackgroundView();
    removeTabWithItem(item);
}

void VLBrowserController::tabbarDidRemoveTabItem(VLTabBar *tabbar, VLTabBarItem *item)
{
    VLViewControllerNavigator *navigator = controllerNavigatorWithItem(item);
    if (navigator) {
        pushTabToUndoList(navigator);
        if (VLViewController *controller = navigator->currentController())
            controller->loadBlankWebView();
        takeNavigator(navigator);
    }
    updateOpeningTabsInfo();
    if (tabbar->tabsCount() == 1 && !m_tabSession->isEmpty()) {
        VLViewControllerNavigator *remaining = m_tabSession->navigatorAt(0);
        if (remaining->count() == 1 && remaining->currentController()
            && isHomePage(remaining->currentController()->url())) {
            if (auto *last = qobject_cast<VLTabBarItem *>(remaining->tabBarItem()))
                last->setRemoveable(false);
        }
    }
    ++m_removeCount;
    if (m_removeCount == 3 && m_mainView) {
        QWidget *tip = VLTipViewManager::sharedInstance()
                           ->createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
                               VLLocalizedString(QStringLiteral("helpmsg_tip_longpress_close_tags")),
                               QPoint(150, 20), m_mainView);
        if (tip)
            m_removeCount = 0;
    }
}

void VLBrowserController::takeNavigator(VLViewControllerNavigator *navigator)
{
    if (m_tabSession->indexOf(navigator) < 0)
        return;
    if (m_selectedController && m_selectedController->navigator() == navigator) {
        m_selectedController = nullptr;
        m_selectedTab->setTab(nullptr);
    }
    m_tabSession->publishTabClosed(navigator);
    m_tabSession->remove(navigator);
}

void VLBrowserController::closeAllTabs()
{
    if (!m_tabBar || m_tabSession->isEmpty())
        return;
    m_removeCount = 10;
    VLViewControllerNavigator *first = m_tabSession->navigatorAt(0);
    pushTabToUndoList(first);
    m_tabBar->removeTabsExceptItemAtIndex(0);
    if (auto *item = qobject_cast<VLTabBarItem *>(first->tabBarItem()))
        item->stopWaitingView();
    emptyFirstTabToHomePage();
    m_currentTagItem = 0;
}

void VLBrowserController::closeOtherTabs()
{
    if (!m_tabBar)
        return;
    m_removeCount = 10;
    m_tabBar->removeTabsExceptItemAtIndex(indexOfSelectedTab());
    if (m_tabSession->count() == 1) {
        VLViewControllerNavigator *remaining = m_tabSession->navigatorAt(0);
        if (remaining->count() == 1 && remaining->currentController()
            && isHomePage(remaining->currentController()->url())) {
            if (auto *item = qobject_cast<VLTabBarItem *>(remaining->tabBarItem()))
                item->setRemoveable(false);
        }
    }
    m_currentTagItem = 0;
}

void VLBrowserController::removeTabsExceptItemAtIndex(int index)
{
    if (m_tabBar)
        m_tabBar->removeTabsExceptItemAtIndex(index);
}

void VLBrowserController::pushUrlToUndoList(const QString &url)
{
    if (m_tabSession->pushClosedTab(url))
        updateUndoButton();
}

void VLBrowserController::pushTabToUndoList(VLViewControllerNavigator *navigator)
{
    VLViewController *controller = navigator ? navigator->currentController() : nullptr;
    if (!controller)
        return;
    auto *web = qobject_cast<VLWebViewController *>(controller);
    QStringList earlier;
    for (quint32 i = 0; i < navigator->currentIndex(); ++i) {
        if (VLViewController *before = navigator->controllerAtIndex(i))
            earlier.append(before->url());
    }
    if (m_tabSession->pushClosedTab(controller->url(), web ? web->saveHistory() : QByteArray(), earlier,
            m_tabSession->indexOf(navigator)))
        updateUndoButton();
}

void VLBrowserController::undoCloseTab()
{
    recordGestureCommand(QStringLiteral("undoCloseTab"));
    if (m_tabSession->hasClosedTabs()) {
        const VLTabSession::ClosedTab tab = m_tabSession->takeLastClosedTab();
        const int tabs = m_tabSession->count();
        // Back where it stood in the strip (the end when that is gone); the pages the tab showed
        // before come back first, so that Back reaches them again.
        const int at = tab.index >= 0 ? qMin(tab.index, tabs) : tabs;
        loadUrlAtIndexNewTabSetSelected(
            tab.earlier.isEmpty() ? tab.url : tab.earlier.first(), at, true, true);
        if (!tab.earlier.isEmpty()) {
            for (const QString &url : tab.earlier.mid(1) + QStringList { tab.url })
                loadUrlOrSearchKeywordInSelectedTab(url);
        }
        // The page comes back with its back and forward list as the tab had it.
        auto *web = qobject_cast<VLWebViewController *>(m_selectedController.data());
        if (web && !tab.pageHistory.isEmpty() && m_tabSession->count() == tabs + 1)
            web->restoreHistory(tab.pageHistory);
    }
    updateUndoButton();
}

void VLBrowserController::updateUndoButton()
{
    if (m_chrome)
        m_chrome->setCanUndoCloseTab(m_tabSession->hasClosedTabs());
}

void VLBrowserController::activizeTab(bool next)
{
    recordGestureCommand(QStringLiteral("activizeTab"));
    if (!m_tabBar)
        return;
    const int index = indexOfSelectedTab();
    if (next && index + 1 < m_tabBar->tabsCount())
        setTabSelectedAtIndex(index + 1);
    else if (!next && index > 0)
        setTabSelectedAtIndex(index - 1);
}

void VLBrowserController::createNewTab()
{
    loadUrlAtIndexNewTabSetSelected(VLPreferredHomePage, m_tabBar ? m_tabBar->tabsCount() : 0, true, true);
    recordGestureCommand(QStringLiteral("createNewTab"));
}

void VLBrowserController::closeSelectedTab()
{
    recordGestureCommand(QStringLiteral("closeSelectedTab"));
    removeTabAtIndex(indexOfSelectedTab());
}

void VLBrowserController::closeTabOfController(QObject *controller)
{
    const QList<VLViewControllerNavigator *> navigators = controllerNavigators();
    if (navigators.size() < 2)
        return;
    for (int i = 0; i < navigators.size(); ++i) {
        if (navigators.at(i)->currentController() == controller) {
            removeTabAtIndex(i);
            return;
        }
    }
}

void VLBrowserController::notifyToAddNewTabItemIntoTabBar(VLTabBar * /*tabbar*/)
{
    didTapInBackgroundView();
    loadUrlAtIndexNewTabSetSelected(VLPreferredHomePage, indexOfSelectedTab() + 1, true, true);
    m_removeCount = 0;
    qDebug() << "tab add";
}

void VLBrowserController::tabbarShowContextMenuForItem(VLTabBar *tabbar, VLTabBarItem *item)
{
    // The menu is about the tab pressed: a tab in the background comes to the front first, so that
    // "close other tabs" keeps the one the person sees.
    if (!item || tabbar->indexOfItem(item) < 0)
        return;
    if (item != tabbar->selectedItem())
        tabbar->setSelectedItem(item);
    m_currentLongPresedTagItem = tabbar->indexOfItem(item);
    showContextMenuAboutTag();
}

void VLBrowserController::showContextMenuAboutTag()
{
    VLTabBarItem *item = m_tabBar ? m_tabBar->itemAtIndex(m_currentLongPresedTagItem) : nullptr;
    if (!item || !m_mainView)
        return;
    QPoint centre;
    QWidget *tab = item->view();
    if (tab && tab->parentWidget())
        centre = tab->parentWidget()->mapTo(m_mainView, tab->geometry().center());
    if (m_contextMenu)
        m_contextMenu->deleteLater();
    m_contextMenu = new VLContextMenu(QString(),
        { VLMenuItem::itemWithTitleTargetAction(VLLocalizedString(QStringLiteral("ctm_close_other_tags")),
              this, [this](VLMenuItem *) { closeOtherTabs(); }),
            VLMenuItem::itemWithTitleTargetAction(VLLocalizedString(QStringLiteral("ctm_close_all_tags")),
                this, [this](VLMenuItem *) { closeAllTabs(); }) });
    m_contextMenu->setParent(this);
    m_contextMenu->setDelegate(this);
    m_contextMenu->showAtPointInViewAnimated(centre, m_mainView, true);
}

void VLBrowserController::contextMenuDidDismiss(VLContextMenu *menu)
{
    // Called from inside the menu: it goes once that call is over.
    if (menu && menu == m_contextMenu) {
        m_contextMenu = nullptr;
        menu->deleteLater();
    }
}

// ---------------------------------------------------------------------------------------------
// Page events

bool VLBrowserController::isSelected(VLViewController *controller) const
{
    return controller && controller == m_selectedController;
}

bool VLBrowserController::controllerShouldOverrideUrlLoading(
    VLViewController * /*controller*/, const QString &)
{
    return true;
}

void VLBrowserController::controllerDidUpdateTitle(VLViewController *controller, const QString &title)
{
    VLViewControllerNavigator *navigator = controller ? controller->navigator() : nullptr;
    if (!navigator || navigator->currentController() != controller)
        return;
    if (auto *item = qobject_cast<VLTabBarItem *>(navigator->tabBarItem()))
        item->setTitle(title);
    if (isSelected(controller))
        updateWindowTitle(title);
}

void VLBrowserController::updateWindowTitle(const QString &pageTitle)
{
    QWidget *window = m_mainView ? m_mainView->window() : nullptr;
    if (!window)
        return;
    const QString name = QCoreApplication::applicationName();
    const QString page = pageTitle.simplified();
    window->setWindowTitle(page.isEmpty() ? name : page + QStringLiteral(" \u2014 ") + name);
}

void VLBrowserController::controllerDidUpdateUrl(VLViewController *controller, const QString &url)
{
    if (!isSelected(controller))
        return;
    updateBackForwardButtons();
    if (m_addressTextField)
        m_addressTextField->setAddressText(
            url.startsWith(QStringLiteral("vl://")) ? QString() : VLShownHost::addressText(url));
}

void VLBrowserController::controllerDidFailLoadWithError(
    VLViewController *controller, const VLWebError &error)
{
    // The page controller shows the failure in the page itself, with the address, the reason and
    // a retry: a box saying the same again would only have to be closed.
    Q_UNUSED(controller)
    Q_UNUSED(error)
}

void VLBrowserController::controllerDidUpdateLoadingProgress(VLViewController *controller, float progress)
{
    if (!isSelected(controller))
        return;
    if (m_addressTextField)
        m_addressTextField->updateProgress(progress);
    m_selectedTab->tabDidUpdateLoadingProgress(controller, progress);
}

void VLBrowserController::controllerDidStartLoad(VLViewController *controller)
{
    if (isSelected(controller))
        updateBackForwardButtons();
}

void VLBrowserController::controllerDidFinishLoad(VLViewController *controller)
{
    if (isSelected(controller))
        updateBackForwardButtons();
    if (!m_readPlaceAddress.isEmpty() && isSelected(controller)
        && isSameAddress(controller->url(), m_readPlaceAddress)) {
        if (auto *web = qobject_cast<VLWebViewController *>(controller); web && web->webView())
            web->webView()->runJavaScript(VLReadModeController::placeScript(m_readPlace));
        m_readPlaceAddress.clear();
    }
    updateOpeningTabsInfo();
    if (controller && !isHomePage(controller->url())) {
        if (auto *web = qobject_cast<VLWebViewController *>(controller))
            VLFeedBack::javaScriptForFeedBack(web->webView());
    }
}

void VLBrowserController::controllerStartOrStopWatingView(VLViewController *controller, bool start)
{
    VLViewControllerNavigator *navigator = controller ? controller->navigator() : nullptr;
    auto *item = navigator ? qobject_cast<VLTabBarItem *>(navigator->tabBarItem()) : nullptr;
    if (!item)
        return;
    if (start)
        item->startWaitingView();
    else
        item->stopWaitingView();
}

void VLBrowserController::controllerDidUpdateSupportReadmode(VLViewController *controller, bool support)
{
    if (isSelected(controller) && m_addressTextField)
        m_addressTextField->setReadModeBtnHidden(!support);
}

// ---------------------------------------------------------------------------------------------
// History and open tabs

void VLBrowserController::controllerUpdateVisitedHistory(VLViewController *controller)
{
    m_tabSession->recordVisit(controller);
}

void VLBrowserController::updateOpeningTabsInfo()
{
    // While the saved tabs open again, the file keeps them all.
    if (!m_tabBar || m_restoringTabs)
        return;
    // In the strip's order: the strip is what the user sees.
    QList<VLViewControllerNavigator *> inTabOrder;
    for (int i = 0; i < m_tabBar->tabsCount(); ++i)
        inTabOrder.append(controllerNavigatorWithItem(m_tabBar->itemAtIndex(i)));
    m_tabSession->saveOpenTabs(inTabOrder, m_selectedController);
}

void VLBrowserController::openLastOpeningTabsOrHomePage()
{
    m_restoringTabs = true;
    for (const VLOpeningTabs::Entry &entry : VLTabSession::tabsToRestore()) {
        const VLWebView::PreloadedPageClaim preloaded(VLWebViewController::urlOfAddress(entry.url));
        loadUrlAtIndexNewTabSetSelected(entry.url, m_tabSession->count(), true, entry.selected);
        if (!m_selectedController && !m_tabSession->isEmpty())
            setTabSelectedAtIndex(0);
    }
    m_restoringTabs = false;
    // A saved address that no page can show leaves no tab; the browser never stands without one.
    if (m_tabSession->isEmpty()) {
        const VLWebView::PreloadedPageClaim preloaded(VLWebViewController::urlOfAddress(VLPreferredHomePage));
        loadUrlAtIndexNewTabSetSelected(VLPreferredHomePage, 0, true, true);
    }
}

void VLBrowserController::preloadFirstPage(const QStringList &startAddresses)
{
    QString address;
    if (!startAddresses.isEmpty()) {
        // Read as the tab that opens it will read it; words to search for are not preloaded.
        const VLAddressOrSearch::Decision decision
            = VLAddressOrSearch::classify(startAddresses.last(), AppUtils::documentPath());
        if (decision.kind != VLAddressOrSearch::Kind::Address)
            return;
        address = decision.target;
    } else {
        // The tab shown first: the selected one of those restored, else the first (see above).
        const QList<VLOpeningTabs::Entry> entries = VLTabSession::tabsToRestore();
        address = entries.isEmpty() ? VLPreferredHomePage : entries.first().url;
        for (const VLOpeningTabs::Entry &entry : entries) {
            if (entry.selected)
                address = entry.url;
        }
    }
    // Only a page of the web shown in a web page's tab; the rest is quick to show anyway.
    if (address.isNull() || address.contains(AppUtils::documentPath()))
        return;
    registerPageClasses();
    const QString className = VLViewControllerFactory::sharedInstance()->controllerClassNameWithUrl(address);
    if (className.isEmpty() || !VLClassRegistry::isKindOf(className, &VLWebViewController::staticMetaObject))
        return;
    const QUrl url = VLWebViewController::urlOfAddress(address);
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        VLWebView::preloadPage(url);
}

// ---------------------------------------------------------------------------------------------
// Settings, events, fields

void VLBrowserController::loadSettings()
{
    VLPreferences *preferences = VLPreferences::sharedInstance();
    AppUtils::setScreenAlwaysLight(preferences->preferenceForkey(VLPrefKeyKeepScreenLit).toBool());
    m_enableVLGesture = preferences->preferenceForkey(VLPrefKeyEnableVLGesture).toBool();
    m_openLinkInNew = preferences->preferenceForkey(VLPrefKeyOpenLinkInNewTab).toBool();
    m_traceLess = preferences->preferenceForkey(VLPrefKeyTracelessBrowsing).toBool();
    m_preferredSearchUrl = preferences->preferredSearchEngine().value(QStringLiteral("searchUrl")).toString();
}

void VLBrowserController::preferencesValueDidChangeForKey(VLPreferences *preferences, const QString &key)
{
    AppUtils::setScreenAlwaysLight(preferences->preferenceForkey(VLPrefKeyKeepScreenLit).toBool());
    m_enableVLGesture = preferences->preferenceForkey(VLPrefKeyEnableVLGesture).toBool();
    m_openLinkInNew = preferences->preferenceForkey(VLPrefKeyOpenLinkInNewTab).toBool();
    m_traceLess = preferences->preferenceForkey(VLPrefKeyTracelessBrowsing).toBool();
    const QVariant autorotate = preferences->preferenceForkey(VLprefKeyShouldAutorotate);
    if (autorotate.isValid())
        m_shouldAutorotate = autorotate.toBool();
    followViewOrientation();
    if (key.isNull() || key == VLPrefKeySearchEngine)
        m_preferredSearchUrl
            = preferences->preferredSearchEngine().value(QStringLiteral("searchUrl")).toString();
}

bool VLBrowserController::handleEvent(const VLTouchEvent &event)
{
    if (m_selectedController && m_selectedController->needToShowGesture() && m_enableVLGesture
        && m_contentContainer)
        return m_contentContainer->handleEvent(event);
    return false;
}

void VLBrowserController::didReceiveMemoryWarning()
{
    KVSubviewController::didReceiveMemoryWarning();
    for (VLViewControllerNavigator *navigator : m_tabSession->navigators()) {
        for (const VLViewControllerPtr &controller : navigator->controllersEnumerator())
            controller->didReceiveMemoryWarning();
    }
}

bool VLBrowserController::textFieldShouldReturn(QLineEdit *field)
{
    if (!field)
        return false;
    field->clearFocus();
    const QString text = field->text();
    if (VLIsBlank(text))
        return false;
    if (field == m_addressTextField) {
        smartLoadInNewTabSetSelected(text, false, true);
    } else if (field == m_searchTextField) {
        // The words go to the search engine: the find row that followed them closes with its
        // highlights.
        closeFindInPage(false);
        loadUrlAtIndexNewTabSetSelected(
            urlStringWithSearchKeyWord(text.trimmed()), indexOfSelectedTab() + 1, true, true);
    }
    return true;
}

void VLBrowserController::didTapInBackgroundView()
{
    if (m_addressTextField)
        m_addressTextField->clearFocus();
    if (m_searchTextField)
        m_searchTextField->clearFocus();
    if (m_findRow)
        m_findRow->findField()->clearFocus();
}

// ---------------------------------------------------------------------------------------------
// Helpers

bool VLBrowserController::isHomePage(const QString &url)
{
    return url.startsWith(VLPreferredHomePage);
}

bool VLBrowserController::isCloudTabUrl(const QString &url)
{
    return url == kCloudTabsUrl;
}

VLBrowserChrome *VLBrowserController::chrome() const
{
    return m_chrome;
}

QSize VLBrowserController::contentSize() const
{
    return m_contentContainer ? m_contentContainer->size() : QSize();
}

void VLBrowserController::updateBackForwardButtons()
{
    m_selectedTab->setBackForward(canGoBack(), canGoForward());
}

void VLBrowserController::showAlert(const QString &title, const QString &message)
{
    auto *alert = new VLAlertView(m_mainView, title, message, VLLocalizedString(QStringLiteral("ok")));
    alert->show([](int) {});
}

void VLBrowserController::showInvalidUrlAlert(const QString &url)
{
    showAlert(QString(),
        VLStringWithFormat(VLLocalizedString(QStringLiteral("browser_alert_message_invalid_url")), { url }));
}

// ---- downloads ----

void VLBrowserController::createTopTipTimerViewWithDownload(const QString &text)
{
    if (m_mainView)
        VLTipViewManager::sharedInstance()->createTipTimerViewWithDownloadAtPointInView(
            text, QPoint(m_mainView->width() - 23, 35), m_mainView);
}

void VLBrowserController::showDownloadView()
{
    if (m_downloadNavigation || !m_mainView)
        return;
    auto *list = new VLDownloadViewController;
    // The bar buttons must be known before the stack shows the page.
    VLNavigationController::setRightBarWidget(list, list->barWidget());
    auto *navigation = new VLNavigationController(list);
    navigation->setObjectName(QStringLiteral("downloadNavigation"));
    list->setOpenInTab([this](const QString &path) { loadHtmlNewTabSetSelected(path, true, true); });
    QPointer<VLNavigationController> weak(navigation);
    list->setDismissHandler([weak] {
        if (weak) {
            weak->dismissFormSheet();
            weak->deleteLater();
        }
    });
    m_downloadNavigation = navigation;
    navigation->presentFormSheet(m_mainView->window());
}

void VLBrowserController::becomeActive()
{
    // A download continued without its page (after a restart) whose server asks for a sign-in.
    const QPointer<VLBrowserController> self(this);
    VLDownloadManager::sharedInstance()->setSignInHandler([self](quint32 taskId, const QUrl &url,
                                                              const QString &realm, int tries,
                                                              VLDownloadManager::SignInAnswer answer) {
        if (!self)
            return;
        const QString file
            = QFileInfo(VLDownloadManager::sharedInstance()->getDownldPathFromDownldID(taskId)).fileName();
        self->askForDownloadSignIn(url, realm, file, tries, std::move(answer));
    });
    VLDownloadManager::sharedInstance()->resumeAllDownloadingTask();
}

void VLBrowserController::askForDownloadSignIn(const QUrl &url, const QString &realm, const QString &file,
    int tries, std::function<void(const QString &user, const QString &password)> answer)
{
    const int port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    // What the person gave the page's sign-in for the same space, if they kept it; once: a kept
    // credential the server refused is not given again.
    if (tries == 0) {
        if (const auto kept = VLWebViewController::sessionCredential(url.host(), port, realm)) {
            answer(kept->first, kept->second);
            return;
        }
    }
    // The host, realm and name come from outside: the dialog shows them as text, and says what the
    // sign-in is for (the page that asked for the file is gone).
    auto *dialog = new VLAuthAlertView(VLLocalizedString("browser_ssl_auth_title"),
        VLStringWithFormat(
            VLLocalizedString("download_sign_in_ask"), { VLShownHost::hostOf(url), realm, file }),
        m_mainView->window());
    dialog->setObjectName(QStringLiteral("VLDownloadSignIn"));
    connect(dialog, &VLAuthAlertView::dismissedWithButtonIndex, dialog,
        [dialog, answer, url, port, realm](int index) {
            if (index != VLAuthAlertView::LoginButton)
                return; // the row says why it stopped
            const QString user = dialog->userNameField()->text();
            const QString password = dialog->passwordField()->text();
            if (dialog->credentialPersistence() == 2)
                VLWebViewController::keepSessionCredential(url.host(), port, realm, user, password);
            dialog->passwordField()->clear();
            answer(user, password);
        });
    dialog->show();
    // It takes the keyboard as a window manager would give it a new dialog; without one (a kiosk,
    // a bare X server) nobody does, and Escape or typing would go to the page below.
    dialog->activateWindow();
}

void VLBrowserController::resignActive()
{
    VLDownloadManager::sharedInstance()->cancelAllTask();
}

// ---------------------------------------------------------------------------------------------
// Navigation-bar fields

namespace {

// Widths of the search box and the extra width it takes while edited, by orientation; the
// address field takes the rest of the bar, so it gives up what the search box gains.
struct SearchBarGeometry {
    int width;
    int extra;
};

SearchBarGeometry searchBarGeometry(int orientation)
{
    switch (orientation) {
    case 1:
    case 2:
        return { 168, 132 };
    case 3:
    case 4:
        return { 184, 166 };
    default:
        return { 0, 0 };
    }
}

constexpr int kFieldGap = 14; // between the two fields
constexpr int kSearchBarAnimationMs = 400;
// In a narrow window the address field keeps at least this width, and the search box gives up
// what it cannot have, down to its own least width.
constexpr int kAddressMinimumWidth = 100;
constexpr int kSearchMinimumWidth = 100;

// The search box's width in the bar: the wanted width where the bar has room for it beside its
// other items, less where it has not, so that no item of the bar is pushed over another. A bar not
// laid out yet has no width to go by; it is fitted when it gets one.
// Not edited in a landscape bar, the box takes at most a third of the room of both fields: the
// address keeps the larger share in a narrow window, as in desktop browsers. (Upright, the
// tablet's widths stand.)
int fittedSearchWidth(const QWidget *bar, const QWidget *search, int wanted, bool shareWithAddress)
{
    if (!bar->isVisible() || !bar->layout())
        return wanted;
    const int others = bar->layout()->minimumSize().width() - search->minimumWidth();
    if (shareWithAddress)
        wanted = std::min(
            wanted, std::max(kSearchMinimumWidth, (bar->width() - others + kAddressMinimumWidth) / 3));
    return std::clamp(bar->width() - others, std::min(kSearchMinimumWidth, wanted), wanted);
}

} // namespace

void VLBrowserController::setUpNavigationBarFields(QHBoxLayout *bar)
{
    m_searchTextField = new VLSearchTextField(m_addressTextField->parentWidget());
    const int addressIndex = bar->indexOf(m_addressTextField);
    bar->insertSpacing(addressIndex + 1, kFieldGap - bar->spacing());
    bar->insertWidget(addressIndex + 2, m_searchTextField);
    // Tab goes along the bar as it is drawn: from the address field to the search box beside it.
    QWidget::setTabOrder(m_addressTextField, m_searchTextField);
    m_searchTextField->setMinimumHeight(m_addressTextField->sizeHint().height());
    m_addressTextField->setMinimumWidth(kAddressMinimumWidth);

    // The strips ride over the top of the page, where a tablet's keyboard row would be.
    VLUrlAddressTextFieldView *quickKeys = m_addressTextField->quickKeys();
    VLTopStrip::attach(quickKeys, m_contentContainer);
    quickKeys->hide();
    m_findRow = new VLSearchTextFieldView;
    VLTopStrip::attach(m_findRow, m_contentContainer);
    m_findRow->hide();
    m_findRow->setTextField(m_searchTextField);
    // The bar's views belong to the main view, which may outlive this controller.
    const QPointer<VLBrowserController> self(this);
    m_findRow->setTargetProvider([self] { return self ? self->pageSearchTarget() : nullptr; });
    m_findRow->setRowProvider(
        [self]() -> VLSearchTextFieldView * { return self ? self->m_findRow.data() : nullptr; });

    auto shouldReturn = [self](QLineEdit *field) { return self && self->textFieldShouldReturn(field); };
    m_addressTextField->setShouldReturnHandler(shouldReturn);
    m_searchTextField->setShouldReturnHandler(shouldReturn);
    m_addressTextField->setReadModeButtonDidClick([self] {
        if (self)
            self->readModeButtonDidClick();
    });
    connect(m_searchTextField, &QLineEdit::returnPressed, this,
        [this] { textFieldShouldReturn(m_searchTextField); });
    // Typing again after Escape put the quick keys away brings them back.
    connect(m_addressTextField, &QLineEdit::textEdited, this, [this] {
        if (m_quickKeysDismissed) {
            m_quickKeysDismissed = false;
            updateFieldStrips();
        }
    });
    // The find row under the search box finds what is typed there.
    connect(m_searchTextField, &QLineEdit::textEdited, this, [this](const QString &typed) {
        if (m_findRow && m_findRow->isVisible())
            m_findRow->followSearchBox(typed);
    });
    connect(qApp, &QApplication::focusChanged, this, &VLBrowserController::fieldFocusChanged);
    connect(this, &KVSubviewController::interfaceOrientationChanged, this, [this](int orientation) {
        const bool popoverVisible = m_searchTextField && m_searchTextField->isPopoverVisible();
        layoutNavigationBarWithOrientation(orientation);
        if (popoverVisible)
            VLNotificationCenter::defaultCenter().post(VLStartSearchNotificationDidChanged);
    });
    layoutNavigationBarWithOrientation(interfaceOrientation() ? interfaceOrientation() : 3);
}

void VLBrowserController::layoutNavigationBarWithOrientation(int orientation)
{
    const SearchBarGeometry geometry = searchBarGeometry(orientation);
    if (!m_searchTextField || geometry.width == 0)
        return;
    if (m_searchBarAnimation)
        m_searchBarAnimation->stop();
    m_searchFieldWidth = geometry.width;
    m_searchTextField->setFixedWidth(fittedSearchWidth(m_chrome->navBarView(), m_searchTextField,
        geometry.width + (m_searchBarWidened ? geometry.extra : 0),
        !m_searchBarWidened && (orientation == 3 || orientation == 4)));
}

void VLBrowserController::resizeSearchBar(bool widen)
{
    if (!m_searchTextField || widen == m_searchBarWidened)
        return;
    m_searchBarWidened = widen;
    const int orientation = interfaceOrientation() ? interfaceOrientation() : 3;
    const SearchBarGeometry geometry = searchBarGeometry(orientation);
    if (m_searchBarAnimation)
        m_searchBarAnimation->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kSearchBarAnimationMs);
    animation->setStartValue(m_searchTextField->width());
    animation->setEndValue(fittedSearchWidth(m_chrome->navBarView(), m_searchTextField,
        geometry.width + (widen ? geometry.extra : 0), !widen && (orientation == 3 || orientation == 4)));
    connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        if (m_searchTextField)
            m_searchTextField->setFixedWidth(value.toInt());
    });
    m_searchBarAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

bool VLBrowserController::textFieldShouldBeginEditing(QLineEdit *field)
{
    if (field == m_searchTextField) {
        resizeSearchBar(true);
        // A new find row for each edit of the search box on a web page, finding what the box
        // holds.
        if (m_findRow) {
            m_findRow->reset();
            if (isWebPageSelected() && !VLIsBlank(m_searchTextField->text()))
                m_findRow->followSearchBox(m_searchTextField->text());
        }
    }
    return true;
}

void VLBrowserController::textFieldDidEndEditing(QLineEdit *field)
{
    if (field == m_searchTextField)
        resizeSearchBar(false);
}

void VLBrowserController::fieldFocusChanged(QWidget *old, QWidget *now)
{
    if (now && now == m_addressTextField)
        m_quickKeysDismissed = false;
    if (now && now == m_searchTextField)
        textFieldShouldBeginEditing(m_searchTextField);
    else if (old && old == m_searchTextField)
        textFieldDidEndEditing(m_searchTextField);
    updateFieldStrips();
}

void VLBrowserController::updateFieldStrips()
{
    QWidget *focus = QApplication::focusWidget();
    if (m_addressTextField) {
        m_addressTextField->quickKeys()->setVisible(
            focus && focus == m_addressTextField && !m_quickKeysDismissed);
        m_addressTextField->quickKeys()->raise();
    }
    if (m_findRow) {
        const bool inRow = focus && m_findRow->isAncestorOf(focus);
        const bool shown = isWebPageSelected() && ((focus && focus == m_searchTextField) || inRow);
        // The row holds the keyboard of the field that has it while it shows.
        if (!shown && m_overlays)
            m_overlays->pop(m_findRow);
        m_findRow->setVisible(shown);
        m_findRow->raise();
        if (shown && m_overlays)
            m_overlays->push(m_findRow, VLOverlayStack::Shortcuts::None, focus);
    }
}

bool VLBrowserController::isWebPageSelected() const
{
    return m_selectedController && !m_selectedController->url().startsWith(QStringLiteral("vl://"))
        && qobject_cast<VLWebViewController *>(m_selectedController.data());
}

VLPageSearchTarget *VLBrowserController::pageSearchTarget()
{
    if (!m_pageSearch) {
        m_pageSearch = std::make_unique<VLBrowserPageSearch>(
            [this]() -> VLViewController * { return m_selectedController; },
            [this](const QString &counterText) { showFindCounter(counterText); });
    }
    return isWebPageSelected() ? m_pageSearch.get() : nullptr;
}

void VLBrowserController::showFindInPage()
{
    if (!m_findRow || !isWebPageSelected())
        return;
    m_findRow->setVisible(true);
    m_findRow->raise();
    if (m_overlays)
        m_overlays->push(m_findRow, VLOverlayStack::Shortcuts::None, m_findRow->findField());
    m_findRow->findField()->selectAll();
}

void VLBrowserController::focusSelectedPage()
{
    if (!m_selectedController || !m_selectedController->isViewLoaded())
        return;
    // Not a tab's focus reason: that would make a web page move its focus to its first or last
    // link, and scroll there.
    auto *web = qobject_cast<VLWebViewController *>(m_selectedController.data());
    QWidget *page = web && web->webView() ? web->webView() : m_selectedController->view();
    page->setFocus(Qt::OtherFocusReason);
}

bool VLBrowserController::closeFindInPage(bool focusPage)
{
    if (!m_findRow)
        return false;
    VLSearchTextFieldBottomView *bar = m_findRow->bottomView();
    const bool barShown = bar && bar->isVisible();
    const bool rowShown = m_findRow->isVisible();
    if (!barShown && !rowShown)
        return false;
    // The keyboard leaves the row (or the search box) before the row goes: for the page where it
    // stands, or for whatever takes it next.
    QWidget *focus = QApplication::focusWidget();
    if (!focusPage && focus && (focus == m_searchTextField || m_findRow->isAncestorOf(focus)))
        focus->clearFocus();
    if (m_overlays)
        m_overlays->pop(m_findRow);
    if (barShown)
        bar->dismiss();
    if (rowShown) {
        // Leaving the row's field (or the search box) hides the row and takes the highlights away.
        m_findRow->reset();
        if (VLPageSearchTarget *page = pageSearchTarget())
            page->dismissWebSearchView();
        m_findRow->hide();
    }
    return true;
}

void VLBrowserController::escapePressed()
{
    if (auto *field = qobject_cast<VLAutoCompleteTextField *>(QApplication::focusWidget());
        field && field->isPopoverVisible()) {
        field->dismissPopover();
        return;
    }
    if (m_addressTextField && m_addressTextField->hasFocus()) {
        escapeAddressField();
        return;
    }
    if (m_readModeController && m_readModeController->isVisible()) {
        m_readModeController->dismiss();
        return;
    }
    if (m_chrome && m_chrome->toolsDimmingView()) {
        dismissToolsMainMenu();
        return;
    }
    if (m_sidePanel && m_sidePanel->isShowingRightView()) {
        m_sidePanel->showRootController(true);
        return;
    }
    if (closeFindInPage())
        return;
    if (m_chrome && m_chrome->loadingStateButtonStyle() == 3)
        stopLoading();
}

void VLBrowserController::escapeAddressField()
{
    const QString url = m_selectedController ? m_selectedController->url() : QString();
    const QString pageAddress
        = url.startsWith(QStringLiteral("vl://")) ? QString() : VLShownHost::addressText(url);
    VLUrlAddressTextFieldView *quickKeys = m_addressTextField->quickKeys();
    if (m_addressTextField->text() != pageAddress || quickKeys->isVisible()) {
        m_addressTextField->setText(pageAddress);
        m_addressTextField->selectAll();
        m_quickKeysDismissed = true;
        quickKeys->hide();
        return;
    }
    focusSelectedPage();
}

void VLBrowserController::dismissToolsMainMenu()
{
    if (m_chrome)
        m_chrome->dismissToolsMainMenu();
}

void VLBrowserController::stepFindInPage(bool forward)
{
    VLPageSearchTarget *page = pageSearchTarget();
    const QString term = m_findRow ? VLSearchTextFieldView::searchTerm(m_findRow->searchText()) : QString();
    if (!page || term.isEmpty()) {
        showFindInPage();
        return;
    }
    if (forward)
        page->searchGoAhead(term);
    else
        page->searchGoBack(term);
}

void VLBrowserController::showFindCounter(const QString &counterText)
{
    if (!m_findRow)
        return;
    m_findRow->setCounterText(counterText);
    if (VLSearchTextFieldBottomView *bar = m_findRow->bottomView())
        bar->setCounterText(counterText);
}

// ---------------------------------------------------------------------------------------------
// Quick access: the answers of the version check

void VLBrowserController::registerVersionObservers()
{
    VLNotificationCenter &center = VLNotificationCenter::defaultCenter();
    center.addObserver(this, VLAlreadyTheNewestVersionNotification,
        [this](const VLNotification &) { beTheNewestVersion(); });
    center.addObserver(this, VLHasNewVersionToUpdateNotification,
        [this](const VLNotification &note) { hasNewVersionToUpdate(note.userInfo); });
    center.addObserver(
        this, VLVersionCheckFailedNotification, [this](const VLNotification &) { versionCheckFailed(); });
}

void VLBrowserController::beTheNewestVersion()
{
    showAlert(VLLocalizedString(QStringLiteral("version_update")),
        VLLocalizedString(QStringLiteral("check_version_alreday_newest_version")));
}

void VLBrowserController::versionCheckFailed()
{
    showAlert(VLLocalizedString(QStringLiteral("version_update")),
        VLLocalizedString(QStringLiteral("check_version_failed")));
}

void VLBrowserController::hasNewVersionToUpdate(const QVariantMap &versionInfo)
{
    m_versionInfoDict = versionInfo;
    // The service's text is shown as plain text, never as markup.
    auto *alert = new VLAlertView(m_mainView, VLLocalizedString(QStringLiteral("version_update")),
        versionInfo.value(QStringLiteral("message")).toString(), VLLocalizedString(QStringLiteral("cancel")),
        { VLLocalizedString(QStringLiteral("ok")) });
    alert->setObjectName(QStringLiteral("newVersionAlert"));
    alert->show([this](int index) {
        if (index != 1)
            return;
        // Only a web page is handed to the system; any other scheme from the service is ignored.
        const QUrl page(m_versionInfoDict.value(QStringLiteral("browser-url")).toString());
        VLExternalApplication::openURL(page, { QStringLiteral("http"), QStringLiteral("https") });
    });
}

// ---------------------------------------------------------------------------------------------
// Read mode, region clip and mail

bool VLBrowserController::selectedPageSupportsReadMode() const
{
    auto *web = qobject_cast<VLWebViewController *>(m_selectedController.data());
    return web && web->isSupportReadmode();
}

void VLBrowserController::readModeButtonDidClick()
{
    auto *web = qobject_cast<VLWebViewController *>(m_selectedController.data());
    const VLReadItemPtr item = web ? web->readItemForUrl(web->url()) : nullptr;
    if (!item || !m_mainView || m_readModeController)
        return;
    auto *reader = new VLReadModeController(m_mainView);
    reader->setDelegate(this);
    // The window carries the title of the page being read, which is another one once the reader
    // has gone on into an appended page.
    connect(reader, &VLReadModeController::titleBeingReadChanged, this,
        [this](const QString &title) { updateWindowTitle(title); });
    reader->setUrl(web->url());
    reader->setReadItems(item);
    reader->viewDidLoad();
    reader->show();
    reader->raise();
    reader->setFocus();
    m_readModeController = reader;
}

void VLBrowserController::VLReadModeControllerDidFinishWith(
    VLReadModeController *controller, const QVariantMap &info)
{
    if (controller) {
        controller->setDelegate(nullptr);
        controller->hide();
        controller->deleteLater();
    }
    if (m_readModeController == controller)
        m_readModeController = nullptr;
    if (m_selectedController)
        updateWindowTitle(m_selectedController->title());
    const QString address = info.value(QStringLiteral("url")).toString();
    if (address.isEmpty() || !m_selectedController)
        return;
    const QVariantMap place = info.value(QStringLiteral("place")).toMap();
    // The page read mode was opened on, still read: it shows again as it was, not loaded anew,
    // at the place the reader reached when they moved.
    if (isSameAddress(address, m_selectedController->url())) {
        auto *web = qobject_cast<VLWebViewController *>(m_selectedController.data());
        if (web && web->webView() && !place.isEmpty())
            web->webView()->runJavaScript(VLReadModeController::placeScript(place));
        focusSelectedPage();
        return;
    }
    if (info.contains(QStringLiteral("vl-newtab"))) {
        loadUrlOrSearchKeywordInNewTabSetSelected(address, true);
        return;
    }
    // A page appended later: it loads, and goes to the place once it is there.
    loadUrlOrSearchKeywordInSelectedTab(address);
    m_readPlaceAddress = place.isEmpty() ? QString() : address;
    m_readPlace = place;
    focusSelectedPage();
}

void VLBrowserController::snapRegion()
{
    if (!m_mainView || m_clipsView)
        return;
    auto *clips = new ClipsView(m_mainView);
    clips->setDelegate(this);
    clips->show();
    clips->raise();
    m_clipsView = clips;
}

void VLBrowserController::dismissWithClickedOkButton(
    ClipsView *, const QString &savedPath, const QString &error)
{
    // The overlay has left the screen and goes by itself.
    m_clipsView.clear();
    if (!savedPath.isEmpty()) {
        showAlert(VLLocalizedString(QStringLiteral("save_picture_success")), QString());
        return;
    }
    qWarning() << "region picture not saved:" << error;
    showAlert(VLLocalizedString(QStringLiteral("save_picture_failed")), QString());
}

void VLBrowserController::dismissWithClickedCancelButton(ClipsView *)
{
    m_clipsView.clear();
}

void VLBrowserController::launchMailAppOnDevice()
{
    showAlert(VLLocalizedString(QStringLiteral("please_setting_the_mailbox")), QString());
}

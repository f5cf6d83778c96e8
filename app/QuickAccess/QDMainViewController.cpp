#include "app/QuickAccess/QDMainViewController.h"

#include "app/Base/VLBrowserHost.h"
#include "core/Account/VLAccountManager.h"
#include "core/Core/VLViewControllerDelegate.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/Settings/VLPreferences.h"
#include "platform/VLLocalization.h"
#include "platform/VLNotificationCenter.h"

#include <QApplication>
#include <QVBoxLayout>

QDMainViewController::QDMainViewController(
    const QString &nibName, const QString &nibBundle, QObject *viewController, QObject *parentController)
    : VLViewController(nibName, nibBundle, viewController, parentController)
{
    setTitle(VLLocalizedString(QStringLiteral("qd_tab_title")));
    setNeedToShowGesture(true);
}

QDMainViewController::~QDMainViewController()
{
    VLNotificationCenter::defaultCenter().removeObserver(this);
    releaseGrid();
}

void QDMainViewController::loadRequest(const QString &url)
{
    VLViewController::loadRequest(url);
    setIsLoading(false);
    if (url == QStringLiteral("vl://home#0")) {
        setUrl(VLPreferredHomePage);
        m_curPageTag = 0;
    } else if (m_curPageTag == 0) {
        // The home page asked for again from its history page: the tiles.
        m_curPageTag = 1;
    }
    // A home page already on screen (the address typed into its own tab) turns to the page asked
    // for; one still to appear shows it as it appears.
    QDContentView *grid = QDContentView::existing();
    if (grid && grid->delegate() == this && isViewLoaded() && grid->parentWidget() == view())
        grid->revertToLastStatus(m_curPageTag);
}

void QDMainViewController::loadView()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("homePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    setView(page);
}

void QDMainViewController::viewDidLoad()
{
    VLViewController::viewDidLoad();
}

void QDMainViewController::viewWillAppear(bool animated)
{
    VLViewController::viewWillAppear(animated);
    auto &center = VLNotificationCenter::defaultCenter();
    center.removeObserver(this);
    center.addObserver(this, VLOpenQDURLNotification, [this](const VLNotification &note) {
        const QString url = note.userInfo.value(QStringLiteral("qd_url")).toString();
        auto *browser = dynamic_cast<VLBrowserHost *>(delegate());
        if (!browser)
            return;
        // A tile opened with the keyboard leaves the keyboard with the page it opened, not with
        // whatever control follows the grid, which goes.
        QWidget *focus = QApplication::focusWidget();
        const bool keyboardInGrid = focus && isViewLoaded() && view()->isAncestorOf(focus);
        browser->loadUrlOrSearchKeywordInSelectedTab(url);
        if (keyboardInGrid)
            browser->focusSelectedPage();
    });
    if (delegate())
        delegate()->controllerDidUpdateTitle(this, VLLocalizedString(QStringLiteral("qd_tab_title")));
}

void QDMainViewController::viewDidAppear(bool animated)
{
    VLViewController::viewDidAppear(animated);
    QDContentView *grid = QDContentView::instance();
    QWidget *page = view();
    if (grid->parentWidget() != page) {
        grid->setParent(page);
        page->layout()->addWidget(grid);
    }
    grid->show();
    grid->setDelegate(this);
    grid->revertToLastStatus(m_curPageTag);
}

void QDMainViewController::viewWillDisappear(bool animated)
{
    VLViewController::viewWillDisappear(animated);
    VLNotificationCenter::defaultCenter().removeObserver(this);
    releaseGrid();
}

// The grid outlives every home page: it leaves this page's view before the view can go.
void QDMainViewController::releaseGrid()
{
    QDContentView *grid = QDContentView::existing();
    if (!grid)
        return;
    if (grid->delegate() == this)
        grid->setDelegate(nullptr);
    if (isViewLoaded() && grid->parentWidget() == view()) {
        view()->layout()->removeWidget(grid);
        grid->hide();
        grid->setParent(nullptr);
    }
}

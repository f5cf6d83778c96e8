/*
 * Slides the main view left to uncover a screen placed beneath it, and slides it back to close.
 * showRightBar() builds a screen, hands it to setRightController() and opens it with
 * showRightController(); showRootController() reverses this and destroys screen and cover when its
 * slide finishes. m_showingRightView stays true until that moment, whereas m_panelTapEnabled is
 * true only between the end of opening and the start of closing. setViews() must come first, since
 * opening, closing and layout all return early without the views.
 */
#include "app/MainPage/VLSidePanel.h"

#include "app/Bookmark/VL4BookMarkViewController.h"
#include "app/FileManager/FileSyncViewController.h"
#include "app/Settings/VLSettingsViewController.h"
#include "platform/VLAnimation.h"
#include "platform/VLNavigationController.h"

#include <QMouseEvent>
#include <QWidget>

#include <functional>

namespace {

constexpr double kSidePanelSeconds = 0.3;

// Over the slid-away main view while a panel is open: the page below cannot be touched, and a
// tap on it (once the slide has ended) closes the panel.
class PanelCover : public QWidget {
public:
    PanelCover(QWidget *parent, std::function<void()> onTap)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("panelCover"));
        setProperty("tag", VLSidePanel::panelCoverTag);
    }

protected:
    // Accepting the press keeps it from passing to the main view and makes this widget receive the
    // matching release.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        event->accept();
        // A press dragged off the cover before release does not close the panel.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

VLSidePanel::VLSidePanel(VLBrowserHost *browser, QObject *parent)
    : QObject(parent)
    , m_browser(browser)
{ }

VLSidePanel::~VLSidePanel() = default;

void VLSidePanel::setViews(QWidget *rootView, QWidget *mainView)
{
    m_rootView = rootView;
    m_mainView = mainView;
}

void VLSidePanel::showRightBar(Screen screen)
{
    switch (screen) {
    case Screen::Settings: {
        // The home-page editor and the country list are pushed on the panel's own stack.
        auto *settings = new VLSettingsViewController;
        auto *stack = new VLNavigationController(settings);
        stack->setObjectName(QStringLiteral("settingsPanel"));
        connect(settings, &VLSettingsViewController::dismissRequested, this,
            [this] { showRootController(true); });
        setRightController(stack);
        break;
    }
    case Screen::Favourites: {
        // The panel pushes its folder and day levels and the forms on its own stack; a link or a
        // visit chosen on any level reaches the first one.
        auto *panel = new VL4BookMarkViewController(true, QString());
        auto *stack = new VLNavigationController(panel);
        stack->setObjectName(QStringLiteral("bookmarkPanel"));
        connect(panel, &VL4BookMarkViewController::openURLInNewTab, this,
            [this](const QString &url) { m_browser->loadUrlOrSearchKeywordInNewTabSetSelected(url, true); });
        connect(panel, &VL4BookMarkViewController::accountScreenRequested, this,
            [this] { m_browser->didTapinAvatarImage(); });
        setRightController(stack);
        break;
    }
    case Screen::Files: {
        // The file manager: local downloads and transfers, and the cloud folder.
        auto *files = FileSyncViewController::newInstance(m_browser);
        connect(files, &FileSyncViewController::dismissRequested, this, [this] { showRootController(true); });
        setRightController(files);
        break;
    }
    // Nothing is built here; the screen given earlier to setRightController() is opened, and with
    // none held showRightController() returns at once.
    case Screen::Held:
        break;
    }
    showRightController(true);
}

void VLSidePanel::setRightController(QWidget *controller)
{
    // Handing in the screen already held must not destroy it. A former screen is deleted later, as
    // the call may come from one of its own signals.
    if (m_rightController && m_rightController != controller) {
        m_rightController->hide();
        m_rightController->deleteLater();
    }
    m_rightController = controller;
    m_canShowRight = controller != nullptr;
}

void VLSidePanel::showRightController(bool animated)
{
    if (!m_canShowRight || !m_rightController || !m_rootView || !m_mainView)
        return;
    // Set before the slide starts, because the callback below enables the tap only while this is
    // true.
    m_showingRightView = true;
    const QRect bounds = m_rootView->rect();
    m_rightController->setParent(m_rootView);
    m_rightController->setGeometry(bounds.width() - sideBarWidth, 0, sideBarWidth, bounds.height());
    m_rightController->show();
    // The screen goes beneath its siblings, so the main view covers it until it slides away.
    m_rightController->lower();
    // The main view's right edge lands on the panel's left edge: with both views 1000 wide, x is
    // 1000 - 311 - 1000 = -311.
    const QRect moved(bounds.width() - sideBarWidth - m_mainView->width(), m_mainView->y(),
        m_mainView->width(), m_mainView->height());
    // The callbacks can run after this object is gone, so they hold a guarded pointer instead of
    // this.
    const QPointer<VLSidePanel> self(this);
    VLAnimation::animateGeometry(m_mainView, moved, animated ? kSidePanelSeconds : 0, [self](bool) {
        if (self && self->m_showingRightView)
            self->m_panelTapEnabled = true;
    });
    // The cover is a child of the main view, so it moves along with it and takes its geometry in
    // the main view's own coordinates. An existing cover is reused.
    if (!m_panelCover) {
        auto *cover = new PanelCover(m_mainView, [self] {
            if (self && self->m_panelTapEnabled)
                self->tap();
        });
        cover->setGeometry(m_mainView->rect());
        m_panelCover = cover;
    }
    m_panelCover->show();
    m_panelCover->raise();
}

void VLSidePanel::showRootController(bool animated)
{
    // Disabled at once, so a second tap during the slide back does not start another close.
    m_panelTapEnabled = false;
    if (!m_mainView)
        return;
    const QRect home(0, m_mainView->y(), m_mainView->width(), m_mainView->height());
    const QPointer<VLSidePanel> self(this);
    // A slide that was cut short cleans up nothing: the screen, the cover and m_showingRightView
    // stay as they are for whatever movement replaced it.
    VLAnimation::animateGeometry(m_mainView, home, animated ? kSidePanelSeconds : 0, [self](bool finished) {
        if (!self || !finished)
            return;
        if (self->m_panelCover)
            self->m_panelCover->deleteLater();
        // deleteLater() leaves the pointer set until the event loop runs; clearing it now makes a
        // prompt reopening create a new cover instead of raising the dying one.
        self->m_panelCover = nullptr;
        if (self->m_rightController) {
            self->m_rightController->hide();
            self->m_rightController->deleteLater();
            self->m_rightController = nullptr;
        }
        self->m_showingRightView = false;
    });
}

void VLSidePanel::tap()
{
    m_panelTapEnabled = false;
    showRootController(true);
}

void VLSidePanel::layout()
{
    if (!m_rootView || !m_mainView)
        return;
    const QRect bounds = m_rootView->rect();
    // The main view is given the full outer width, so the widths cancel and x is -311 while the
    // panel is open, otherwise 0.
    const int x = m_showingRightView ? bounds.width() - sideBarWidth - bounds.width() : 0;
    m_mainView->setGeometry(x, 0, bounds.width(), bounds.height());
    if (m_showingRightView && m_rightController)
        m_rightController->setGeometry(bounds.width() - sideBarWidth, 0, sideBarWidth, bounds.height());
    if (m_panelCover)
        m_panelCover->setGeometry(m_mainView->rect());
}

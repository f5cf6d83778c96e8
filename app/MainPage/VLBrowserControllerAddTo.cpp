// The browser's side of the add-to panel.
#include "app/MainPage/VLBrowserController.h"
#include "app/MainPage/VLLeftTopMenuController.h"
#include "platform/VLNotificationCenter.h"

#include <QMouseEvent>
#include <QToolButton>

namespace {

// The dimming layer under the panel: a click on it (beside the panel) closes the panel.
class AddToDimmingView : public QWidget {
public:
    AddToDimmingView(QWidget *parent, std::function<void()> onClick)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setObjectName(QStringLiteral("addToDimming"));
        setAttribute(Qt::WA_StyledBackground);
        setStyleSheet(QStringLiteral("#addToDimming { background: rgba(0, 0, 0, 60); }"));
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Accepting the press keeps it from travelling on to the browser view underneath.
        event->accept();
        m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

void VLBrowserController::setUpAddToButton()
{
    connect(
        m_addressTextField->leftButton(), &QToolButton::clicked, this, &VLBrowserController::showAddToMenu);
    // The panel does not call the browser to close itself. It posts this notification, and the
    // browser takes the panel down.
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLLeftMenuDismiss, [this](const VLNotification &) { dismissAddToMenu(); });
}

void VLBrowserController::showAddToMenu()
{
    QWidget *root = browserView();
    // The dimming layer doubles as the sign that the panel is open, so a second click on the
    // button adds nothing.
    if (!root || m_addToDimming)
        return;
    auto *dimming = new AddToDimmingView(root, [this] { dismissAddToMenu(); });
    dimming->setGeometry(root->rect());
    // The panel is a child of the dimming layer, so deleting the layer takes the panel with it.
    auto *panel = new VLLeftTopMenuController(this, dimming);
    QPoint at(190, 80);
    if (m_addressTextField) {
        const QToolButton *button = m_addressTextField->leftButton();
        // Four pixels below the button's lower left corner, in the coordinates of the browser
        // view; the fixed point above serves when there is no address field.
        at = button->mapTo(root, QPoint(0, button->height() + 4));
    }
    panel->move(at);
    m_addToDimming = dimming;
    m_addToMenu = panel;
    dimming->show();
    dimming->raise();
}

VLLeftTopMenuController *VLBrowserController::addToMenu() const
{
    return qobject_cast<VLLeftTopMenuController *>(m_addToMenu.data());
}

void VLBrowserController::dismissAddToMenu()
{
    // This can run inside the layer's own mouse handler or a click on a panel button, so deletion
    // waits for the event loop. The pointers are cleared at once, which makes a second call
    // harmless and lets the panel open again straight away.
    if (m_addToDimming)
        m_addToDimming->deleteLater();
    m_addToDimming = nullptr;
    m_addToMenu = nullptr;
}

#include "platform/VLActionSheet.h"

#include "platform/VLAlertView.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

VLActionSheet::VLActionSheet(const QString &title, const QStringList &buttonTitles)
    : m_titles(buttonTitles)
{
    m_menu = new QMenu;
    m_menu->setTitle(title);
    if (!title.isEmpty())
        m_menu->addSection(title);
    for (int i = 0; i < m_titles.size(); ++i) {
        QAction *action = m_menu->addAction(m_titles[i]);
        connect(action, &QAction::triggered, this, [this, i] { finish(i); });
    }
    // aboutToHide comes before the chosen action triggers; wait a turn to know whether one did.
    connect(m_menu, &QMenu::aboutToHide, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { finish(VLAlertViewNoAnswer); }, Qt::QueuedConnection);
    });
}

VLActionSheet::~VLActionSheet()
{
    if (m_menu)
        m_menu->deleteLater();
}

void VLActionSheet::showFromPointInView(
    const QPoint &point, QWidget *view, std::function<void(int)> onDismiss)
{
    m_onDismiss = std::move(onDismiss);
    m_owner = view;
    if (view)
        connect(view, &QObject::destroyed, this, [this] {
            m_onDismiss = nullptr;
            finish(VLAlertViewNoAnswer);
        });
    m_menu->popup(view ? view->mapToGlobal(point) : point);
}

void VLActionSheet::dismissWithClickedButtonIndex(int buttonIndex)
{
    finish(buttonIndex);
}

void VLActionSheet::finish(int buttonIndex)
{
    if (m_done)
        return;
    m_done = true;
    if (m_menu)
        m_menu->hide();
    auto onDismiss = std::move(m_onDismiss);
    deleteLater();
    if (onDismiss)
        onDismiss(buttonIndex);
}

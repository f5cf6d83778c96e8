#include "platform/VLActionSheet.h"

#include "platform/VLAlertView.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

#include <algorithm>

VLActionSheet::VLActionSheet(const QString &title, const QStringList &buttonTitles)
    : m_titles(buttonTitles)
{
    m_menu = new QMenu;
    m_menu->setTitle(title);
    if (!title.isEmpty()) {
        // A heading (often an address) never widens the menu beyond its entries by much: a long
        // one loses its middle to an ellipsis, whole in the tool tip, rather than being cut off.
        // (A style may draw it bold; the menu's width leaves it out, so the menu is made as wide.)
        const QFontMetrics metrics(m_menu->font());
        QFont bold = m_menu->font();
        bold.setBold(true);
        const QFontMetrics boldMetrics(bold);
        int widest = 0;
        for (const QString &entry : m_titles)
            widest = std::max(widest, metrics.horizontalAdvance(entry));
        const QString shown
            = boldMetrics.elidedText(title, Qt::ElideMiddle, std::clamp(widest + 48, 240, 420));
        m_menu->setMinimumWidth(boldMetrics.horizontalAdvance(shown) + 40);
        QAction *heading = m_menu->addSection(shown);
        if (shown != title) {
            heading->setToolTip(title);
            m_menu->setToolTipsVisible(true);
        }
    }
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

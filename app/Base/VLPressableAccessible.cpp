/*
 * Puts a press action ahead of the base class's own actions and answers it with the stored
 * callback, leaving other action names to the base.
 */
#include "app/Base/VLPressableAccessible.h"

#include <QWidget>

#include <utility>

VLPressableAccessible::VLPressableAccessible(
    QWidget *widget, QAccessible::Role role, std::function<void()> press)
    : QAccessibleWidget(widget, role)
    , m_press(std::move(press))
{ }

QStringList VLPressableAccessible::actionNames() const
{
    return QStringList { pressAction() } + QAccessibleWidget::actionNames();
}

void VLPressableAccessible::doAction(const QString &actionName)
{
    if (actionName == pressAction()) {
        // A disabled widget ignores the press, as it would a click.
        if (widget()->isEnabled() && m_press)
            m_press();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

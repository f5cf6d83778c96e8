/*
 * Pairs a title with one of two actions: one for a target that is only watched, one for a target
 * the item shares ownership of. A retained item is built with no target and then given the
 * retained pair.
 */
#include "app/Base/VLMenuItem.h"

VLMenuItem::VLMenuItem(const QString &title, QObject *target, TargetAction action)
    : m_target(target)
    , m_action(std::move(action))
    , m_title(title)
{ }

VLMenuItem::~VLMenuItem() = default;

std::shared_ptr<VLMenuItem> VLMenuItem::itemWithTitleTargetAction(
    const QString &title, QObject *target, TargetAction action)
{
    return std::make_shared<VLMenuItem>(title, target, std::move(action));
}

std::shared_ptr<VLMenuItem> VLMenuItem::itemWithTitleRetainedTargetAction(
    const QString &title, std::shared_ptr<void> retainedTarget, RetainedAction action)
{
    auto item = std::make_shared<VLMenuItem>(title, nullptr, TargetAction());
    item->m_retainedTarget = std::move(retainedTarget);
    item->m_retainedAction = std::move(action);
    return item;
}

void VLMenuItem::performSelector()
{
    // A live target decides alone: if its action is empty, the retained pair is not tried. A
    // destroyed target reads as null here.
    if (m_target) {
        if (m_action)
            m_action(this);
    } else if (m_retainedTarget) {
        if (m_retainedAction)
            m_retainedAction();
    }
}

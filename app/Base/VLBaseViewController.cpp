/*
 * Turns Qt's show, hide and deferred-delete events into calls of viewWillAppear(),
 * viewWillDisappear() and clearViewData(). Each hook runs before QWidget handles the event, and
 * being virtual it reaches the subclass's override. The rotation answers combine the device kind
 * with canAutorotate().
 */
#include "app/Base/VLBaseViewController.h"

#include "app/Base/VLBaseScreenSupport.h"
#include "app/Base/VLRotationRules.h"

#include <QHideEvent>
#include <QShowEvent>

VLBaseViewController::VLBaseViewController(QWidget *parent)
    : QWidget(parent)
{ }

VLBaseViewController::~VLBaseViewController() = default;

void VLBaseViewController::viewWillAppear(bool)
{
    // Repeated showings add nothing: the call returns early once the bar has its painter.
    VLBaseScreenSupport::applyNavigationBarBackground(this);
}

void VLBaseViewController::viewWillDisappear(bool)
{
    VLRotationRules::postAutorotateNotification(this);
}

int VLBaseViewController::supportedInterfaceOrientations() const
{
    return VLRotationRules::supportedInterfaceOrientations(VLRotationRules::isPadIdiom(), canAutorotate());
}

bool VLBaseViewController::shouldAutorotateToInterfaceOrientation(VLInterfaceOrientation orientation) const
{
    return VLRotationRules::shouldAutorotateToInterfaceOrientation(
        orientation, VLRotationRules::isPadIdiom(), canAutorotate());
}

void VLBaseViewController::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, such as a minimised window being restored,
    // and must not count as the screen appearing.
    if (!event->spontaneous())
        viewWillAppear(false);
    QWidget::showEvent(event);
}

void VLBaseViewController::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        viewWillDisappear(false);
    QWidget::hideEvent(event);
}

bool VLBaseViewController::event(QEvent *event)
{
    // A screen let go of by its stack (deleteLater) releases its data while the override is
    // still reachable.
    if (event->type() == QEvent::DeferredDelete)
        clearViewData();
    return QWidget::event(event);
}

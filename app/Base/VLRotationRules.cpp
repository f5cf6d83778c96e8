/*
 * Derives from two flags which ways a screen may turn, and reads a window's present orientation,
 * which it can also broadcast through the notification center.
 */
#include "app/Base/VLRotationRules.h"

#include "core/Utils/VLProjectConfig.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLWindow.h"

const QString VLAutorotateNotification = QStringLiteral("vlcmd:autorotate");
const QString VLOrientationKey = QStringLiteral("key:orientation");

namespace VLRotationRules {

bool isPadIdiom()
{
    return VLProjectConfig::currentProjectType() == 1;
}

int supportedInterfaceOrientations(bool padIdiom, bool canAutorotate)
{
    if (padIdiom)
        return VLInterfaceOrientationMaskAll;
    // Off a tablet the result is 30 without bit 4, so 26, when the screen can turn, else 2.
    return canAutorotate ? VLInterfaceOrientationMaskAllButUpsideDown : VLInterfaceOrientationMaskPortrait;
}

bool shouldAutorotateToInterfaceOrientation(
    VLInterfaceOrientation orientation, bool padIdiom, bool canAutorotate)
{
    if (padIdiom)
        return true;
    // Without canAutorotate even portrait answers false here, while the mask above still contains
    // portrait.
    return orientation != VLInterfaceOrientationPortraitUpsideDown && canAutorotate;
}

VLInterfaceOrientation currentOrientation(const QWidget *widget)
{
    if (!widget)
        return VLInterfaceOrientationLandscapeRight;
    const QWidget *window = widget->window();
    if (const auto *vlWindow = qobject_cast<const VLWindow *>(window))
        return vlWindow->interfaceOrientation();
    return VLInterfaceOrientationForSize(window->size());
}

void postAutorotateNotification(const QWidget *widget)
{
    // A null widget still posts, with landscape right as the orientation.
    VLNotificationCenter::defaultCenter().post(
        VLAutorotateNotification, {}, QVariantMap { { VLOrientationKey, int(currentOrientation(widget)) } });
}

} // namespace VLRotationRules

#pragma once

#include "platform/VLInterfaceOrientation.h"

#include <QString>

class QWidget;

// The notice that a screen laid over the browser is about to go (or the browser turned): the
// screens that stay lay themselves out for the orientation in its user info.
extern const QString VLAutorotateNotification; // "vlcmd:autorotate"
extern const QString VLOrientationKey; // "key:orientation"

// Masks of supported interface orientations, one bit per orientation number.
enum VLInterfaceOrientationMask {
    VLInterfaceOrientationMaskPortrait = 1 << VLInterfaceOrientationPortrait, // 2
    VLInterfaceOrientationMaskAll = (1 << VLInterfaceOrientationPortrait)
        | (1 << VLInterfaceOrientationPortraitUpsideDown) | (1 << VLInterfaceOrientationLandscapeRight)
        | (1 << VLInterfaceOrientationLandscapeLeft), // 30
    VLInterfaceOrientationMaskAllButUpsideDown
    = VLInterfaceOrientationMaskAll & ~(1 << VLInterfaceOrientationPortraitUpsideDown), // 26
};

// The rotation rules shared by the base screens and the swipe table. A tablet turns to every
// orientation; elsewhere a screen turns only when it says it can (and never upside down).
// Pure functions. The notice helpers run on the GUI thread.
namespace VLRotationRules {

// Whether the program runs in its tablet form (project type 1).
bool isPadIdiom();

int supportedInterfaceOrientations(bool padIdiom, bool canAutorotate);
bool shouldAutorotateToInterfaceOrientation(
    VLInterfaceOrientation orientation, bool padIdiom, bool canAutorotate);

// The interface orientation of the window showing the widget: its own when it is a VLWindow,
// else by its aspect. Landscape when there is no widget.
VLInterfaceOrientation currentOrientation(const QWidget *widget);

// Posts VLAutorotateNotification, no object, {VLOrientationKey: the orientation as an integer}.
void postAutorotateNotification(const QWidget *widget);

} // namespace VLRotationRules

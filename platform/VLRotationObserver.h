#pragma once

#include "platform/VLInterfaceOrientation.h"

// Told by VLWindow when its interface orientation flips (the window's aspect changed), in this
// order: willRotate..., willAnimateRotation..., then didRotate... with the former orientation.
// The window has its new size by the time the calls come, so there is no rotation to animate:
// the duration is 0. GUI thread.
class VLRotationObserver {
public:
    virtual ~VLRotationObserver() = default;
    virtual void willRotateToInterfaceOrientationDuration(VLInterfaceOrientation, double) { }
    virtual void willAnimateRotationToInterfaceOrientationDuration(VLInterfaceOrientation, double) { }
    virtual void didRotateFromInterfaceOrientation(VLInterfaceOrientation) { }
};

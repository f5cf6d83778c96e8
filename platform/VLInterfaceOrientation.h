#pragma once

#include <QSize>

// The interface orientation, with the platform's numbers (they travel in notifications).
enum VLInterfaceOrientation {
    VLInterfaceOrientationPortrait = 1,
    VLInterfaceOrientationPortraitUpsideDown = 2,
    VLInterfaceOrientationLandscapeRight = 3,
    VLInterfaceOrientationLandscapeLeft = 4,
};

// A window taller than wide is in portrait, any other in landscape.
inline VLInterfaceOrientation VLInterfaceOrientationForSize(const QSize &size)
{
    return size.height() > size.width() ? VLInterfaceOrientationPortrait
                                        : VLInterfaceOrientationLandscapeRight;
}

inline bool VLInterfaceOrientationIsPortrait(VLInterfaceOrientation orientation)
{
    return orientation == VLInterfaceOrientationPortrait
        || orientation == VLInterfaceOrientationPortraitUpsideDown;
}

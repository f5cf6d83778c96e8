#pragma once

#include "platform/VLTouchEvent.h"

// Told by VLGestureView about a long press: a touch over the page that neither moved nor ended
// within half a second. The event is the one that began the touch.
class VLTouchGestureDelegate {
public:
    virtual ~VLTouchGestureDelegate() = default;
    virtual void handleLongPressEvent(const VLTouchEvent &) { }
};

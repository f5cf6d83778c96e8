#pragma once

#include "platform/VLTouchEvent.h"

// The window's event hook (VLWindow): sees every touch of the window before it is delivered.
// handleEvent() returns true to consume the event (it then reaches no widget), false to let it
// go on to its normal delivery. Called on the GUI thread.
class EventDelegate {
public:
    virtual ~EventDelegate() = default;
    virtual bool handleEvent(const VLTouchEvent &event) = 0;
};

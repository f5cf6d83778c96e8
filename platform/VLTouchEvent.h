#pragma once

#include <QList>
#include <QPointF>

// A touch event as the window's event hook sees it, before delivery: one phase and the
// positions of all touches of the event, in global (screen) coordinates. A left-button drag of
// the mouse counts as one finger. A plain value: it may be kept after the Qt event is gone.
struct VLTouchEvent {
    enum Phase { Began, Moved, Stationary, Ended, Cancelled };

    Phase phase = Began;
    QList<QPointF> touches;
    quint64 timestamp = 0; // milliseconds, as the Qt event gave it
};

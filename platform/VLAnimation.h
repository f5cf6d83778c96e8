#pragma once

#include <QRect>

#include <functional>

class QWidget;

// Property animations of widgets in the manner of the platform's view animations: durations in
// seconds, a completion told whether the animation ran to its end (false when a newer animation
// of the same property of the same widget took over). A duration of 0 or less sets the value at
// once and completes on the next turn of the event loop. Nothing is called once the widget is
// gone. GUI thread.
class VLAnimation {
public:
    using Completion = std::function<void(bool finished)>;

    static void animateGeometry(
        QWidget *widget, const QRect &geometry, double seconds, Completion completion = {});
    // Opacity through a QGraphicsOpacityEffect on the widget (0 transparent, 1 opaque).
    static void animateOpacity(QWidget *widget, qreal opacity, double seconds, Completion completion = {});
    static qreal opacity(const QWidget *widget);
};

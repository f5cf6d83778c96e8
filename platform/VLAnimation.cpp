#include "platform/VLAnimation.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace {

const char *const kRunningProperty = "_vl_animation_";

// Runs one animation of target's property; a running animation kept under the same slot name (a
// dynamic property of the widget) is stopped first and completes unfinished.
void run(QWidget *widget, QObject *target, const QByteArray &property, const QVariant &end, double seconds,
    VLAnimation::Completion completion, const QByteArray &slotName)
{
    const QByteArray slot = QByteArray(kRunningProperty) + slotName;
    if (auto *previous = widget->property(slot.constData()).value<QPropertyAnimation *>())
        previous->stop(); // completes unfinished through stateChanged()

    if (seconds <= 0) {
        target->setProperty(property.constData(), end);
        if (completion)
            QMetaObject::invokeMethod(
                widget, [completion] { completion(true); }, Qt::QueuedConnection);
        return;
    }
    auto *animation = new QPropertyAnimation(target, property, widget);
    animation->setDuration(int(seconds * 1000));
    animation->setEndValue(end);
    widget->setProperty(slot.constData(), QVariant::fromValue(animation));
    QObject::connect(animation, &QAbstractAnimation::finished, widget, [widget, animation, slot, completion] {
        const bool finished = animation->currentTime() >= animation->duration();
        if (widget->property(slot.constData()).value<QPropertyAnimation *>() == animation)
            widget->setProperty(slot.constData(), QVariant());
        animation->deleteLater();
        if (completion)
            completion(finished);
    });
    QObject::connect(animation, &QAbstractAnimation::stateChanged, widget,
        [widget, animation, slot, completion](QAbstractAnimation::State now, QAbstractAnimation::State) {
            // stop() before the end does not emit finished(): complete it here.
            if (now == QAbstractAnimation::Stopped && animation->currentTime() < animation->duration()) {
                if (widget->property(slot.constData()).value<QPropertyAnimation *>() == animation)
                    widget->setProperty(slot.constData(), QVariant());
                animation->deleteLater();
                if (completion)
                    completion(false);
            }
        });
    animation->start();
}

QGraphicsOpacityEffect *opacityEffect(QWidget *widget)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        effect->setOpacity(1);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

} // namespace

void VLAnimation::animateGeometry(
    QWidget *widget, const QRect &geometry, double seconds, Completion completion)
{
    if (!widget)
        return;
    // A slide keeps the size: the widget is moved, never resized on the way (the corners of a
    // geometry in between are rounded each on its own, so its size would change by a pixel now and
    // then, and each change lays out the widget's children again and resizes a web page's surface).
    if (!widget->isWindow() && widget->size() == geometry.size())
        run(widget, widget, "pos", geometry.topLeft(), seconds, std::move(completion), "geometry");
    else
        run(widget, widget, "geometry", geometry, seconds, std::move(completion), "geometry");
}

void VLAnimation::animateOpacity(QWidget *widget, qreal opacity, double seconds, Completion completion)
{
    if (widget)
        run(widget, opacityEffect(widget), "opacity", opacity, seconds, std::move(completion), "opacity");
}

qreal VLAnimation::opacity(const QWidget *widget)
{
    const auto *effect
        = widget ? qobject_cast<const QGraphicsOpacityEffect *>(widget->graphicsEffect()) : nullptr;
    return effect ? effect->opacity() : 1.0;
}

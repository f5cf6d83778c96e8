/*
 * Climbs from a screen to the nearest navigation controller above it, takes that controller's bar
 * and attaches an event filter that paints the background image there. The filter object is the
 * bar's child and carries a fixed object name; a later call finds it by that name and adds no
 * second one.
 */
#include "app/Base/VLBaseScreenSupport.h"

#include "core/Utils/NinePatchImage.h"
#include "platform/VLNavigationController.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

namespace {

// Paints a stretchable image across its widget before the widget paints itself.
class BarBackgroundPainter : public QObject {
public:
    BarBackgroundPainter(QWidget *bar, VLImage image)
        : QObject(bar)
        , m_image(std::move(image))
    {
        setObjectName(QStringLiteral("VLBarBackgroundPainter"));
        bar->installEventFilter(this);
        bar->update();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            auto *bar = static_cast<QWidget *>(watched);
            // This painter is destroyed at the end of the block, before the bar opens its own.
            QPainter painter(bar);
            m_image.draw(&painter, bar->rect());
        }
        // Returning false lets the bar's own paint follow, on top of the image.
        return false;
    }

private:
    VLImage m_image;
};

} // namespace

namespace VLBaseScreenSupport {

VLNavigationController *navigationControllerOf(QWidget *screen)
{
    for (QWidget *w = screen ? screen->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<VLNavigationController *>(w))
            return nav;
    }
    return nullptr;
}

QWidget *navigationBarOf(QWidget *screen)
{
    VLNavigationController *nav = navigationControllerOf(screen);
    return nav ? nav->navigationBar() : nullptr;
}

void applyNavigationBarBackground(QWidget *screen)
{
    QWidget *bar = navigationBarOf(screen);
    if (!bar
        || bar->findChild<QObject *>(QStringLiteral("VLBarBackgroundPainter"), Qt::FindDirectChildrenOnly))
        return;
    const VLImage image = NinePatchImage::imageWithName(QStringLiteral("AddressBar_Bg"));
    // When the image is null nothing is attached, so the next call tries again.
    if (!image.isNull())
        new BarBackgroundPainter(bar, image);
}

} // namespace VLBaseScreenSupport

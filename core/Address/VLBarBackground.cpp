/*
 * Fills a widget's whole rectangle with a picture looked up on each call, or with one flat colour
 * when the lookup gives a null image.
 */
#include "core/Address/VLBarBackground.h"

#include "core/Utils/NinePatchImage.h"

#include <QPainter>
#include <QWidget>

void VLBarBackground::paint(QWidget *widget)
{
    QPainter painter(widget);
    const VLImage background = NinePatchImage::imageWithName(QStringLiteral("SearchBar_Bottom_BG"));
    if (background.isNull())
        painter.fillRect(widget->rect(), QColor(222, 224, 228));
    else
        background.draw(&painter, widget->rect());
}

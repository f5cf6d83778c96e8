/*
 * Passes colour, crop, scale and mask requests on to VL_Extension, and nine-patch requests to
 * NinePatchImage with the older reading fixed. Only the widget snapshot does work of its own,
 * drawing into an image that it hands to VLPhotoAlbum.
 */
#include "core/Utils/VLImageUtils.h"

#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VL_Extension.h"
#include "platform/VLPhotoAlbum.h"

#include <QPainter>
#include <QWidget>

QImage VLImageUtils::imageFromColor(const QColor &color)
{
    return VL_Extension::imageFromColor(color);
}

QImage VLImageUtils::subImageOfImageInRect(const QImage &image, const QRectF &rect)
{
    return VL_Extension::imageAtRect(image, rect);
}

QImage VLImageUtils::imageWithImageScaledToSize(const QImage &image, const QSizeF &size)
{
    return VL_Extension::imageByScalingToSize(image, size);
}

QImage VLImageUtils::maskImageWithMask(const QImage &image, const QImage &mask)
{
    return VL_Extension::imageWithMask(image, mask);
}

void VLImageUtils::UIViewWriteToSavedPhotosAlbum(QWidget *view)
{
    if (!view || view->size().isEmpty())
        return;
    const qreal scale = view->devicePixelRatioF();
    // Sized in device pixels: a 100 by 50 widget at scale 2 needs 200 by 100. The ratio set next
    // makes the painter scale the drawing to match.
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    // A new QImage has uninitialised pixels, which would show wherever the widget paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter);
    painter.end();
    VLPhotoAlbum::saveImage(image);
}

VLImage VLImageUtils::imageFromFile(const QString &path)
{
    // The comparison is case-sensitive, so "a.9.PNG" loads as a plain image.
    if (path.endsWith(QLatin1String(".9.png")))
        return ninePatchImageFromFile(path);
    return VLImage(QImage(path));
}

VLImage VLImageUtils::ninePatchImageFromFile(const QString &path)
{
    return NinePatchImage::ninePatchImageFromFile(path, NinePatchReading::Older);
}

VLRange VLImageUtils::rangeOfBlackPiexlInImageVertical(const QImage &image, bool vertical)
{
    return NinePatchImage::rangeOfBlackPiexlInImageVertical(image, vertical, NinePatchReading::Older);
}

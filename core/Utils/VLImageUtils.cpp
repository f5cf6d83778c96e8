#include "core/Utils/VLImageUtils.h"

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
    QImage image(view->size() * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    view->render(&painter);
    painter.end();
    VLPhotoAlbum::saveImage(image);
}

VLImage VLImageUtils::imageFromFile(const QString &path)
{
    if (path.endsWith(QLatin1String(".9.png")))
        return ninePatchImageFromFile(path);
    return VLImage(QImage(path));
}

VLImage VLImageUtils::ninePatchImageFromFile(const QString &path)
{
    QImage file;
    if (!file.load(path))
        return {};
    const qreal scale = file.devicePixelRatio();
    const int w = int(file.width() / scale);
    const int h = int(file.height() / scale);
    const QImage top = VL_Extension::imageAtRect(file, QRectF(1, 0, w - 2, h - 2));
    const QImage left = VL_Extension::imageAtRect(file, QRectF(0, 1, w - 2, h - 2));
    const QImage centre = VL_Extension::imageAtRect(file, QRectF(1, 1, w - 2, h - 2));
    if (centre.isNull())
        return {};
    VLRange x = rangeOfBlackPiexlInImageVertical(top, false);
    VLRange y = rangeOfBlackPiexlInImageVertical(left, true);
    const std::int64_t leftCap = x.location == VLNotFound ? 0 : x.location;
    const std::int64_t topCap = y.location == VLNotFound ? 0 : y.location;
    // Left and top caps only: one point after each cap stretches, the rest is cap.
    const QSizeF size = QSizeF(centre.size()) / scale;
    VLEdgeInsets insets;
    insets.left = float(leftCap);
    insets.top = float(topCap);
    insets.right = float(std::max<qreal>(0, size.width() - leftCap - 1));
    insets.bottom = float(std::max<qreal>(0, size.height() - topCap - 1));
    return VLImage(centre, insets);
}

VLRange VLImageUtils::rangeOfBlackPiexlInImageVertical(const QImage &image, bool vertical)
{
    VLRange range;
    if (image.isNull())
        return range;
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888);
    const int count = vertical ? pixels.height() : pixels.width();
    for (int i = 1; i < count - 1; ++i) {
        const uchar *p = vertical ? pixels.constScanLine(i) : pixels.constScanLine(0) + 4 * i;
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] > 0) {
            if (range.location == VLNotFound)
                range.location = i;
            ++range.length;
        }
    }
    return range;
}

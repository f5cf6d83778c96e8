#pragma once

#include "platform/VLImage.h"
#include "platform/VLRange.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QWidget;

// Older image helpers, kept beside VL_Extension and NinePatchImage: a forwarding facade. New code
// calls VL_Extension (imageFromColor, imageAtRect, imageByScalingToSize, imageWithMask) and
// NinePatchImage::ninePatchImageFromFile / rangeOfBlackPiexlInImageVertical (with
// NinePatchReading::Older for the reading below). GUI thread only.
class VLImageUtils {
public:
    static QImage imageFromColor(const QColor &color);
    static QImage subImageOfImageInRect(const QImage &image, const QRectF &rect);
    static QImage imageWithImageScaledToSize(const QImage &image, const QSizeF &size);
    static QImage maskImageWithMask(const QImage &image, const QImage &mask);
    // Renders the widget at the screen's scale and saves it to the photo album (no completion).
    static void UIViewWriteToSavedPhotosAlbum(QWidget *view);

    // A ".9.png" path through the older nine-patch reading below, any other path as it is.
    static VLImage imageFromFile(const QString &path);

    // The older nine-patch reading (NinePatchReading::Older): every black pixel with any alpha
    // counts, in pixels whatever the scale, and the image stretches by one point after its left
    // and top caps.
    static VLImage ninePatchImageFromFile(const QString &path);
    static VLRange rangeOfBlackPiexlInImageVertical(const QImage &image, bool vertical);
    static void cacheNinePatchImage(const VLImage &) { }
};

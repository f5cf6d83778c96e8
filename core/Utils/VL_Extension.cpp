/*
 * Crops, scales, turns, masks and renders images, returning a new image and leaving the source
 * untouched. Scaling, turning and view capture draw with QPainter onto a transparent canvas().
 * Cropping, turning and masking keep the source's device pixel ratio, whereas scaling and view
 * capture give a ratio of 1, so there one point of the requested size becomes one pixel.
 */
#include "core/Utils/VL_Extension.h"

#include "platform/VLException.h"
#include "platform/VLPhotoAlbum.h"

#include <QLoggingCategory>
#include <QPainter>
#include <QTransform>
#include <QWidget>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcImage, "vl.core.image")

namespace VL_Extension {

namespace {

QImage canvas(const QSize &pixels, qreal scale = 1)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this the parts that are not drawn over
    // would show garbage.
    image.fill(Qt::transparent);
    // From here a painter on the image works in points: 200 x 100 pixels at scale 2 are addressed
    // as 100 x 50.
    image.setDevicePixelRatio(scale);
    return image;
}

QSizeF pointSize(const QImage &image)
{
    return QSizeF(image.size()) / image.devicePixelRatio();
}

QImage scaledProportionally(const QImage &image, const QSizeF &target, bool fill)
{
    if (image.isNull() || target.isEmpty()) {
        qCWarning(lcImage) << "could not scale image";
        return {};
    }
    const QSizeF size = pointSize(image);
    QImage result = canvas(target.toSize());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (size == target) {
        painter.drawImage(QRectF(QPointF(0, 0), target), image);
    } else {
        const qreal wr = target.width() / size.width();
        const qreal hr = target.height() / size.height();
        // Takes a 200 x 100 image into 100 x 100: fit uses min(0.5, 1) and draws 100 x 50, while
        // fill uses max(0.5, 1) and draws 200 x 100.
        const qreal factor = fill ? std::max(wr, hr) : std::min(wr, hr);
        const QSizeF drawn = size * factor;
        // Half the difference goes on each side. It is negative when filling: a drawn width of 200
        // on a 100-wide canvas starts at -50, so 50 is cut off at both edges.
        const QPointF origin((target.width() - drawn.width()) / 2, (target.height() - drawn.height()) / 2);
        painter.drawImage(QRectF(origin, drawn), image);
    }
    return result;
}

} // namespace

QImage imageAtRect(const QImage &image, const QRectF &rect)
{
    if (image.isNull())
        return {};
    const qreal s = image.devicePixelRatio();
    // Points become pixels here: at ratio 2, a rectangle at (10, 10) of 20 x 20 covers 40 x 40
    // pixels from (20, 20). It is clipped to the image because copy() would otherwise pad the
    // outside area with blank pixels.
    const QRect pixels = QRectF(rect.x() * s, rect.y() * s, rect.width() * s, rect.height() * s)
                             .toRect()
                             .intersected(image.rect());
    if (pixels.isEmpty())
        return {};
    QImage part = image.copy(pixels);
    part.setDevicePixelRatio(s);
    return part;
}

QImage imageByScalingToSize(const QImage &image, const QSizeF &size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    QImage result = canvas(size.toSize());
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return result;
}

QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &targetSize)
{
    return scaledProportionally(image, targetSize, false);
}

QImage imageByScalingProportionallyToMinimumSize(const QImage &image, const QSizeF &targetSize)
{
    return scaledProportionally(image, targetSize, true);
}

QImage imageRotatedByDegrees(const QImage &image, float degrees)
{
    if (image.isNull())
        return {};
    const QSizeF size = pointSize(image);
    QTransform turn;
    turn.rotate(degrees);
    const QSizeF box = turn.mapRect(QRectF(QPointF(0, 0), size)).size();
    const qreal s = image.devicePixelRatio();
    // The box is in points, the canvas in pixels: a 100 x 50 image at ratio 2 turned by 90 degrees
    // has a 50 x 100 box and a 100 x 200 canvas.
    QImage result = canvas(QSize(std::lround(box.width() * s), std::lround(box.height() * s)), s);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The origin moves to the canvas centre before the rotation, so that drawing from minus half
    // the size turns the image about its own centre. Rotating first would turn this offset too and
    // shift the picture.
    painter.translate(box.width() / 2, box.height() / 2);
    painter.rotate(degrees);
    painter.drawImage(QRectF(QPointF(-size.width() / 2, -size.height() / 2), size), image);
    return result;
}

QImage imageRotatedByRadians(const QImage &image, float radians)
{
    return imageRotatedByDegrees(image, static_cast<float>(radians * 180.0 / M_PI));
}

QImage imageFromViewClipRect(QWidget *view, const QRectF &clipRect)
{
    if (!view || clipRect.isEmpty())
        return {};
    // The canvas has ratio 1, so the view is captured at one pixel per point whatever the screen's
    // ratio.
    QImage result = canvas(clipRect.size().toSize());
    // render() places the top-left of the source region at the target offset.
    view->render(&result, QPoint(), QRegion(clipRect.toAlignedRect()));
    return result;
}

void imagesFromViewToAlbum(QWidget *view)
{
    if (!view)
        return;
    VLPhotoAlbum::saveImage(imageFromViewClipRect(view, QRectF(view->rect())));
}

QImage imageWithMask(const QImage &image, const QImage &mask)
{
    if (image.isNull() || mask.isNull())
        return {};
    // In this format the colours are not premultiplied, so the loop can change alpha alone and
    // leave red, green and blue as they are.
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // The mask is brought to the image's size in pixels, so the same x and y index both.
    const QImage levels = mask.convertToFormat(QImage::Format_Grayscale8)
                              .scaled(result.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        const uchar *grey = levels.constScanLine(y);
        for (int x = 0; x < result.width(); ++x) {
            // The mask scales the existing alpha, so transparent pixels stay transparent. For an
            // opaque pixel, grey 0 keeps 255, grey 55 gives 200 and grey 255 gives 0.
            const int alpha = qAlpha(row[x]) * (255 - grey[x]) / 255;
            row[x] = qRgba(qRed(row[x]), qGreen(row[x]), qBlue(row[x]), alpha);
        }
    }
    result.setDevicePixelRatio(image.devicePixelRatio());
    return result;
}

QImage scaleAndRotateImagewith(const QImage &image, int orientation)
{
    // Checked before the null test, so a bad orientation throws even when there is no image.
    if (orientation < OrientationUp || orientation > OrientationRightMirrored)
        throw VLException(VLInternalInconsistencyException, QStringLiteral("Invalid image orientation"));
    if (image.isNull())
        return {};

    constexpr int kMaxResolution = 500;
    QSize bounds = image.size();
    if (bounds.width() > kMaxResolution || bounds.height() > kMaxResolution) {
        // Only larger images are reduced, measured in pixels: 1000 x 400 has ratio 2.5 and becomes
        // 500 x 200, and 400 x 1000 becomes 200 x 500.
        const double ratio = double(bounds.width()) / bounds.height();
        if (ratio > 1)
            bounds = QSize(kMaxResolution, int(std::lround(kMaxResolution / ratio)));
        else
            bounds = QSize(int(std::lround(kMaxResolution * ratio)), kMaxResolution);
    }
    // Mirrored forms are a horizontal flip followed by the turn of their unmirrored form.
    static const int kTurn[] = { 0, 180, 270, 90 };
    QImage stored = image.scaled(bounds, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The flip must come before the turn: for the quarter turns, swapping the two steps would
    // leave the result upside down.
    if (orientation >= OrientationUpMirrored)
        stored = stored.mirrored(true, false);
    QTransform turn;
    // The remainder pairs each mirrored form with its unmirrored one: 6 gives index 2, a turn of
    // 270 degrees. A quarter turn swaps the sides, so the 500-pixel limit still holds.
    turn.rotate(kTurn[orientation % 4]);
    QImage upright = stored.transformed(turn, Qt::SmoothTransformation);
    upright.setDevicePixelRatio(1);
    return upright;
}

QImage imageFromColor(const QColor &color)
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace VL_Extension

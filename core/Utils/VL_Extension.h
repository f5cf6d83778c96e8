#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSizeF>

class QWidget;

// Operations on images. Sizes and rectangles are in points; an image's scale (pixels per point)
// is its device pixel ratio. A null QImage stands for "no image". GUI thread (they draw).
namespace VL_Extension {

// The part of the image inside rect (points), at the image's scale; null when the image is null
// or the rectangle misses it.
QImage imageAtRect(const QImage &image, const QRectF &rect);

// The image stretched into a new image of that size (scale 1).
QImage imageByScalingToSize(const QImage &image, const QSizeF &size);

// Aspect fit: scaled by the smaller ratio and centred on a transparent canvas of the target size.
// Null (and "could not scale image" logged) when no image results.
QImage imageByScalingProportionallyToSize(const QImage &image, const QSizeF &targetSize);

// Aspect fill: scaled by the larger ratio, centred, the overflow cut off by the canvas.
QImage imageByScalingProportionallyToMinimumSize(const QImage &image, const QSizeF &targetSize);

// The image turned about its centre (positive: clockwise on screen) on a canvas the size of
// the turned picture's bounding box.
QImage imageRotatedByDegrees(const QImage &image, float degrees);
QImage imageRotatedByRadians(const QImage &image, float radians);

// The widget rendered into an image of clipRect's size, clipRect's origin at (0, 0).
QImage imageFromViewClipRect(QWidget *view, const QRectF &clipRect);

// Renders the widget's whole area and saves it to the photo album (no completion).
void imagesFromViewToAlbum(QWidget *view);

// The image masked by the mask's grey levels, stretched to the image: black keeps a pixel,
// white clears it, grey keeps it partly. Null when either image is null.
QImage imageWithMask(const QImage &image, const QImage &mask);

// The platform's image orientations.
enum Orientation {
    OrientationUp = 0,
    OrientationDown = 1,
    OrientationLeft = 2,
    OrientationRight = 3,
    OrientationUpMirrored = 4,
    OrientationDownMirrored = 5,
    OrientationLeftMirrored = 6,
    OrientationRightMirrored = 7,
};

// An upright copy of an image stored in that orientation, its longer side at most 500 pixels.
// Throws VLException (VLInternalInconsistencyException, "Invalid image orientation") for an
// orientation outside 0 to 7.
QImage scaleAndRotateImagewith(const QImage &image, int orientation);

// A 1 x 1 image of that colour.
QImage imageFromColor(const QColor &color);

} // namespace VL_Extension

#pragma once

#include "platform/VLEdgeInsets.h"

#include <QImage>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

class QPainter;

// A picture that stretches: a bitmap with its scale (pixels per point, the QImage's device pixel
// ratio) and cap insets in points. Drawn into a larger rectangle, the caps keep their size and
// only the middle span stretches (a nine-slice draw); with zero insets the whole picture scales.
// A null VLImage stands for "no image". A value type; use it on the GUI thread when drawing.
class VLImage {
public:
    VLImage() = default;
    explicit VLImage(QImage image, VLEdgeInsets capInsets = {});

    // The picture among the application's resources (VLBundle) named `name`, with or without its
    // ".png"; a null VLImage when there is none or it cannot be read. A nine-patch picture
    // (".9.png") is read as a plain one here: NinePatchImage reads its stretch marks.
    static VLImage named(const QString &name);
    // Reads the named pictures on a worker of the pool, so that named() hands them out without
    // reading them again (the first window's pictures, while the web engine starts on the main
    // thread). They stay for the process's life. Any thread.
    static void prefetch(const QStringList &names);

    bool isNull() const { return m_image.isNull(); }
    const QImage &image() const { return m_image; }
    QPixmap pixmap() const; // null for a null picture
    qreal scale() const { return m_image.isNull() ? 1.0 : m_image.devicePixelRatio(); }
    QSizeF size() const; // in points
    VLEdgeInsets capInsets() const { return m_capInsets; }

    // The same picture stretching with other insets.
    VLImage resizableImageWithCapInsets(const VLEdgeInsets &insets) const;

    // Draws the picture stretched into target (points of the painter's coordinates).
    void draw(QPainter *painter, const QRectF &target) const;

private:
    QImage m_image;
    VLEdgeInsets m_capInsets;
};

/*
 * Loads pictures by resource name and draws them, stretched around their caps where insets are
 * set. named() asks the shared prefetch store first and falls back to readNamed(), the same reader
 * that prefetch() hands to the store, so both ways resolve a name alike. Sizes and insets are in
 * points; the device pixel ratio converts them to bitmap pixels.
 */
#include "platform/VLImage.h"

#include "platform/VLBundle.h"
#include "platform/VLPrefetched.h"

#include <QPainter>
#include <QPixmap>
#include <qdrawutil.h>

#include <cmath>

VLImage::VLImage(QImage image, VLEdgeInsets capInsets)
    : m_image(std::move(image))
    , m_capInsets(capInsets)
{ }

namespace {

VLPrefetched<QImage> &prefetched()
{
    // Never destroyed: its reads may still run while the process's statics go.
    static auto *const store = new VLPrefetched<QImage>(QStringLiteral("image prefetch"));
    return *store;
}

QImage readNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    QString path = VLBundle::pathForResource(name, QString());
    // The name is tried as given first; "a" then gets a second lookup as "a.png", while "a.png"
    // never becomes "a.png.png".
    if (path.isEmpty() && !name.endsWith(QLatin1String(".png")))
        path = VLBundle::pathForResource(name, QStringLiteral("png"));
    if (path.isEmpty())
        return {};
    return QImage(path);
}

} // namespace

VLImage VLImage::named(const QString &name)
{
    if (const std::optional<QImage> image = prefetched().find(name))
        return VLImage(*image);
    return VLImage(readNamed(name));
}

void VLImage::prefetch(const QStringList &names)
{
    prefetched().prefetch(names, readNamed);
}

QPixmap VLImage::pixmap() const
{
    return m_image.isNull() ? QPixmap() : QPixmap::fromImage(m_image);
}

QSizeF VLImage::size() const
{
    if (m_image.isNull())
        return {};
    // An 80 by 40 pixel bitmap with ratio 2 measures 40 by 20 points.
    return QSizeF(m_image.size()) / m_image.devicePixelRatio();
}

VLImage VLImage::resizableImageWithCapInsets(const VLEdgeInsets &insets) const
{
    return VLImage(m_image, insets);
}

void VLImage::draw(QPainter *painter, const QRectF &target) const
{
    if (m_image.isNull() || target.isEmpty())
        return;
    const QPixmap pixmap = QPixmap::fromImage(m_image);
    // Grows outward to whole coordinates: a span from 0.5 to 10.2 is drawn from 0 to 11.
    const QRect rect = target.toAlignedRect();
    if (m_capInsets.isZero()) {
        painter->drawPixmap(rect, pixmap);
        return;
    }
    // qDrawBorderPixmap measures the source margins in pixels, the target margins in points.
    const qreal s = scale();
    const QMargins targetMargins(std::lround(m_capInsets.left), std::lround(m_capInsets.top),
        std::lround(m_capInsets.right), std::lround(m_capInsets.bottom));
    // With a left inset of 6 and a scale of 2, 12 source pixels fill a cap 6 points wide.
    const QMargins sourceMargins(std::lround(m_capInsets.left * s), std::lround(m_capInsets.top * s),
        std::lround(m_capInsets.right * s), std::lround(m_capInsets.bottom * s));
    qDrawBorderPixmap(painter, rect, targetMargins, pixmap, pixmap.rect(), sourceMargins);
}

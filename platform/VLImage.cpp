#include "platform/VLImage.h"

#include "platform/VLBundle.h"
#include "platform/VLDispatch.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <qdrawutil.h>

#include <cmath>
#include <mutex>

VLImage::VLImage(QImage image, VLEdgeInsets capInsets)
    : m_image(std::move(image))
    , m_capInsets(capInsets)
{ }

namespace {

struct Prefetched {
    std::mutex lock;
    QHash<QString, QImage> images;
};

Prefetched &prefetched()
{
    static Prefetched store;
    return store;
}

QImage readNamed(const QString &name)
{
    if (name.isEmpty())
        return {};
    QString path = VLBundle::pathForResource(name, QString());
    if (path.isEmpty() && !name.endsWith(QLatin1String(".png")))
        path = VLBundle::pathForResource(name, QStringLiteral("png"));
    if (path.isEmpty())
        return {};
    return QImage(path);
}

} // namespace

VLImage VLImage::named(const QString &name)
{
    {
        Prefetched &store = prefetched();
        const std::lock_guard<std::mutex> guard(store.lock);
        const auto found = store.images.constFind(name);
        if (found != store.images.cend())
            return VLImage(*found);
    }
    return VLImage(readNamed(name));
}

void VLImage::prefetch(const QStringList &names)
{
    VLDispatch::globalAsync([names] {
        for (const QString &name : names) {
            const QImage image = readNamed(name);
            if (image.isNull())
                continue;
            Prefetched &store = prefetched();
            const std::lock_guard<std::mutex> guard(store.lock);
            store.images.insert(name, image);
        }
    });
}

QPixmap VLImage::pixmap() const
{
    return m_image.isNull() ? QPixmap() : QPixmap::fromImage(m_image);
}

QSizeF VLImage::size() const
{
    if (m_image.isNull())
        return {};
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
    const QRect rect = target.toAlignedRect();
    if (m_capInsets.isZero()) {
        painter->drawPixmap(rect, pixmap);
        return;
    }
    // qDrawBorderPixmap measures the source margins in pixels, the target margins in points.
    const qreal s = scale();
    const QMargins targetMargins(std::lround(m_capInsets.left), std::lround(m_capInsets.top),
        std::lround(m_capInsets.right), std::lround(m_capInsets.bottom));
    const QMargins sourceMargins(std::lround(m_capInsets.left * s), std::lround(m_capInsets.top * s),
        std::lround(m_capInsets.right * s), std::lround(m_capInsets.bottom * s));
    qDrawBorderPixmap(painter, rect, targetMargins, pixmap, pixmap.rect(), sourceMargins);
}

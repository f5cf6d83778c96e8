/*
 * Makes an image stretchable by its cap insets and converts the resulting record to and from a
 * byte archive. encode() and decode() must agree on field order, stream version and float
 * precision, because the stream does not describe its numbers. The pixels travel as PNG, with
 * their scale stored beside them and put back on decoding.
 */
#include "core/Utils/VLResizableImage.h"

#include <QBuffer>
#include <QDataStream>
#include <QIODevice>

namespace {

// A keyed archive in a small binary form: a magic and version, then each key followed by its
// value. Read back field by field (never as arbitrary QVariants), so a planted or damaged file
// can only fail to decode.
constexpr quint32 kMagic = 0x564C5249; // "VLRI"
constexpr quint16 kVersion = 1;

} // namespace

VLResizableImage::VLResizableImage(const VLImage &image, const VLEdgeInsets &capInsets)
    : m_image(resizeImageWithCapsInsets(image, capInsets))
    , m_caps(capInsets)
    , m_scale(static_cast<float>(image.scale()))
{ }

VLImage VLResizableImage::resizeImageWithCapsInsets(const VLImage &image, const VLEdgeInsets &insets)
{
    if (image.capInsets() == insets)
        return image;
    return image.resizableImageWithCapInsets(insets);
}

QByteArray VLResizableImage::encode() const
{
    QByteArray png;
    if (!m_image.isNull()) {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImage pixels = m_image.image();
        // pixels is a copy of its own, so resetting its ratio leaves m_image as it was.
        pixels.setDevicePixelRatio(1);
        pixels.save(&buffer, "PNG");
    }
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    // Each floating-point value takes four bytes; decode() must use the same setting or every
    // later field would be read from the wrong offset.
    out.setFloatingPointPrecision(QDataStream::SinglePrecision);
    out << kMagic << kVersion;
    out << QStringLiteral("scale") << m_scale;
    out << QStringLiteral("caps") << m_caps.top << m_caps.left << m_caps.bottom << m_caps.right;
    out << QStringLiteral("image") << png;
    return data;
}

std::optional<VLResizableImage> VLResizableImage::decode(const QByteArray &data)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_6_0);
    in.setFloatingPointPrecision(QDataStream::SinglePrecision);
    quint32 magic = 0;
    quint16 version = 0;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion)
        return std::nullopt;

    QString scaleKey, capsKey, imageKey;
    float scale = 0;
    VLEdgeInsets caps;
    QByteArray png;
    in >> scaleKey >> scale >> capsKey >> caps.top >> caps.left >> caps.bottom >> caps.right >> imageKey
        >> png;
    // atEnd() rejects trailing bytes, and !(scale > 0) rejects NaN as well as zero and negative
    // scales.
    if (in.status() != QDataStream::Ok || !in.atEnd() || scaleKey != QLatin1String("scale")
        || capsKey != QLatin1String("caps") || imageKey != QLatin1String("image") || !(scale > 0))
        return std::nullopt;

    VLResizableImage record;
    record.m_scale = scale;
    record.m_caps = caps;
    // encode() writes empty PNG data for a null image, so this is a valid record and not a
    // failure.
    if (!png.isEmpty()) {
        QImage pixels;
        if (!pixels.loadFromData(png, "PNG"))
            return std::nullopt;
        // The caps are in points, so the ratio is restored before they are applied: at scale 2, a
        // 40-pixel-wide PNG is 20 points wide.
        pixels.setDevicePixelRatio(scale);
        record.m_image = resizeImageWithCapsInsets(VLImage(pixels), caps);
    }
    return record;
}

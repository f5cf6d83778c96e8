#pragma once

#include "platform/VLEdgeInsets.h"
#include "platform/VLImage.h"

#include <QByteArray>
#include <optional>

// The record kept in the nine-patch disk cache for one name: the stretchable image, its cap
// insets (points) and its scale. Archived as the keys "scale", "caps" and "image" (PNG data).
class VLResizableImage {
public:
    VLResizableImage() = default;
    // Stores resizeImageWithCapsInsets(image, insets), the insets and the image's own scale.
    VLResizableImage(const VLImage &image, const VLEdgeInsets &capInsets);

    // The image made stretchable with the insets; the image itself when it already has them.
    static VLImage resizeImageWithCapsInsets(const VLImage &image, const VLEdgeInsets &insets);

    // The archive form. decode() gives nothing for data that is not such an archive (damaged or
    // foreign); a record whose image was null decodes with a null image.
    QByteArray encode() const;
    static std::optional<VLResizableImage> decode(const QByteArray &data);

    const VLImage &image() const { return m_image; }
    void setImage(const VLImage &image) { m_image = image; }
    VLEdgeInsets caps() const { return m_caps; }
    void setCaps(const VLEdgeInsets &caps) { m_caps = caps; }
    float scale() const { return m_scale; }
    void setScale(float scale) { m_scale = scale; }

private:
    VLImage m_image;
    VLEdgeInsets m_caps;
    float m_scale = 1;
};

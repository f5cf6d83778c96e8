#include "core/Utils/NinePatchImage.h"

#include "core/Utils/VLResizableImage.h"
#include "core/Utils/VL_Extension.h"
#include "platform/VLAppHome.h"
#include "platform/VLAssert.h"
#include "platform/VLBundle.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QLoggingCategory>
#include <QSaveFile>

#include <memory>

Q_LOGGING_CATEGORY(lcNinePatch, "vl.core.ninepatch")

namespace {

const QString kSuffix = QStringLiteral(".9.png");

std::unique_ptr<QHash<QString, VLImage>> &memoryCache()
{
    VL_ASSERT_MAIN_THREAD();
    static std::unique_ptr<QHash<QString, VLImage>> cache;
    return cache;
}

QString diskCacheFolder()
{
    return VLAppHome::temporaryPath() + QStringLiteral("/ninePatchImages");
}

} // namespace

VLImage NinePatchImage::imageCacheWithName(const QString &name)
{
    auto &cache = memoryCache();
    if (!cache) {
        cache = std::make_unique<QHash<QString, VLImage>>();
        qCDebug(lcNinePatch) << "init memory cache ...";
    }
    const auto found = cache->constFind(name);
    if (found != cache->constEnd())
        return *found;
    VLImage image = imageWithName(name);
    if (!image.isNull())
        cache->insert(name, image);
    return image;
}

VLImage NinePatchImage::imageWithName(const QString &name)
{
    const QString archivePath = ninePatchImageCachePath() + QLatin1Char('/') + name + kSuffix;
    QFile archive(archivePath);
    if (archive.open(QIODevice::ReadOnly)) {
        const auto record = VLResizableImage::decode(archive.readAll());
        if (!record)
            qCWarning(lcNinePatch) << "damaged nine-patch archive" << archivePath;
        else if (!record->image().isNull())
            return record->image();
    }

    const QString resource = VLBundle::pathForResource(name + QStringLiteral(".9"), QStringLiteral("png"));
    const VLImage image = resource.isEmpty() ? VLImage() : ninePatchImageFromFile(resource);
    const VLResizableImage record(image, image.capInsets());
    QSaveFile out(archivePath);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(record.encode());
        out.commit();
    }
    return record.image();
}

void NinePatchImage::clearMemoryCache()
{
    memoryCache().reset();
}

VLImage NinePatchImage::ninePatchImageFromFile(const QString &path)
{
    QImage file;
    if (!file.load(path))
        return {};
    const qreal scale = file.devicePixelRatio();
    const int w = int(file.width() / scale);
    const int h = int(file.height() / scale);

    const QImage top = VL_Extension::imageAtRect(file, QRectF(1, 0, w - 2, 1));
    const QImage left = VL_Extension::imageAtRect(file, QRectF(0, 1, 1, h - 2));
    const QImage centre = VL_Extension::imageAtRect(file, QRectF(1, 1, w - 2, h - 2));
    if (centre.isNull())
        return {};

    VLRange x = rangeOfBlackPiexlInImageVertical(top, false);
    VLRange y = rangeOfBlackPiexlInImageVertical(left, true);
    if (x.location == VLNotFound)
        x.location = 0;
    if (y.location == VLNotFound)
        y.location = 0;

    const int cw = int(centre.width() / scale);
    const int ch = int(centre.height() / scale);
    VLEdgeInsets insets;
    insets.top = float(y.location);
    insets.left = float(x.location);
    insets.bottom = float(std::max<std::int64_t>(0, ch - y.location - y.length));
    insets.right = float(std::max<std::int64_t>(0, cw - x.location - x.length));
    return VLImage(centre, insets);
}

VLRange NinePatchImage::rangeOfBlackPiexlInImageVertical(const QImage &image, bool vertical)
{
    if (image.isNull())
        return {};
    // The scan runs over pixels whatever the scale; the result is converted to points.
    const QImage pixels = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int count = vertical ? pixels.height() : pixels.width();
    VLRange range;
    for (int i = 0; i < count; ++i) {
        const uchar *p = vertical ? pixels.constScanLine(i) : pixels.constScanLine(0) + 4 * i;
        const bool marker = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
        if (marker) {
            if (range.location == VLNotFound)
                range.location = i;
            ++range.length;
        } else if (range.location != VLNotFound) {
            break;
        }
    }
    const qreal scale = image.devicePixelRatio();
    if (range.location != VLNotFound)
        range.location = std::int64_t(range.location / scale);
    range.length = std::int64_t(range.length / scale);
    return range;
}

QString NinePatchImage::ninePatchImageCachePath()
{
    const QString folder = diskCacheFolder();
    QDir().mkpath(folder);
    return folder;
}

void NinePatchImage::deleteDiskCache()
{
    QDir(diskCacheFolder()).removeRecursively();
}

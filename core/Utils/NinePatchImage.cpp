#include "core/Utils/NinePatchImage.h"

#include "core/Utils/VLResizableImage.h"
#include "core/Utils/VL_Extension.h"
#include "platform/VLAppHome.h"
#include "platform/VLAssert.h"
#include "platform/VLBundle.h"
#include "platform/VLPrefetched.h"
#include "platform/VLWorker.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSet>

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

// The archives' writes, each synced: on a thread of their own, where a busy disk holds up no other
// work. One not started at the quit is dropped: the cache is made again at the next start anyway.
// Never destroyed, like the store below.
VLWorker &archiveWrites()
{
    static auto *const worker = new VLWorker(
        { QStringLiteral("nine-patch archives"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Drop });
    return *worker;
}

VLPrefetched<VLImage> &prefetched()
{
    // Never destroyed: its reads may still run while the process's statics go.
    static auto *const store = new VLPrefetched<VLImage>(QStringLiteral("nine-patch prefetch"));
    return *store;
}

VLImage readResource(const QString &name)
{
    const QString resource = VLBundle::pathForResource(name + QStringLiteral(".9"), QStringLiteral("png"));
    return resource.isEmpty() ? VLImage() : NinePatchImage::ninePatchImageFromFile(resource);
}

// What this process archived in a folder it emptied (deleteDiskCache()) and nobody else writes:
// handed back from memory, so that the main thread never reads the folder (a busy disk holds a
// read or a look-up there behind the archives' own writes for a tenth of a second and more).
struct ArchiveMirror {
    QSet<QString> ownFolders;
    QHash<QString, VLImage> archived; // by the archive's path
};

ArchiveMirror &archiveMirror()
{
    VL_ASSERT_MAIN_THREAD();
    static ArchiveMirror mirror;
    return mirror;
}

VLImage prefetchedOrRead(const QString &name)
{
    if (const std::optional<VLImage> image = prefetched().find(name))
        return *image;
    return readResource(name);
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
    const QString folder = diskCacheFolder();
    const QString archivePath = folder + QLatin1Char('/') + name + kSuffix;
    ArchiveMirror &mirror = archiveMirror();
    const bool ownFolder = mirror.ownFolders.contains(folder);
    if (ownFolder) {
        const auto kept = mirror.archived.constFind(archivePath);
        if (kept != mirror.archived.cend())
            return *kept;
    } else {
        QFile archive(archivePath);
        if (archive.open(QIODevice::ReadOnly)) {
            const auto record = VLResizableImage::decode(archive.readAll());
            if (!record)
                qCWarning(lcNinePatch) << "damaged nine-patch archive" << archivePath;
            else if (!record->image().isNull())
                return record->image();
        }
    }

    const VLImage image = prefetchedOrRead(name);
    const VLResizableImage record(image, image.capInsets());
    if (ownFolder && !record.image().isNull())
        mirror.archived.insert(archivePath, record.image());
    // The archive only spares a later reading the decoding; its encoding and durable write (tens
    // of milliseconds at start, when every bar image is read), and the folder it goes to, stay off
    // the main thread. A write the disk refuses leaves no archive (the image is read from the
    // resources again next time).
    archiveWrites().post([archivePath, record] {
        ninePatchImageCachePath();
        QString error;
        if (!VLAppHome::writePrivateFile(archivePath, record.encode(), &error))
            qCWarning(lcNinePatch) << "could not keep the nine-patch archive" << archivePath << ":" << error;
    });
    return record.image();
}

void NinePatchImage::prefetch(const QStringList &names)
{
    prefetched().prefetch(names, readResource);
}

void NinePatchImage::clearMemoryCache()
{
    memoryCache().reset();
}

VLImage NinePatchImage::ninePatchImageFromFile(const QString &path, NinePatchReading reading)
{
    QImage file;
    if (!file.load(path))
        return {};
    const bool older = reading == NinePatchReading::Older;
    const qreal scale = file.devicePixelRatio();
    const int w = int(file.width() / scale);
    const int h = int(file.height() / scale);

    const QImage top = VL_Extension::imageAtRect(file, QRectF(1, 0, w - 2, 1));
    const QImage left = VL_Extension::imageAtRect(file, QRectF(0, 1, 1, h - 2));
    const QImage centre = VL_Extension::imageAtRect(file, QRectF(1, 1, w - 2, h - 2));
    if (centre.isNull())
        return {};

    const VLRange x = rangeOfBlackPiexlInImageVertical(top, false, reading);
    const VLRange y = rangeOfBlackPiexlInImageVertical(left, true, reading);
    const qreal leftCap = x.location == VLNotFound ? 0 : qreal(x.location);
    const qreal topCap = y.location == VLNotFound ? 0 : qreal(y.location);
    // The current reading stretches the marked run and counts the centre in whole points; the
    // older one stretches one point after each cap of the centre's exact size.
    const QSizeF points = QSizeF(centre.size()) / scale;
    const QSizeF size = older ? points : QSizeF(int(points.width()), int(points.height()));
    const qreal stretchX = older ? 1 : qreal(x.length);
    const qreal stretchY = older ? 1 : qreal(y.length);
    VLEdgeInsets insets;
    insets.top = float(topCap);
    insets.left = float(leftCap);
    insets.bottom = float(std::max<qreal>(0, size.height() - topCap - stretchY));
    insets.right = float(std::max<qreal>(0, size.width() - leftCap - stretchX));
    return VLImage(centre, insets);
}

VLRange NinePatchImage::rangeOfBlackPiexlInImageVertical(
    const QImage &image, bool vertical, NinePatchReading reading)
{
    if (image.isNull())
        return {};
    const bool older = reading == NinePatchReading::Older;
    // The scan runs over pixels whatever the scale. The older reading skips both ends of the
    // strip, takes black with any alpha and counts every such pixel, and answers in pixels.
    const QImage pixels
        = image.convertToFormat(older ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied);
    const int count = vertical ? pixels.height() : pixels.width();
    VLRange range;
    for (int i = older ? 1 : 0; i < (older ? count - 1 : count); ++i) {
        const uchar *p = vertical ? pixels.constScanLine(i) : pixels.constScanLine(0) + 4 * i;
        const bool marker = p[0] == 0 && p[1] == 0 && p[2] == 0 && (older ? p[3] > 0 : p[3] == 255);
        if (marker) {
            if (range.location == VLNotFound)
                range.location = i;
            ++range.length;
        } else if (!older && range.location != VLNotFound) {
            break;
        }
    }
    if (older)
        return range;
    const qreal scale = image.devicePixelRatio();
    if (range.location != VLNotFound)
        range.location = std::int64_t(range.location / scale);
    range.length = std::int64_t(range.length / scale);
    return range;
}

QString NinePatchImage::ninePatchImageCachePath()
{
    const QString folder = diskCacheFolder();
    return VLAppHome::ensurePrivateFolder(folder);
}

void NinePatchImage::deleteDiskCache()
{
    const QString folder = diskCacheFolder();
    QDir(folder).removeRecursively();
    // From now on the folder holds what this process archives there, and that is kept in memory.
    ArchiveMirror &mirror = archiveMirror();
    mirror.ownFolders.insert(folder);
    for (auto it = mirror.archived.begin(); it != mirror.archived.end();)
        it = it.key().startsWith(folder + QLatin1Char('/')) ? mirror.archived.erase(it) : std::next(it);
}

#include "platform/VLPhotoAlbum.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QStandardPaths>

namespace {

QMutex &albumMutex()
{
    static QMutex mutex;
    return mutex;
}

QString &overridePath()
{
    static QString path;
    return path;
}

} // namespace

QString VLPhotoAlbum::albumPath()
{
    {
        QMutexLocker lock(&albumMutex());
        if (!overridePath().isEmpty())
            return overridePath();
    }
    const QString fromEnvironment = qEnvironmentVariable("VL_PICTURES_DIR");
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    return pictures.isEmpty() ? QDir::homePath() + QStringLiteral("/Pictures") : pictures;
}

void VLPhotoAlbum::setAlbumPath(const QString &path)
{
    QMutexLocker lock(&albumMutex());
    overridePath() = path;
}

QString VLPhotoAlbum::saveImage(const QImage &image, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (image.isNull())
        return fail(QStringLiteral("The picture is empty."));
    const QDir dir(albumPath());
    if (!dir.mkpath(QStringLiteral(".")))
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(dir.path()));

    const QString stem
        = QStringLiteral("IMG_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // NewOnly makes the name unique even against another process saving at the same moment.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0 ? stem + QStringLiteral(".png")
                                          : QStringLiteral("%1_%2.png").arg(stem).arg(attempt);
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists())
                continue;
            return fail(file.errorString());
        }
        if (!image.save(&file, "PNG")) {
            file.remove();
            return fail(QStringLiteral("The picture cannot be written to %1.").arg(file.fileName()));
        }
        return file.fileName();
    }
    return fail(QStringLiteral("No free file name in %1.").arg(dir.path()));
}

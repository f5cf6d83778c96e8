#include "platform/VLPhotoAlbum.h"

#include "platform/VLWorker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStandardPaths>

#include <unistd.h>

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

// Makes the folder and those of its parents that are missing, each private to the user; folders
// that exist are left as they are. Whether the folder is there.
bool makeFolder(const QString &path)
{
    QStringList missing;
    QFileInfo folder(QDir::cleanPath(QDir(path).absolutePath()));
    while (!folder.exists() && !folder.isRoot()) {
        missing.prepend(folder.absoluteFilePath());
        folder = QFileInfo(folder.absolutePath());
    }
    for (const QString &made : missing)
        QDir().mkdir(made, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return QFileInfo(path).isDir();
}

// The worker the pictures go to disk on: in the order handed over, and the quit writes them all.
VLWorker &albumWorker()
{
    // Never destroyed: the end of the process quits the workers, not the statics' destruction.
    static auto *const worker = new VLWorker(
        { QStringLiteral("photo album"), VLWorker::Runner::OwnThread, VLWorker::AtQuit::Finish });
    return *worker;
}

struct Saved {
    QString path;
    QString error;
};

void saveOnWorker(std::function<QImage()> picture, QObject *context, VLPhotoAlbum::Answer answer)
{
    const QString folder = VLPhotoAlbum::albumPath();
    albumWorker().postAndReply<Saved>(
        [picture = std::move(picture), folder] {
            Saved saved;
            saved.path = VLPhotoAlbum::saveImageIn(folder, picture(), &saved.error);
            return saved;
        },
        [answer = std::move(answer)](VLWorker::Result<Saved> result) {
            if (!answer)
                return;
            if (result.value)
                answer(result.value->path, result.value->error);
            else
                answer(QString(), result.failure);
        },
        context);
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
    return saveImageIn(albumPath(), image, error);
}

QString VLPhotoAlbum::saveImageIn(const QString &folder, const QImage &image, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (image.isNull())
        return fail(QStringLiteral("The picture is empty."));
    if (!makeFolder(folder))
        return fail(QStringLiteral("The folder %1 cannot be created.").arg(folder));
    const QDir dir(folder);

    const QString stem
        = QStringLiteral("IMG_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    // NewOnly makes the name unique even against another process saving at the same moment.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString name = attempt == 0 ? stem + QStringLiteral(".png")
                                          : QStringLiteral("%1_%2.png").arg(stem).arg(attempt);
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
            if (file.exists())
                continue;
            return fail(file.errorString());
        }
        // On disk before the save answers; a write cut short leaves nothing behind.
        const bool written = image.save(&file, "PNG") && file.flush() && ::fsync(file.handle()) == 0;
        if (!written) {
            const QString reason = file.error() != QFileDevice::NoError ? file.errorString() : QString();
            // Closed first: QFile::remove() keeps a file whose close failed (the buffered bytes a
            // full disk refuses).
            file.close();
            QFile::remove(file.fileName());
            return fail(
                QStringLiteral("The picture cannot be written to %1%2.")
                    .arg(file.fileName(), reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
        }
        return file.fileName();
    }
    return fail(QStringLiteral("No free file name in %1.").arg(dir.path()));
}

void VLPhotoAlbum::saveImageInBackground(const QImage &image, QObject *context, Answer answer)
{
    saveOnWorker([image] { return image; }, context, std::move(answer));
}

void VLPhotoAlbum::saveEncodedImageInBackground(const QByteArray &bytes, QObject *context, Answer answer)
{
    saveOnWorker([bytes] { return QImage::fromData(bytes); }, context, std::move(answer));
}

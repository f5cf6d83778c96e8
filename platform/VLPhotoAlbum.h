#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class QObject;

// The "photo album" of this platform: pictures saved to it become PNG files with unique names in
// the user's Pictures folder (QStandardPaths::PicturesLocation). $VL_PICTURES_DIR, or
// setAlbumPath(), points it elsewhere (tests). No albums, no thumbnails, no library listing.
// A saved picture is private to the user (mode 0600, as the downloads are) and on disk when its
// save answers; a folder of the album that is missing is made private too (0700), one that exists
// keeps its mode. Thread-safe.
class VLPhotoAlbum {
public:
    static QString albumPath();
    static void setAlbumPath(const QString &path); // empty: back to the environment or the default

    // Writes the picture as a new PNG file; returns its path, or an empty text and the reason in
    // *error when the picture is null or the file cannot be written (a write cut short, by a full
    // disk say, leaves no file). An existing file is never replaced. It encodes and waits for the
    // disk: not on the main thread, which has saveImageInBackground().
    static QString saveImage(const QImage &image, QString *error = nullptr);
    static QString saveImageIn(const QString &folder, const QImage &image, QString *error = nullptr);

    // saveImage() on a worker of the album's own, into the album albumPath() names at the call;
    // the answer (the file's path, or an empty path and the reason) comes on the main thread while
    // context lives. The quit waits for the pictures handed over. Main thread.
    using Answer = std::function<void(const QString &path, const QString &error)>;
    static void saveImageInBackground(const QImage &image, QObject *context, Answer answer);
    // The same for a picture still in its file format's bytes (decoded on the worker: a large
    // picture takes long to decode); bytes that are no picture are answered with the reason.
    static void saveEncodedImageInBackground(const QByteArray &bytes, QObject *context, Answer answer);
};

#pragma once

#include <QImage>
#include <QString>

// The "photo album" of this platform: pictures saved to it become PNG files with unique names in
// the user's Pictures folder (QStandardPaths::PicturesLocation). $VL_PICTURES_DIR, or
// setAlbumPath(), points it elsewhere (tests). No albums, no thumbnails, no library listing.
// Thread-safe.
class VLPhotoAlbum {
public:
    static QString albumPath();
    static void setAlbumPath(const QString &path); // empty: back to the environment or the default

    // Writes the picture as a new PNG file; returns its path, or an empty text and the reason in
    // *error when the picture is null or the file cannot be written. An existing file is never
    // replaced.
    static QString saveImage(const QImage &image, QString *error = nullptr);
};

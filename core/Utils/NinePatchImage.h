#pragma once

#include "platform/VLImage.h"
#include "platform/VLRange.h"

#include <QImage>
#include <QString>
#include <QStringList>

// Stretchable images from nine-patch resources ("<name>.9.png"): the picture inside a one-point
// border whose first run of opaque black pixels on the top row marks the horizontally stretching
// span and on the left column the vertically stretching one. Each name's markers are read once
// per run: the finished image is archived in the folder "ninePatchImages" of the application's
// temporary folder (deleted at every start by deleteDiskCache()) and optionally kept in a memory
// cache. Once this process has emptied the folder, it is the folder's only writer: what it
// archives there is also kept in memory and handed back from there, never read from the disk on
// the main thread. A null VLImage means no image. GUI thread only: the memory cache is not locked
// (asserted in checking builds).
// How the markers of a nine-patch file are read.
enum class NinePatchReading {
    // The first run of opaque black pixels, in points; the marked run stretches.
    Current,
    // As the older image helpers read them: every black pixel with any alpha between the strip's
    // two end pixels counts, in pixels whatever the scale, and the image stretches by one point
    // after its left and top caps.
    Older,
};

class NinePatchImage {
public:
    // The memory cache first; on a miss imageWithName(), a non-null result then cached.
    static VLImage imageCacheWithName(const QString &name);
    // Through the disk cache (its copy in memory, in a folder this process emptied); on a miss the
    // resource name + ".9" of type "png" is read, and archived off the main thread.
    static VLImage imageWithName(const QString &name);
    static void clearMemoryCache();

    // The stretchable image of a .9.png file; null when it cannot be read as an image. The one
    // nine-patch reader: VLImageUtils forwards here with NinePatchReading::Older.
    static VLImage ninePatchImageFromFile(
        const QString &path, NinePatchReading reading = NinePatchReading::Current);
    // The marker pixels along the image's first row (vertical false) or first column (vertical
    // true), read as the reading says; VLNotFound and 0 when there are none.
    static VLRange rangeOfBlackPiexlInImageVertical(
        const QImage &image, bool vertical, NinePatchReading reading = NinePatchReading::Current);

    // Reads the named resources' pictures and marks on a worker of the pool, for imageWithName() to
    // take instead of reading them again (the first window's, while the web engine starts on the
    // main thread). They stay for the process's life. Any thread.
    static void prefetch(const QStringList &names);

    // The disk cache folder, created on every call (errors ignored).
    static QString ninePatchImageCachePath();
    // Removes the disk cache folder with everything in it (start-up; errors ignored); this process
    // is its only writer from then on.
    static void deleteDiskCache();
};

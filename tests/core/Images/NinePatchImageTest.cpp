/*
 * Checks how nine-patch files become stretchable images and how those are kept between readings.
 * The first tests write small files with writeNinePatch and compare the size and cap insets read
 * from their marker pixels, then draw one to see which part stretches. The others follow named
 * resources through a disk archive, written in the background, and the copies held in memory.
 * Those need a fixed order: drain the workers before looking at or replacing an archive, and
 * remember that deleteDiskCache changes where later readings come from. The last one covers the
 * separate reader in VLImageUtils, which measures markers differently.
 */
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VLImageUtils.h"
#include "core/Utils/VLResizableImage.h"
#include "platform/VLAppHome.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFile>
#include <QPainter>

#include <gtest/gtest.h>

#include <vector>

namespace {

// A span of marker pixels. Indexes count the transparent ring, so index 1 in the file is index 0
// of the picture inside it.
struct Run {
    int first; // pixel index in the file's row or column
    int length;
    int alpha = 255;
};

// Writes a nine-patch file of width x height pixels: a grey picture inside a transparent ring
// with the given marker runs on the top row and left column.
QString writeNinePatch(const QString &folder, const QString &name, int width, int height,
    const std::vector<Run> &top, const std::vector<Run> &left)
{
    QImage file(width, height, QImage::Format_ARGB32);
    file.fill(Qt::transparent);
    // Starting at 1 and stopping one short leaves the outermost pixels transparent. The marker
    // loops below then write only into row 0 and column 0.
    for (int y = 1; y < height - 1; ++y)
        for (int x = 1; x < width - 1; ++x)
            file.setPixel(x, y, qRgba(120, 120, 120, 255));
    for (const Run &run : top)
        for (int x = run.first; x < run.first + run.length; ++x)
            file.setPixel(x, 0, qRgba(0, 0, 0, run.alpha));
    for (const Run &run : left)
        for (int y = run.first; y < run.first + run.length; ++y)
            file.setPixel(0, y, qRgba(0, 0, 0, run.alpha));
    const QString path = folder + QLatin1Char('/') + name;
    // EXPECT, not ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_TRUE(file.save(path, "PNG"));
    return path;
}

class NinePatchImageTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The memory cache is static, so images read by an earlier test would otherwise answer for
        // this one.
        NinePatchImage::clearMemoryCache();
        addCleanup([] {
            // Readings archive in the background. Waiting here keeps such a write from landing
            // after the test's home folder is gone.
            EXPECT_TRUE(VLWait::drainWorkers());
            NinePatchImage::clearMemoryCache();
        });
    }
    QString archivePath(const QString &name) const
    {
        return NinePatchImage::ninePatchImageCachePath() + QLatin1Char('/') + name + QStringLiteral(".9.png");
    }
    // Replaces whatever a reading still writes in the background.
    void writeArchive(const QString &name, const VLResizableImage &record) const
    {
        EXPECT_TRUE(VLWait::drainWorkers());
        ASSERT_TRUE(VLTestFiles::writeFile(archivePath(name), record.encode()));
    }
};

// Insets are in the order top, left, bottom, right. The unmarked remainder after the first run
// becomes the bottom or right cap.
struct MarkerCase {
    const char *what;
    const char *fileName;
    int width, height; // pixels
    std::vector<Run> top, left;
    QSizeF size; // points
    VLEdgeInsets insets;
};

TEST_F(NinePatchImageTest, MarkersGiveSizeAndCapInsets)
{
    // First case: the top run at 5 is picture column 4, so left is 4 and right is 18 - 4 - 4 = 10;
    // the left run at 3 gives top 2 and bottom 8 - 2 - 2 = 4. In the double density case the ring
    // counts as one point, two pixels: 40 pixels are 20 points less 2, so 18, and the run at pixel
    // 6 is point 3, less 1, so left is 2 and right is 18 - 2 - 4 = 12.
    const std::vector<MarkerCase> cases = {
        { "one run each way", "a.9.png", 20, 10, { { 5, 4 } }, { { 3, 2 } }, { 18, 8 }, { 2, 4, 4, 10 } },
        { "no top marker: the whole width is cap", "b.9.png", 20, 10, {}, { { 3, 2 } }, { 18, 8 },
            { 2, 0, 4, 18 } },
        { "only the first run counts", "c.9.png", 20, 10, { { 3, 2 }, { 10, 3 } }, { { 3, 2 } }, { 18, 8 },
            { 2, 2, 4, 14 } },
        { "half-transparent black is no marker", "d.9.png", 20, 10, { { 5, 1, 128 }, { 6, 3 } }, { { 3, 2 } },
            { 18, 8 }, { 2, 5, 4, 10 } },
        { "runs to the far edge", "e.9.png", 12, 12, { { 1, 10 } }, { { 1, 10 } }, { 10, 10 },
            { 0, 0, 0, 0 } },
        { "double density: pixels become points", "f@2x.9.png", 40, 20, { { 6, 8 } }, { { 6, 4 } }, { 18, 8 },
            { 2, 2, 4, 12 } },
    };
    for (const MarkerCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = writeNinePatch(homePath(), c.fileName, c.width, c.height, c.top, c.left);
        const VLImage image = NinePatchImage::ninePatchImageFromFile(path);
        // Fatal, because size and insets of a null image would only add misleading failures.
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), c.size);
        EXPECT_EQ(image.capInsets(), c.insets);
    }
}

TEST_F(NinePatchImageTest, RangeScanOfAStripIsInPoints)
{
    QImage strip(20, 2, QImage::Format_ARGB32);
    strip.fill(Qt::white);
    for (int x = 4; x < 12; ++x)
        strip.setPixel(x, 0, qRgba(0, 0, 0, 255));
    // Black covers pixels 4 to 11, which at ratio 2 is point 2 with length 4. The rest of the
    // strip is opaque white, so being opaque does not make a pixel a marker.
    strip.setDevicePixelRatio(2);
    EXPECT_EQ(NinePatchImage::rangeOfBlackPiexlInImageVertical(strip, false), (VLRange { 2, 4 }));
    // Scanned the other way, the same strip has no marker; that is reported as VLNotFound with
    // length 0, as it is for a null image.
    EXPECT_EQ(NinePatchImage::rangeOfBlackPiexlInImageVertical(strip, true), (VLRange { VLNotFound, 0 }));
    EXPECT_EQ(NinePatchImage::rangeOfBlackPiexlInImageVertical(QImage(), false), (VLRange { VLNotFound, 0 }));
}

TEST_F(NinePatchImageTest, UnreadableFilesGiveNoImage)
{
    const QString junk = homePath() + QStringLiteral("/junk.9.png");
    // Fatal, because without the file on disk this would only repeat the check of an absent path
    // below.
    ASSERT_TRUE(VLTestFiles::writeFile(junk, "not a picture"));
    EXPECT_TRUE(NinePatchImage::ninePatchImageFromFile(junk).isNull());
    EXPECT_TRUE(
        NinePatchImage::ninePatchImageFromFile(homePath() + QStringLiteral("/missing.9.png")).isNull());
    // A name goes through the caches and the resources instead of a path, and an unknown one must
    // also end in a null image.
    EXPECT_TRUE(NinePatchImage::imageWithName(QStringLiteral("No_Such_Image")).isNull());
}

TEST_F(NinePatchImageTest, DrawingStretchesOnlyTheMarkedSpan)
{
    // A 12 x 12 picture: 4-pixel red caps all round, a blue middle that is the stretch span.
    QImage file(14, 14, QImage::Format_ARGB32);
    file.fill(Qt::transparent);
    for (int y = 1; y < 13; ++y)
        for (int x = 1; x < 13; ++x) {
            // In file coordinates the picture covers 1 to 12 and the blue middle 5 to 8. Less the
            // ring, the middle is 4 to 7, which leaves caps of 4 on each side.
            const bool middle = x >= 5 && x < 9 && y >= 5 && y < 9;
            file.setPixel(x, y, middle ? qRgb(0, 0, 255) : qRgb(255, 0, 0));
        }
    for (int i = 5; i < 9; ++i) {
        file.setPixel(i, 0, qRgba(0, 0, 0, 255));
        file.setPixel(0, i, qRgba(0, 0, 0, 255));
    }
    const QString path = homePath() + QStringLiteral("/box.9.png");
    ASSERT_TRUE(file.save(path));
    const VLImage image = NinePatchImage::ninePatchImageFromFile(path);
    ASSERT_EQ(image.capInsets(), (VLEdgeInsets { 4, 4, 4, 4 }));

    QImage target(40, 40, QImage::Format_ARGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    image.draw(&painter, QRectF(0, 0, 40, 40));
    painter.end();
    // Drawn at 40 x 40 the caps stay 4 wide and the middle grows from 4 to 32 pixels, covering 4
    // to 35. So (5, 5) and (34, 34) are blue and 37 and 38 are red. Scaling the whole picture by
    // 40 / 12 would start the blue near 13 and leave (5, 5) red.
    const struct {
        QPoint at;
        QRgb colour;
    } expected[] = {
        { { 1, 1 }, qRgb(255, 0, 0) },
        { { 38, 38 }, qRgb(255, 0, 0) },
        { { 20, 2 }, qRgb(255, 0, 0) },
        { { 2, 20 }, qRgb(255, 0, 0) },
        { { 20, 37 }, qRgb(255, 0, 0) },
        { { 5, 5 }, qRgb(0, 0, 255) },
        { { 20, 20 }, qRgb(0, 0, 255) },
        { { 34, 34 }, qRgb(0, 0, 255) },
    };
    for (const auto &e : expected)
        EXPECT_EQ(target.pixel(e.at), e.colour) << e.at.x() << "," << e.at.y();

    // The same picture at double density keeps its caps in points.
    QImage dense = image.image().scaled(24, 24);
    // 24 pixels at ratio 2 are 12 points, so the caps of 4 points now take 8 source pixels each.
    // The target still has ratio 1, which is why the same table of expected colours applies.
    dense.setDevicePixelRatio(2);
    const VLImage denseImage = VLImage(dense, image.capInsets());
    EXPECT_EQ(denseImage.size(), QSizeF(12, 12));
    // Wipes the first drawing, whose pixels would otherwise satisfy the checks even if nothing
    // were drawn.
    target.fill(Qt::white);
    QPainter densePainter(&target);
    denseImage.draw(&densePainter, QRectF(0, 0, 40, 40));
    densePainter.end();
    for (const auto &e : expected)
        EXPECT_EQ(target.pixel(e.at), e.colour) << "double density " << e.at.x() << "," << e.at.y();
}

TEST_F(NinePatchImageTest, ResourceImagesLoadThroughTheDiskCache)
{
    const QString name = QStringLiteral("Button_Blue_Normal");
    // The folder must not be emptied before this: after deleteDiskCache, readings come from
    // memory, as the next test shows, and the planted record below would not be seen.
    const VLImage first = NinePatchImage::imageWithName(name);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSizeF(24, 32));
    EXPECT_EQ(first.capInsets(), (VLEdgeInsets { 6, 6, 6, 6 }));
    // The archive is written in the background.
    EXPECT_TRUE(VLWait::drainWorkers());
    ASSERT_TRUE(QFile::exists(archivePath(name)));
    EXPECT_TRUE(QFile(archivePath(name)).permissions() & QFileDevice::ReadOwner);

    // The second reading takes the archive, not the resource: a planted record shows through.
    VLResizableImage planted(VLImage(QImage(3, 3, QImage::Format_ARGB32)), { 1, 1, 1, 1 });
    writeArchive(name, planted);
    // The resource is 24 x 32, so a size of 3 x 3 can only come from the planted archive.
    EXPECT_EQ(NinePatchImage::imageWithName(name).size(), QSizeF(3, 3));

    // A damaged archive is replaced by a fresh reading of the resource.
    ASSERT_TRUE(VLTestFiles::writeFile(archivePath(name), "\x01\x02garbage"));
    // The bytes do not decode, and caps of 6 show that the reading fell back to the resource and
    // did not return a null image.
    EXPECT_EQ(NinePatchImage::imageWithName(name).capInsets(), (VLEdgeInsets { 6, 6, 6, 6 }));
    // The replacement is written in the background too; reading the file before the drain could
    // still find the damaged bytes.
    EXPECT_TRUE(VLWait::drainWorkers());
    const auto record = VLResizableImage::decode(VLTestFiles::readFile(archivePath(name)));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->caps(), (VLEdgeInsets { 6, 6, 6, 6 }));
    EXPECT_EQ(record->scale(), 1.0f);

    NinePatchImage::deleteDiskCache();
    // The folder itself goes, not just the files in it.
    EXPECT_FALSE(QDir(VLAppHome::temporaryPath() + QStringLiteral("/ninePatchImages")).exists());
}

// At every start the program empties the folder and is its only writer from then on: what it
// archives there is handed back from memory (a record put there by someone else does not show
// through), never read back on the main thread; the archive is still written.
TEST_F(NinePatchImageTest, AFolderEmptiedThisRunIsReadFromMemory)
{
    const QString name = QStringLiteral("Button_Blue_Normal");
    // Switches to reading from memory. Without this call the planted 3 x 3 record would be
    // returned further down, as in the test above.
    NinePatchImage::deleteDiskCache();
    const VLImage first = NinePatchImage::imageWithName(name);
    ASSERT_FALSE(first.isNull());
    EXPECT_TRUE(VLWait::drainWorkers());
    const auto archived = VLResizableImage::decode(VLTestFiles::readFile(archivePath(name)));
    ASSERT_TRUE(archived);
    EXPECT_EQ(archived->caps(), (VLEdgeInsets { 6, 6, 6, 6 }));

    writeArchive(name, VLResizableImage(VLImage(QImage(3, 3, QImage::Format_ARGB32)), { 1, 1, 1, 1 }));
    const VLImage again = NinePatchImage::imageWithName(name);
    EXPECT_EQ(again.size(), QSizeF(24, 32));
    // Copies of a QImage that share their pixels have the same cacheKey, while a second decoding
    // gets a new one. Equal keys therefore prove that nothing was read again, which equal sizes
    // would not.
    EXPECT_EQ(again.image().cacheKey(), first.image().cacheKey());
    EXPECT_TRUE(NinePatchImage::imageWithName(QStringLiteral("No_Such_Image")).isNull());

    // Emptied again (as by the next start): read anew.
    NinePatchImage::deleteDiskCache();
    EXPECT_NE(NinePatchImage::imageWithName(name).image().cacheKey(), first.image().cacheKey());
}

TEST_F(NinePatchImageTest, APrefetchedResourceIsReadOnceWithItsMarks)
{
    const QString name = QStringLiteral("TabBar_Tab_Current_Pressed");
    // An ordinary reading made before the prefetch, kept as the reference for pixels and insets.
    const VLImage read = NinePatchImage::imageWithName(name);
    ASSERT_FALSE(read.isNull());
    // The unknown name goes along to show that it neither disturbs the one beside it nor turns
    // into an image later.
    NinePatchImage::prefetch({ name, QStringLiteral("No_Such_Image") });
    EXPECT_TRUE(VLWait::drainWorkers());
    // No archive: the prefetched reading is handed out, the same pixels each time.
    NinePatchImage::deleteDiskCache();
    const VLImage first = NinePatchImage::imageWithName(name);
    EXPECT_TRUE(VLWait::drainWorkers()); // its archive
    NinePatchImage::deleteDiskCache();
    const VLImage second = NinePatchImage::imageWithName(name);
    // The folder was emptied between the two readings, yet the pixels are shared. In the test
    // above, without a prefetch, the same step led to a new decoding.
    EXPECT_EQ(first.image().cacheKey(), second.image().cacheKey());
    // Compares the pixels, not the key, because the reference was decoded separately.
    EXPECT_EQ(first.image(), read.image());
    EXPECT_EQ(first.capInsets(), read.capInsets());
    EXPECT_TRUE(NinePatchImage::imageWithName(QStringLiteral("No_Such_Image")).isNull());
}

TEST_F(NinePatchImageTest, MemoryCacheHoldsUntilCleared)
{
    const QString name = QStringLiteral("Navbar_BG");
    const VLImage first = NinePatchImage::imageCacheWithName(name);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.size(), QSizeF(8, 44));

    // Planted behind the cache's back with a size of its own, so the next two checks can tell
    // memory (8 x 44) from disk (5 x 5).
    writeArchive(name, VLResizableImage(VLImage(QImage(5, 5, QImage::Format_ARGB32)), {}));
    EXPECT_EQ(NinePatchImage::imageCacheWithName(name).size(), QSizeF(8, 44));
    NinePatchImage::clearMemoryCache();
    EXPECT_EQ(NinePatchImage::imageCacheWithName(name).size(), QSizeF(5, 5));
}

TEST_F(NinePatchImageTest, ArchiveRoundTripKeepsScaleAndCaps)
{
    QImage pixels(8, 6, QImage::Format_ARGB32);
    pixels.fill(qRgb(10, 20, 30));
    pixels.setDevicePixelRatio(2);
    // An inset of 0.5 is exact in a float, so it can be compared for equality after the round
    // trip. It also shows that insets are not rounded to whole points.
    const VLResizableImage record(VLImage(pixels), { 1, 2, 0.5f, 1 });
    const auto back = VLResizableImage::decode(record.encode());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scale(), 2.0f);
    EXPECT_EQ(back->caps(), (VLEdgeInsets { 1, 2, 0.5f, 1 }));
    // 8 x 6 pixels at ratio 2 are 4 x 3 points; a lost scale would give 8 x 6 here.
    EXPECT_EQ(back->image().size(), QSizeF(4, 3));
    EXPECT_EQ(back->image().capInsets(), (VLEdgeInsets { 1, 2, 0.5f, 1 }));
    EXPECT_EQ(back->image().image().pixel(0, 0), qRgb(10, 20, 30));

    QByteArray truncated = record.encode();
    // A record cut short by a few bytes must give nothing at all, not an image with part of its
    // pixels or insets.
    truncated.chop(3);
    EXPECT_FALSE(VLResizableImage::decode(truncated));
    EXPECT_FALSE(VLResizableImage::decode(QByteArray()));
}

TEST_F(NinePatchImageTest, OlderReadingCountsEveryBlackPixelAndStretchesAfterTheCaps)
{
    // Two runs (x 3-4 and x 9) and a faint black pixel (x 12) on the top row.
    const QString path = writeNinePatch(
        homePath(), QStringLiteral("old.9.png"), 20, 10, { { 3, 2 }, { 9, 1 }, { 12, 1, 40 } }, { { 4, 2 } });
    QImage file(path);
    // The strip starts at column 1, so the marked pixels are 2, 3, 8 and 11. The range starts at
    // the first and its length is their number, 4, not the distance to the last. The pixel of
    // alpha 40 counts here, while NinePatchImage passes over one of alpha 128.
    EXPECT_EQ(VLImageUtils::rangeOfBlackPiexlInImageVertical(
                  VLImageUtils::subImageOfImageInRect(file, { 1, 0, 18, 8 }), false),
        (VLRange { 2, 4 }));
    const VLImage image = VLImageUtils::imageFromFile(path);
    EXPECT_EQ(image.size(), QSizeF(18, 8));
    // Only the start of a run matters to this reader: the single pixel after the cap stretches.
    // Left is 2 and right is 18 - 2 - 1 = 15; the left column's run at 4 gives top 3 and bottom 8
    // - 3 - 1 = 4.
    EXPECT_EQ(image.capInsets(), (VLEdgeInsets { 3, 2, 4, 15 }));
    EXPECT_EQ(VLImageUtils::imageFromFile(homePath() + QStringLiteral("/missing.png")).isNull(), true);
}

} // namespace

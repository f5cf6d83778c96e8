/*
 * Checks the image helpers by size and by single pixels: scaling, cropping, turning, masking,
 * rendering a view and saving it to the album. Most sources are flat colour bands from bands(), so
 * the colour at a sampled point tells which part of the source landed there. Sample points mostly
 * lie a little inside an edge, where smoothing does not blur them. A last test looks at the sound
 * resources and plays one.
 */
#include "core/Utils/VLImageUtils.h"
#include "core/Utils/VLSoundUtils.h"
#include "core/Utils/VL_Extension.h"
#include "platform/VLBundle.h"
#include "platform/VLException.h"
#include "platform/VLPhotoAlbum.h"
#include "tests/support/VLCoreTestHome.h"

#include <QDir>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// qRgb sets alpha to 255, so comparing a pixel with one of these also checks that it is fully
// opaque.
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kYellow = qRgb(255, 255, 0);

// An image of equal vertical bands, left to right.
QImage bands(int width, int height, const std::vector<QRgb> &colours)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Whole-number division can leave columns over, and the clamp below gives them to the last
    // colour: width 10 with 4 colours makes bands of 2, and x = 9 gives 4, clamped to 3. The width
    // must be at least the number of colours, or the band would be 0 wide.
    const int band = width / int(colours.size());
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            image.setPixel(x, y, colours[std::min<size_t>(x / band, colours.size() - 1)]);
    return image;
}

// Looks at alpha alone, since the colour stored under a fully transparent pixel does not matter.
bool clear(const QImage &image, int x, int y)
{
    return qAlpha(image.pixel(x, y)) == 0;
}

using ImageOperationsTest = VLCoreTestHome;

// 200 x 100 shrinks by 0.5 to 100 x 50 and is centred, so the picture fills rows 25 to 74. Rows 26
// and 73 are just inside it, rows 10 and 90 in the empty bands.
TEST_F(ImageOperationsTest, AspectFitLeavesTransparentBands)
{
    const QImage fit
        = VL_Extension::imageByScalingProportionallyToSize(bands(200, 100, { kRed }), { 100, 100 });
    ASSERT_EQ(fit.size(), QSize(100, 100));
    EXPECT_TRUE(clear(fit, 50, 10));
    EXPECT_EQ(fit.pixel(50, 26), kRed);
    EXPECT_EQ(fit.pixel(50, 73), kRed);
    EXPECT_TRUE(clear(fit, 50, 90));
    EXPECT_TRUE(VL_Extension::imageByScalingProportionallyToSize(QImage(), { 10, 10 }).isNull());
}

// The height already fits, so the scale is 1 and 50 columns are cut from each side. What is left
// is source columns 50 to 149: x = 2 shows column 52, green, and x = 97 shows column 147, blue.
TEST_F(ImageOperationsTest, AspectFillCutsTheOverflow)
{
    const QImage source = bands(200, 100, { kRed, kGreen, kBlue, kYellow });
    const QImage fill = VL_Extension::imageByScalingProportionallyToMinimumSize(source, { 100, 100 });
    ASSERT_EQ(fill.size(), QSize(100, 100));
    EXPECT_EQ(fill.pixel(2, 50), kGreen);
    EXPECT_EQ(fill.pixel(97, 50), kBlue);
    EXPECT_EQ(VL_Extension::imageByScalingToSize(source, { 8, 4 }).size(), QSize(8, 4));
}

TEST_F(ImageOperationsTest, CropWorksInPointsAtTheImagesScale)
{
    QImage source = bands(20, 20, { kRed, kBlue });
    // 20 pixels at ratio 2 are 10 points, so the crop at point (4, 1) of 4 x 4 points covers pixel
    // columns 8 to 15. Red ends at column 9: the first column of the part is red, the eighth is
    // column 15, blue.
    source.setDevicePixelRatio(2);
    const QImage part = VL_Extension::imageAtRect(source, { 4, 1, 4, 4 });
    ASSERT_EQ(part.size(), QSize(8, 8));
    EXPECT_EQ(part.devicePixelRatio(), 2.0);
    EXPECT_EQ(part.pixel(0, 0), kRed);
    EXPECT_EQ(part.pixel(7, 0), kBlue);
    // Point (20, 20) lies wholly outside the 10 x 10 point image, so there is nothing to cut out.
    EXPECT_TRUE(VL_Extension::imageAtRect(source, { 20, 20, 5, 5 }).isNull());
}

TEST_F(ImageOperationsTest, RotationTurnsClockwiseOnAFittingCanvas)
{
    // Clockwise, the left end goes to the top: red takes rows 0 to 9 and blue rows 10 to 19.
    // Turned the other way, the colours would be swapped.
    const QImage turned = VL_Extension::imageRotatedByDegrees(bands(20, 10, { kRed, kBlue }), 90);
    ASSERT_EQ(turned.size(), QSize(10, 20));
    EXPECT_EQ(turned.pixel(5, 3), kRed);
    EXPECT_EQ(turned.pixel(5, 16), kBlue);
    // A float is not exactly pi, so the fitted canvas must not grow by a pixel through that tiny
    // error.
    EXPECT_EQ(
        VL_Extension::imageRotatedByRadians(bands(20, 10, { kRed }), float(M_PI)).size(), QSize(20, 10));
}

TEST_F(ImageOperationsTest, OrientationsComeOutUpright)
{
    // The stored 2 x 1 picture is red, blue; each orientation says how it must turn to stand up.
    const struct {
        int orientation;
        QSize size;
        QRgb first; // top-left pixel of the upright result
    } cases[] = {
        { VL_Extension::OrientationUp, { 2, 1 }, kRed },
        { VL_Extension::OrientationDown, { 2, 1 }, kBlue },
        { VL_Extension::OrientationLeft, { 1, 2 }, kBlue },
        { VL_Extension::OrientationRight, { 1, 2 }, kRed },
        { VL_Extension::OrientationUpMirrored, { 2, 1 }, kBlue },
        { VL_Extension::OrientationDownMirrored, { 2, 1 }, kRed },
        { VL_Extension::OrientationLeftMirrored, { 1, 2 }, kRed },
        { VL_Extension::OrientationRightMirrored, { 1, 2 }, kBlue },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QImage upright
            = VL_Extension::scaleAndRotateImagewith(bands(2, 1, { kRed, kBlue }), c.orientation);
        EXPECT_EQ(upright.size(), c.size);
        // With two pixels in the picture, the first one settles where the other lies. The size
        // tells the sideways orientations, which swap width and height, from the rest.
        EXPECT_EQ(upright.pixel(0, 0), c.first);
    }
    // The longer side is limited to 500: 1000 x 400 becomes 500 x 200, and the quarter turn then
    // swaps the sides.
    EXPECT_EQ(
        VL_Extension::scaleAndRotateImagewith(bands(1000, 400, { kRed }), VL_Extension::OrientationRight)
            .size(),
        QSize(200, 500));
    // 300 * 500 / 900 is 166.67, rounded up to 167.
    EXPECT_EQ(
        VL_Extension::scaleAndRotateImagewith(bands(300, 900, { kRed }), VL_Extension::OrientationUp).size(),
        QSize(167, 500));
    try {
        VL_Extension::scaleAndRotateImagewith(bands(2, 1, { kRed }), 8);
        ADD_FAILURE() << "no exception";
    } catch (const VLException &e) {
        EXPECT_EQ(e.name(), VLInternalInconsistencyException);
        EXPECT_EQ(e.reason(), QStringLiteral("Invalid image orientation"));
    }
}

TEST_F(ImageOperationsTest, MaskKeepsBlackAndClearsWhite)
{
    // The 4 x 2 mask is stretched over the 8 x 4 picture, so black covers columns 0 to 3 and white
    // columns 4 to 7.
    const QImage mask = bands(4, 2, { qRgb(0, 0, 0), qRgb(255, 255, 255) });
    const QImage masked = VLImageUtils::maskImageWithMask(bands(8, 4, { kGreen }), mask);
    ASSERT_EQ(masked.size(), QSize(8, 4));
    EXPECT_EQ(masked.pixel(1, 1), kGreen);
    EXPECT_TRUE(clear(masked, 6, 1));
}

TEST_F(ImageOperationsTest, OnePixelColourImage)
{
    const QImage image = VLImageUtils::imageFromColor(QColor(10, 20, 30, 255));
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixel(0, 0), qRgb(10, 20, 30));
}

TEST_F(ImageOperationsTest, ViewRenderingIsClippedAndSavedToTheAlbum)
{
    QWidget view;
    view.resize(100, 100);
    view.setAutoFillBackground(true);
    view.setPalette(QPalette(Qt::white));
    QWidget mark(&view);
    mark.setGeometry(50, 50, 20, 20);
    // A child widget paints its own palette background only with this flag; without it the mark
    // would stay white.
    mark.setAutoFillBackground(true);
    QPalette red;
    red.setColor(QPalette::Window, Qt::red);
    mark.setPalette(red);

    // The mark covers 50 to 69 in the view and so 10 to 29 in the clip: 15 falls on it, 5 and 35
    // on either side.
    const QImage part = VL_Extension::imageFromViewClipRect(&view, { 40, 40, 40, 40 });
    ASSERT_EQ(part.size(), QSize(40, 40));
    EXPECT_EQ(part.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_EQ(part.pixel(15, 15), kRed);
    EXPECT_EQ(part.pixel(35, 35), qRgb(255, 255, 255));

    const QString album = homePath() + QStringLiteral("/Pictures");
    VLPhotoAlbum::setAlbumPath(album);
    // The album path is static and would outlive this test, so its reset is registered at once and
    // also runs if a later assertion fails.
    addCleanup([] { VLPhotoAlbum::setAlbumPath(QString()); });
    VL_Extension::imagesFromViewToAlbum(&view);
    VLImageUtils::UIViewWriteToSavedPhotosAlbum(&view);
    const QStringList saved = QDir(album).entryList({ QStringLiteral("*.png") }, QDir::Files);
    // Both helpers save the same view, and the second file must not replace the first.
    ASSERT_EQ(saved.size(), 2);
    // The album gets the whole view, not a clip, so the mark is looked up at its own coordinates.
    EXPECT_EQ(QImage(album + QLatin1Char('/') + saved.first()).pixel(60, 60), kRed);
}

} // namespace

namespace {

TEST(SoundResourcesTest, TheApplicationsSoundsShip)
{
    for (const char *name : { "success", "fail", "apple_push" }) {
        const QByteArray wav = VLBundle::dataForResource(QString::fromLatin1(name), QStringLiteral("wav"));
        // A WAV file starts with "RIFF", four bytes of length, then "WAVE" at offset 8. Only this
        // head is checked; the samples are not decoded.
        EXPECT_TRUE(wav.startsWith("RIFF") && wav.mid(8, 4) == "WAVE") << name;
    }
    VLSoundUtils::playSuccessSound(); // silent without an audio output, and never blocks
    VLSoundUtils::playSound(QString());
}

} // namespace

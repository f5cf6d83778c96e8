// The region clip: the frame's moves and bounds, the pinch and the wheel, and OK cutting exactly the
// marked region of a known pattern into a new picture (or saying that saving failed).
#include "app/Screenshot/ClipsView.h"
#include "app/Screenshot/ClipsViewDelegate.h"
#include "platform/VLLocalization.h"
#include "platform/VLPhotoAlbum.h"
#include "tests/app/Support/BrowserControllerFixture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Every pixel tells where it is: red and green the position, blue the 256-blocks.
QColor patternAt(int x, int y)
{
    // The blocks keep positions apart beyond 256: x = 300, y = 520 gives red 44, green 8 and blue
    // 1 * 16 + 2 = 18. Without blue, points 256 apart would look the same. In a 1000 x 800 host
    // both block numbers stay at 3 or below, so blue is at most 51 and never overflows.
    return QColor(x % 256, y % 256, (x / 256) * 16 + y / 256);
}

class PatternWidget : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        // The image has the widget's own size and is drawn at the origin, so a pixel's colour
        // names its widget coordinates.
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x)
                image.setPixel(x, y, patternAt(x, y).rgb());
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

// Stands in for the owner of the overlay. The result can arrive after the click, so tests wait for
// done and then read the two strings.
class Recorder : public ClipsViewDelegate {
public:
    void dismissWithClickedOkButton(ClipsView *, const QString &path, const QString &error) override
    {
        done = true;
        savedPath = path;
        savedError = error;
    }
    void dismissWithClickedCancelButton(ClipsView *) override { cancelled = true; }
    bool done = false;
    bool cancelled = false;
    QString savedPath;
    QString savedError;
};

// The host owns the overlay as its parent. The QPointer turns null when the overlay deletes
// itself, which the save test relies on.
class ClipsViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rectangles expected in these tests assume an overlay of 1000 x 800.
        host.resize(1000, 800);
        clips = new ClipsView(&host);
        clips->setDelegate(&recorder);
    }
    PatternWidget host;
    QPointer<ClipsView> clips;
    Recorder recorder;
};

TEST_F(ClipsViewTest, StartsCentredAtTheSmallestSize)
{
    // Centred means (1000 - 300) / 2 = 350 across and (800 - 300) / 2 = 250 down.
    EXPECT_EQ(clips->middleRect(), QRectF(350, 250, 300, 300));
}

TEST_F(ClipsViewTest, EachRegionMovesItsSidesWithinTheBounds)
{
    // The offset is relative to the pressed point, while the last field is the whole frame
    // expected afterwards.
    struct Case {
        const char *name;
        QPointF at;
        int region;
        QPointF move;
        QRectF after;
    };
    // Frame (100, 100, 400, 400) in a 1000 x 800 overlay.
    const Case cases[] = {
        { "top-left", { 105, 105 }, ClipsView::TopLeft, { -20, -30 }, { 80, 70, 420, 430 } },
        { "top-right", { 495, 105 }, ClipsView::TopRight, { 20, -30 }, { 100, 70, 420, 430 } },
        { "bottom-left", { 105, 495 }, ClipsView::BottomLeft, { -20, 30 }, { 80, 100, 420, 430 } },
        { "bottom-right", { 495, 495 }, ClipsView::BottomRight, { 20, 30 }, { 100, 100, 420, 430 } },
        { "top edge", { 300, 85 }, ClipsView::TopEdge, { 7, -40 }, { 100, 60, 400, 440 } },
        { "bottom edge", { 300, 505 }, ClipsView::BottomEdge, { 7, 40 }, { 100, 100, 400, 440 } },
        { "left edge", { 85, 300 }, ClipsView::LeftEdge, { -40, 7 }, { 60, 100, 440, 400 } },
        { "right edge", { 505, 300 }, ClipsView::RightEdge, { 40, 7 }, { 100, 100, 440, 400 } },
        { "inside", { 300, 300 }, ClipsView::Inside, { 40, -30 }, { 140, 70, 400, 400 } },
        { "outside", { 800, 700 }, ClipsView::None, { 40, 40 }, { 100, 100, 400, 400 } },
        // Past the smallest size the left side slides the frame instead of stopping.
        { "left edge inward", { 85, 300 }, ClipsView::LeftEdge, { 100, 0 }, { 200, 100, 300, 400 } },
        { "top edge inward", { 300, 85 }, ClipsView::TopEdge, { 0, 100 }, { 100, 200, 400, 300 } },
        // A jump over 100 points is ignored.
        { "jump", { 300, 300 }, ClipsView::Inside, { 101, 0 }, { 100, 100, 400, 400 } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting again from the same frame keeps one case's move out of the next.
        clips->setMiddleRect(QRectF(100, 100, 400, 400));
        // The edge cases press outside the frame, 15 points above the top at 85 and 5 below the
        // bottom at 505, so the grab area is wider than the frame itself.
        EXPECT_EQ(clips->oprateTypeofPoint(c.at), c.region);
        clips->touchesBegan({ c.at });
        // Touches are positions, not offsets. For the top-left case the finger goes from (105,
        // 105) to (85, 75): the left side lands on 80 and the top on 70, while the right and
        // bottom sides stay at 500.
        clips->touchesMoved({ c.at + c.move });
        clips->touchesEnded();
        // The edge cases carry a sideways 7 that must have no effect. The inward cases move by
        // exactly 100 and still count, while the jump by 101 does not, which pins both sides of
        // that limit.
        EXPECT_EQ(clips->middleRect(), c.after);
    }
}

TEST_F(ClipsViewTest, TheFrameReachesTenPointsBeyondEachSide)
{
    clips->setMiddleRect(QRectF(20, 20, 400, 400));
    // Three steps ask for 60 points, but from 20 down to -10 there is room for 30.
    for (int i = 0; i < 3; ++i)
        clips->changePoint(ClipsView::Inside, QPointF(-20, -20));
    EXPECT_EQ(clips->middleRect(), QRectF(-10, -10, 400, 400));
    // The marked region lies 10 points inside the frame, so the frame must reach 10 points outside
    // for the region to touch the overlay's edge: -10 + 10 = 0 and 400 - 20 = 380.
    EXPECT_EQ(clips->markedRect(), QRectF(0, 0, 380, 380));
    clips->setMiddleRect(QRectF(580, 380, 400, 400));
    for (int i = 0; i < 3; ++i)
        clips->changePoint(ClipsView::Inside, QPointF(20, 20));
    // The far sides stop at 610 + 400 = 1010 and 410 + 400 = 810, again 10 beyond the overlay.
    EXPECT_EQ(clips->middleRect(), QRectF(610, 410, 400, 400));
}

TEST_F(ClipsViewTest, PinchAndWheelResizeAboutTheCentre)
{
    clips->setMiddleRect(QRectF(300, 200, 400, 400));
    // The first two-finger move has no distance to compare with: it moves the frame with the first
    // finger. Then apart by 10 each: the frame grows by 20 about its centre.
    clips->touchesBegan({ { 450, 400 }, { 550, 400 } });
    clips->touchesMoved({ { 445, 400 }, { 555, 400 } });
    // The first finger went from 450 to 445, so the frame shifts by -5 and keeps its size.
    EXPECT_EQ(clips->middleRect(), QRectF(295, 200, 400, 400));
    clips->touchesMoved({ { 435, 400 }, { 565, 400 } });
    // The fingers are level and their distance grows from 110 to 130, so the width gains 20, the
    // left side moves out by 10 and the height is untouched.
    EXPECT_EQ(clips->middleRect(), QRectF(285, 200, 420, 400));
    // Together again: shrinks, each side only while above the smallest size (the height is not).
    clips->setMiddleRect(QRectF(285, 200, 420, 300));
    // The pinch goes on from the previous move, although the frame was replaced in between:
    // across, the distance falls from 130 to 110, so the width goes from 420 to 400 and the left
    // side from 285 to 295.
    clips->touchesMoved({ { 445, 390 }, { 555, 410 } });
    EXPECT_EQ(clips->middleRect(), QRectF(295, 200, 400, 300));
    clips->touchesEnded();

    clips->setMiddleRect(QRectF(300, 200, 400, 400));

    auto wheel = [&](int notches) {
        const QPointF at(500, 400);
        // One wheel notch is 120 in Qt's angle units. sendEvent delivers at once, so the frame can
        // be checked straight after the call.
        QWheelEvent event(at, clips->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
            Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(clips, &event);
    };
    wheel(1);
    EXPECT_EQ(clips->middleRect(), QRectF(290, 190, 420, 420));
    wheel(-2);
    // A notch is worth 20 points of size: two back take 420 to 380 and move the corner in by 20.
    EXPECT_EQ(clips->middleRect(), QRectF(310, 210, 380, 380));
    wheel(-9);
    // Nine notches would take 380 down to 200, so the smallest size has to hold.
    EXPECT_EQ(clips->middleRect().size(), QSizeF(300, 300));
}

TEST_F(ClipsViewTest, OkSavesExactlyTheMarkedRegion)
{
    QTemporaryDir album;
    VLPhotoAlbum::setAlbumPath(album.path());
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    // Uneven numbers expose swapped axes or a wrong inset. The region starts at (133, 87) and
    // measures 313 x 290.
    clips->setMiddleRect(QRectF(123, 77, 333, 310));
    QTest::mouseClick(clips->okButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done; }));
    // The album path is a static setting that would outlive this test and its temporary directory.
    VLPhotoAlbum::setAlbumPath(QString());
    ASSERT_FALSE(recorder.savedPath.isEmpty()) << recorder.savedError.toStdString();
    EXPECT_TRUE(recorder.savedPath.startsWith(album.path()));
    const QImage saved(recorder.savedPath);
    ASSERT_EQ(saved.size(), QSize(313, 290));
    // The corners catch a cut shifted by one pixel. The last one, (312, 289), comes from (445,
    // 376), so it must be red 189, green 120, blue 17.
    for (const QPoint &p :
        { QPoint(0, 0), QPoint(312, 0), QPoint(0, 289), QPoint(312, 289), QPoint(150, 140) })
        EXPECT_EQ(QColor(saved.pixel(p)), patternAt(133 + p.x(), 87 + p.y())) << p.x() << "," << p.y();
    // The overlay deletes itself after reporting, possibly a little later, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return clips.isNull(); }));
}

TEST_F(ClipsViewTest, AFailedSaveIsReported)
{
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A directory cannot be made beneath a regular file, so saving here has to fail.
    VLPhotoAlbum::setAlbumPath(home.filePath(QStringLiteral("file/album")));
    host.show();
    clips->okButtonPress();
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.done; }));
    VLPhotoAlbum::setAlbumPath(QString());
    EXPECT_TRUE(recorder.savedPath.isEmpty());
    EXPECT_FALSE(recorder.savedError.isEmpty());
}

// Adds nothing to the browser fixture but gives the test a suite name of its own.
class BrowserClipTest : public BrowserControllerTest { };

TEST_F(BrowserClipTest, TheBrowserSaysWhetherThePictureWasSaved)
{
    QTemporaryDir home;
    struct Case {
        QString album;
        const char *text;
    };
    // Opening for writing creates the empty file that makes the second case's album path
    // impossible.
    QFile(home.filePath(QStringLiteral("file"))).open(QIODevice::WriteOnly);
    for (const Case &c : { Case { home.filePath(QStringLiteral("album")), "save_picture_success" },
             Case { home.filePath(QStringLiteral("file/album")), "save_picture_failed" } }) {
        SCOPED_TRACE(c.text);
        VLPhotoAlbum::setAlbumPath(c.album);
        startBrowser();
        browser->snapRegion();
        ClipsView *view = browser->clipsView();
        ASSERT_TRUE(view);
        // The overlay must cover the whole main view.
        EXPECT_EQ(view->geometry(), browser->mainView()->rect());
        QTest::mouseClick(view->okButton(), Qt::LeftButton);
        ASSERT_TRUE(waitFor([&] { return !alertTexts().isEmpty(); }));
        EXPECT_EQ(alertTexts().first(), VLLocalizedString(QString::fromUtf8(c.text)) + QLatin1Char('|'));
        EXPECT_TRUE(waitFor([&] { return !browser->clipsView(); }));
        // Clearing the alert and the browser lets the next round's first alert be its own.
        dismissAlerts();
        closeBrowser();
    }
    VLPhotoAlbum::setAlbumPath(QString());
}

} // namespace

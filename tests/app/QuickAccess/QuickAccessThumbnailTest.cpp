#include "app/Base/VLModalWaitingView.h"
#include "app/QuickAccess/QDItemView.h"
#include "app/QuickAccess/QDWebViewSnapshot.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLFileWriter.h"
#include "tests/app/QuickAccess/QuickAccessTileFixture.h"
#include "tests/fakes/VLFakeThumbnailPages.h"
#include "tests/fakes/VLFakeWebOrigin.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QWebEngineView>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QuickAccessThumbnailTest : public QuickAccessTileFixture {
protected:
    void SetUp() override
    {
        QuickAccessTileFixture::SetUp();
        addThumbnailPages(origin);
        ASSERT_TRUE(origin.start());
    }
    void TearDown() override
    {
        dropTiles(); // the web views first, while their pages' origin still answers
        origin.stop();
        QuickAccessTileFixture::TearDown();
    }
    // The pictures are written off the main thread: the folder once they are on disk, without the
    // writer's temporary files.
    static QStringList pictureFiles()
    {
        EXPECT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        return QDir(AppUtils::configurationIconFilePath()).entryList(QDir::Files, QDir::Name);
    }
    static int spinners(QDItemView *view)
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return int(view->findChildren<VLModalWaitingView *>().size());
    }

    VLFakeWebOrigin origin;
};

// Two tiles at once: each gets a picture of its own page (two files in the same second), the
// untitled one takes the page title into its label and row, the titled one keeps its title, and
// asking again during a load starts nothing more.
TEST_F(QuickAccessThumbnailTest, StoresPicturesAndTitles)
{
    const QString greenUrl = origin.url(QStringLiteral("/thumb/page?title=Green%20page&color=00c000"));
    const QString blueUrl = origin.url(QStringLiteral("/thumb/page?title=Other&color=0000e0"));
    QDItemView *green = tile(greenUrl);
    QDItemView *blue = tile(blueUrl, QStringLiteral("Mine"));
    EXPECT_EQ(green->shownTitle(), greenUrl);

    green->getWebViewSnapshot();
    blue->getWebViewSnapshot();
    ASSERT_TRUE(green->snapShot() && blue->snapShot());
    EXPECT_EQ(green->snapShot()->parent(), green);
    QWebEngineView *loading = green->snapShot()->workWebView();
    green->getWebViewSnapshot(); // ignored: one page at a time
    EXPECT_EQ(green->snapShot()->workWebView(), loading);
    EXPECT_EQ(spinners(green), 1);

    QSignalSpy greenDone(green->snapShot(), &QDWebViewSnapshot::finished);
    QSignalSpy blueDone(blue->snapShot(), &QDWebViewSnapshot::finished);
    ASSERT_TRUE(greenDone.wait(20000) || greenDone.size() == 1);
    ASSERT_TRUE(blueDone.size() == 1 || blueDone.wait(20000));
    EXPECT_TRUE(greenDone.at(0).at(0).toBool());
    EXPECT_TRUE(blueDone.at(0).at(0).toBool());
    EXPECT_EQ(greenDone.size(), 1);
    EXPECT_EQ(spinners(green), 0);
    EXPECT_EQ(spinners(blue), 0);

    // The pictures are handed to the file writer: on a busy disk one may still be under its
    // temporary name beside the other.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    const QStringList files = pictureFiles();
    ASSERT_EQ(files.size(), 2);
    const QDItemInfo greenRow = stored(greenUrl);
    const QDItemInfo blueRow = stored(blueUrl);
    EXPECT_NE(greenRow.getPrivateIconPath(), blueRow.getPrivateIconPath());
    EXPECT_EQ(greenRow.title(), QStringLiteral("Green page"));
    EXPECT_EQ(blueRow.title(), QStringLiteral("Mine"));
    EXPECT_EQ(green->shownTitle(), QStringLiteral("Green page"));
    EXPECT_EQ(blue->shownTitle(), QStringLiteral("Mine"));

    const struct {
        QString path;
        QRgb colour;
    } pictures[] = { { greenRow.getPrivateIconPath(), qRgb(0, 0xc0, 0) },
        { blueRow.getPrivateIconPath(), qRgb(0, 0, 0xe0) } };
    for (const auto &picture : pictures) {
        SCOPED_TRACE(picture.path.toStdString());
        EXPECT_TRUE(QFileInfo(picture.path).fileName().contains(QRegularExpression("^[0-9]+\\.png$")));
        EXPECT_EQ(QFile::permissions(picture.path) & 0x0077, QFileDevice::Permissions());
        const QImage image(picture.path);
        ASSERT_EQ(image.size(), QSize(170, 120));
        const QRgb centre = image.pixel(85, 60);
        EXPECT_LE(qAbs(qRed(centre) - qRed(picture.colour)), 8);
        EXPECT_LE(qAbs(qGreen(centre) - qGreen(picture.colour)), 8);
        EXPECT_LE(qAbs(qBlue(centre) - qBlue(picture.colour)), 8);
    }

    // A finished maker starts again when asked.
    green->getWebViewSnapshot();
    EXPECT_NE(green->snapShot()->workWebView(), nullptr);
}

// Nothing is stored and no spinner stays when the page cannot be had: a refused connection, a
// page that never finishes (past the time-out), an untitled page on a tile whose maker was stopped
// (its delete badge); an address that is not a web page starts nothing.
TEST_F(QuickAccessThumbnailTest, FailuresLeaveNothing)
{
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort());
    closed.close();

    const struct {
        QString url;
        bool starts;
        bool deleteDuringLoad;
    } cases[] = {
        { refused, true, false },
        { origin.url(QStringLiteral("/thumb/endless")), true, false },
        { origin.url(QStringLiteral("/thumb/notitle?color=ff0000")), true, true },
        { QStringLiteral("ftp://127.0.0.1/file"), false, false },
        { QStringLiteral("file:///etc/hostname"), false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        QDItemView *view = tile(c.url);
        view->getWebViewSnapshot();
        ASSERT_NE(view->snapShot(), nullptr);
        EXPECT_EQ(view->snapShot()->isLoading(), c.starts);
        if (!c.starts)
            continue;
        view->snapShot()->setTimeoutMs(1500);
        if (c.deleteDuringLoad) {
            view->snapShot()->stopWebViewLoading(); // what the delete badge does first
            EXPECT_FALSE(view->snapShot()->isLoading());
            QTest::qWait(2000); // past the time-out: nothing comes later
        } else {
            QSignalSpy done(view->snapShot(), &QDWebViewSnapshot::finished);
            ASSERT_TRUE(done.wait(15000));
            EXPECT_FALSE(done.at(0).at(0).toBool());
        }
        EXPECT_FALSE(view->snapShot()->isLoading());
        EXPECT_EQ(spinners(view), 0);
        EXPECT_EQ(stored(c.url).getPrivateIconPath(), QString());
        EXPECT_EQ(view->shownTitle(), c.url);
    }
    EXPECT_EQ(pictureFiles(), QStringList());
}

// A new thumbnail takes the place of the tile's earlier one, whose file goes once the row names
// the new one; a configuration icon (the service's, shared with the recommended sites) stays.
TEST_F(QuickAccessThumbnailTest, RemovesTheThumbnailItReplaces)
{
    const struct {
        const char *previous;
        bool removed;
    } cases[] = {
        { "1600000000.png", true }, // an earlier thumbnail
        { "news.png", false }, // a configuration icon
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previous);
        const QString previous = AppUtils::configurationIconFilePath() + '/' + c.previous;
        QImage red(8, 8, QImage::Format_RGB32);
        red.fill(Qt::red);
        ASSERT_TRUE(red.save(previous, "PNG"));
        QDItemView *view = tile(origin.url(QStringLiteral("/thumb/page?title=T&color=00c000&n=%1").arg(n++)));
        view->itemInfo().setPrivateIconPath(previous);
        ASSERT_TRUE(QDDataBaseUtils::updateQDTableInfoByURL(view->itemInfo(), QString()));

        view->getWebViewSnapshot();
        QSignalSpy done(view->snapShot(), &QDWebViewSnapshot::finished);
        ASSERT_TRUE(done.wait(20000));
        ASSERT_TRUE(done.at(0).at(0).toBool());
        const QString current = stored(view->itemInfo().url()).getPrivateIconPath();
        EXPECT_NE(current, previous);
        EXPECT_TRUE(QFile::exists(current));
        EXPECT_EQ(QFile::exists(previous), !c.removed);
    }
}

// The page of a picture is drawn off screen: on a real X server no window comes up where a person
// could see it while the page loads and paints (only the tile's own window is shown), and the
// picture shows the page.
TEST_F(QuickAccessThumbnailTest, NoWindowComesOnScreenWhileAPictureIsDrawnUnderX11)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QDItemView *view = tile(origin.url(QStringLiteral("/thumb/page?title=T&color=00c000")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    const QWindow *own = view->windowHandle();
    view->getWebViewSnapshot();
    ASSERT_NE(view->snapShot(), nullptr);
    QSignalSpy done(view->snapShot(), &QDWebViewSnapshot::finished);
    QRect desktop;
    for (const QScreen *screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    QStringList shown;
    QElapsedTimer clock;
    clock.start();
    while (done.isEmpty() && clock.elapsed() < 20000) {
        // Exposed is what the X server reports of a window it has mapped.
        for (const QWindow *window : QGuiApplication::allWindows()) {
            if (window != own && (window->isVisible() || window->isExposed())
                && window->frameGeometry().intersects(desktop))
                shown << QStringLiteral("%1 %2x%3")
                             .arg(QString::fromLatin1(window->metaObject()->className()))
                             .arg(window->width())
                             .arg(window->height());
        }
        done.wait(5);
    }
    ASSERT_EQ(done.size(), 1);
    EXPECT_TRUE(done.at(0).at(0).toBool());
    shown.removeDuplicates();
    EXPECT_EQ(shown, QStringList());
    // And the picture is the page's, as the display's way of drawing pages made it.
    ASSERT_EQ(pictureFiles().size(), 1);
    const QImage image(view->itemInfo().getPrivateIconPath());
    ASSERT_FALSE(image.isNull()) << view->itemInfo().getPrivateIconPath().toStdString();
    const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
    EXPECT_LE(qAbs(qRed(centre) - 0), 8);
    EXPECT_LE(qAbs(qGreen(centre) - 0xc0), 8);
    EXPECT_LE(qAbs(qBlue(centre) - 0), 8);
}

} // namespace

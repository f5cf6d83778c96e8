// Site icons of the home tiles, fetched from the quick-dial service's fake.
#include "app/QuickAccess/QDItemView.h"
#include "app/QuickAccess/VLFavIcons.h"
#include "core/QuickAccess/QDDataBaseUtils.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLSingleton.h"
#include "platform/VLBundle.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "tests/app/QuickAccess/QuickAccessTileFixture.h"
#include "tests/fakes/VLFakeQuickDialService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint32 kIconColour = 0x2a7fd4;

class QuickAccessFavIconTest : public QuickAccessTileFixture {
protected:
    void SetUp() override
    {
        QuickAccessTileFixture::SetUp();
        ASSERT_TRUE(service.start());
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLUpdateItemViewFavIconNotification, [this](const VLNotification &) { ++answers; });
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        dropTiles();
        service.stop();
        QuickAccessTileFixture::TearDown();
    }
    // A stored tile of one of the fake's sites, reached under the given host name.
    QDItemView *site(const QString &name, const QString &host = QStringLiteral("127.0.0.1"))
    {
        return tile(QStringLiteral("http://%1:%2/site/%3").arg(host).arg(service.port()).arg(name), name);
    }
    static QStringList favIconFiles()
    {
        return QDir(AppUtils::favIconFilePath()).entryList(QDir::Files, QDir::Name);
    }
    // Waits for the fetcher's answers and the redraws they queue.
    bool waitForAnswers(int count)
    {
        const bool answered = VLWait::waitFor([&] { return answers >= count; });
        QCoreApplication::processEvents();
        return answered;
    }
    static QRgb centre(const QPixmap &pixmap)
    {
        const QImage image = pixmap.toImage();
        return image.pixel(image.width() / 2, image.height() / 2);
    }
    static QPixmap defaultIcon()
    {
        const QPixmap icon(VLBundle::pathForResource(QStringLiteral("Icon_Default.png"), QString()));
        EXPECT_FALSE(icon.isNull());
        return icon;
    }

    VLFakeQuickDialService service;
    int answers = 0;
};

TEST(QuickAccessFavIconAddress, AsksTheHostOfTheAddressOverHttp)
{
    const struct {
        const char *page;
        const char *icon;
    } cases[] = {
        { "https://a.b:8080/x", "http://a.b:8080/favicon.ico" },
        { "http://user@a.b/x/y?z", "http://user@a.b/favicon.ico" },
        { "http://a.b", "http://a.b/favicon.ico" },
        { "a.b/x", "" }, // fewer than three parts
        { "file:///etc/hostname", "" }, // an empty host part
        { "", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLFavIcons::favIconAddress(QString::fromLatin1(c.page)), QString::fromLatin1(c.icon))
            << c.page;
}

// Only a successful answer whose body is a picture becomes the tile's favicon: a PNG of its own in
// the favicon folder, private, named in the record and the row. An answer that is no picture, a
// 404 page and a 500 that carries an icon leave no file and no path; the tile shows the default.
TEST_F(QuickAccessFavIconTest, StoresOnlyPicturesFromSuccessfulAnswers)
{
    const struct {
        const char *what;
        VLFakeQuickDialService::FavIconAnswer answer;
        bool stored;
    } cases[] = {
        { "icon", VLFakeQuickDialService::FavIconAnswer::Icon, true },
        { "not a picture", VLFakeQuickDialService::FavIconAnswer::NotAnImage, false },
        { "404 page", VLFakeQuickDialService::FavIconAnswer::NotFoundHtml, false },
        { "500 with icon", VLFakeQuickDialService::FavIconAnswer::ServerErrorIcon, false },
    };
    const QStringList sites { "news", "mail", "maps", "video" };
    int asked = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        service.setFavIconAnswer(c.answer, kIconColour);
        QDItemView *view = site(sites.at(asked));
        view->refreshFavIcon(true);
        EXPECT_EQ(centre(view->favIcon()), centre(defaultIcon()));
        ASSERT_TRUE(waitForAnswers(++asked));
        EXPECT_EQ(service.requestCount("/favicon.ico"), asked);

        const QDItemInfo row = stored(view->itemInfo().url());
        EXPECT_EQ(row.getPrivateFavIconPath(), view->itemInfo().getPrivateFavIconPath());
        if (!c.stored) {
            EXPECT_EQ(row.getPrivateFavIconPath(), QString());
            EXPECT_EQ(centre(view->favIcon()), centre(defaultIcon()));
            continue;
        }
        const QString path = row.getPrivateFavIconPath();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(AppUtils::favIconFilePath()).absolutePath());
        EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("^[0-9]+\\.png$")));
        // On disk once the file writer is through.
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
        EXPECT_TRUE(VLTestFiles::readFile(path).startsWith("\x89PNG"));
        // The redraw after the fetch empties the favicon layer; asked to show it, the tile shows
        // the stored icon without fetching again.
        EXPECT_TRUE(view->favIcon().isNull());
        view->refreshFavIcon(true);
        EXPECT_EQ(centre(view->favIcon()), qRgb(0x2a, 0x7f, 0xd4));
    }
    EXPECT_EQ(favIconFiles().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(service.requestCount("/favicon.ico"), asked);
}

// Two icons arriving within one second get two files; a new icon replaces the tile's earlier one,
// whose file goes, while a path outside the favicon folder is never deleted.
TEST_F(QuickAccessFavIconTest, EachIconHasItsOwnFileAndReplacesTheLast)
{
    QDItemView *first = site(QStringLiteral("news"));
    QDItemView *second = site(QStringLiteral("mail"), QStringLiteral("localhost"));
    first->refreshFavIcon(true);
    second->refreshFavIcon(true);
    ASSERT_TRUE(waitForAnswers(2));
    const QString firstPath = stored(first->itemInfo().url()).getPrivateFavIconPath();
    const QString secondPath = stored(second->itemInfo().url()).getPrivateFavIconPath();
    ASSERT_FALSE(firstPath.isEmpty());
    ASSERT_FALSE(secondPath.isEmpty());
    EXPECT_NE(firstPath, secondPath);
    // Counted once written: while the writer works, its temporary file lies beside the icon.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_EQ(favIconFiles().size(), 2);

    service.setFavIconAnswer(VLFakeQuickDialService::FavIconAnswer::Icon, 0x00c000);
    ASSERT_TRUE(VLFavIcons::shareInstance()->updateFavIconForItemView(first));
    ASSERT_TRUE(waitForAnswers(3));
    const QString replaced = stored(first->itemInfo().url()).getPrivateFavIconPath();
    EXPECT_NE(replaced, firstPath);
    EXPECT_FALSE(QFile::exists(firstPath));
    EXPECT_TRUE(QFile::exists(secondPath));
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_EQ(centre(QPixmap(replaced)), qRgb(0, 0xc0, 0));

    // A row naming a file elsewhere (a damaged table) loses the path, not the file.
    const QString outside = homePath() + QStringLiteral("/outside.png");
    ASSERT_TRUE(VLTestFiles::writeFile(outside, "keep"));
    QDItemInfo damaged = second->itemInfo();
    damaged.setPrivateFavIconPath(outside);
    second->setItemViewInfo(damaged);
    ASSERT_TRUE(VLFavIcons::shareInstance()->updateFavIconForItemView(second));
    ASSERT_TRUE(waitForAnswers(4));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_NE(stored(second->itemInfo().url()).getPrivateFavIconPath(), outside);
}

// The fetcher holds its tile weakly: a tile deleted (view and row) before the held-back answer, or
// one that shows another site by then, is not touched: no file, no row brought back, no path.
TEST_F(QuickAccessFavIconTest, LeavesTilesThatWentOrChangedAlone)
{
    service.injectDelay("/favicon.ico", 400);
    QDItemView *gone = site(QStringLiteral("news"));
    QDItemView *changed = site(QStringLiteral("mail"));
    const QString goneUrl = gone->itemInfo().url();
    const QString changedUrl = changed->itemInfo().url();
    gone->refreshFavIcon(true);
    changed->refreshFavIcon(true);

    ASSERT_TRUE(QDDataBaseUtils::deleteQDTableByInfo(gone->itemInfo()));
    tiles.erase(tiles.begin());
    QDItemInfo other;
    other.setTitle(QStringLiteral("Maps"));
    other.setUrl(QStringLiteral("http://127.0.0.1:%1/site/maps").arg(service.port()));
    changed->setItemViewInfo(other);

    ASSERT_TRUE(waitForAnswers(2));
    EXPECT_EQ(service.requestCount("/favicon.ico"), 2);
    EXPECT_EQ(favIconFiles(), QStringList());
    EXPECT_FALSE(QDDataBaseUtils::checkForSameUrl(goneUrl));
    EXPECT_EQ(stored(changedUrl).getPrivateFavIconPath(), QString());
    EXPECT_EQ(changed->itemInfo().getPrivateFavIconPath(), QString());
}

// A tile without a host in its address asks nothing and shows the default icon.
TEST_F(QuickAccessFavIconTest, AsksNothingWithoutAHost)
{
    QDItemInfo info;
    info.setUrl(QStringLiteral("example.test/page"));
    ASSERT_TRUE(QDDataBaseUtils::insertQDTableWithInfo(info));
    QDItemView view;
    view.setItemViewInfo(info);
    view.refreshFavIcon(true);
    EXPECT_EQ(centre(view.favIcon()), centre(defaultIcon()));
    // A tile with a host asked afterwards: once its answer is in, any request of the first would
    // have been made and answered before it.
    site(QStringLiteral("news"))->refreshFavIcon(true);
    ASSERT_TRUE(waitForAnswers(1));
    EXPECT_EQ(service.requestCount("/favicon.ico"), 1);
    EXPECT_EQ(answers, 1);
}

} // namespace

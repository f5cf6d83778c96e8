// The quick-access helpers that handle picture files and the bar button.
#include "core/QuickAccess/QDUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLFileWriter.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QuickAccessUtilsTest : public VLCoreTestHome { };

// Only a picture the browser made for a tile ("%d.png" directly in the configuration-icon folder)
// goes when it is replaced; a configuration icon, another folder's file, a path that climbs out of
// the folder and the picture that stays all remain.
TEST_F(QuickAccessUtilsTest, RemovesOnlyReplacedThumbnailsInTheirFolder)
{
    const QString icons = AppUtils::configurationIconFilePath();
    const QString elsewhere = homePath() + QStringLiteral("/elsewhere");
    const struct {
        QString previous;
        QString current;
        bool removed;
    } cases[] = {
        { icons + "/1700000000.png", icons + "/1700000001.png", true },
        { icons + "/news.png", icons + "/1700000001.png", false }, // a configuration icon
        { icons + "/1700000000.png", icons + "/1700000000.png", false }, // not replaced
        { icons + "/../1700000000.png", icons + "/1700000001.png", false }, // the folder above
        { icons + "/sub/1700000000.png", icons + "/1700000001.png", false },
        { elsewhere + "/1700000000.png", icons + "/1700000001.png", false },
        { AppUtils::favIconFilePath() + "/1700000000.png", QString(), false },
        { AppUtils::appCenterIconFilePath() + "/1700000000.png", QString(), false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previous.toStdString());
        ASSERT_TRUE(VLTestFiles::writeFile(c.previous, "picture"));
        EXPECT_EQ(QDUtils::removeReplacedThumbnail(c.previous, c.current), c.removed);
        EXPECT_EQ(QFile::exists(c.previous), !c.removed);
    }
    EXPECT_FALSE(QDUtils::removeReplacedThumbnail(QString(), icons + "/1.png"));
}

// A stored picture is a PNG under its own timestamped name, private to the user, even when two
// are stored within one second.
TEST_F(QuickAccessUtilsTest, StoresPicturesUnderNamesOfTheirOwn)
{
    QImage red(8, 8, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString folder = AppUtils::favIconFilePath();
    const QString first = QDUtils::storeImageAccordToTimestamp(red, folder);
    const QString second = QDUtils::storeImageAccordToTimestamp(red, folder);
    ASSERT_FALSE(first.isEmpty());
    ASSERT_FALSE(second.isEmpty());
    EXPECT_NE(first, second);
    // Shown at once; on disk once the file writer is through.
    for (const QString &path : { first, second })
        EXPECT_EQ(QImage::fromData(VLFileWriter::contentOf(path).value_or(QByteArray())).pixel(4, 4),
            qRgb(255, 0, 0));
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    for (const QString &path : { first, second }) {
        EXPECT_EQ(VLTestFiles::unixMode(path), 0600);
        EXPECT_TRUE(VLTestFiles::readFile(path).startsWith("\x89PNG"));
        EXPECT_EQ(QImage(path).pixel(4, 4), qRgb(255, 0, 0));
    }
    // Nothing that is no picture, and nothing in a folder that does not exist, leaves a file.
    EXPECT_TRUE(QDUtils::storeImageAccordToTimestamp(QImage(), folder).isEmpty());
    EXPECT_TRUE(QDUtils::storeImageAccordToTimestamp(red, homePath() + "/missing").isEmpty());
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
}

// The bar button measures its normal image less 5 wide and 3 more high (0 x 3 when the named one
// does not ship; the default pictures are 60 x 30), shows its title and runs its action on a click.
TEST_F(QuickAccessUtilsTest, BarButtonTakesItsSizeFromItsImage)
{
    const QVariantMap named { { QStringLiteral("barBtnNor"), QStringLiteral("Icon_Default.png") },
        { QStringLiteral("barBtnHL"), QStringLiteral("Icon_Default.png") } };
    const QVariantMap missing { { QStringLiteral("barBtnNor"), QStringLiteral("No_Such_Picture.png") } };
    const struct {
        const char *what;
        QVariantMap dictionary;
        bool isBack;
        QSize size;
    } cases[] = {
        { "named image", named, false, QSize(32 - 5, 32 + 3) },
        { "named image, back", named, true, QSize(32 - 5, 32 + 3) },
        { "missing named image", missing, false, QSize(0, 3) },
        { "default pictures", {}, false, QSize(60 - 5, 30 + 3) },
        { "default back pictures", {}, true, QSize(60 - 5, 30 + 3) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QObject target;
        int clicks = 0;
        std::unique_ptr<QAbstractButton> button(QDUtils::createBarButton(
            &target, QStringLiteral("Sync"), [&clicks] { ++clicks; }, c.isBack, c.dictionary));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->geometry(), QRect(QPoint(0, 0), c.size));
        EXPECT_EQ(button->text(), QStringLiteral("Sync"));
        if (c.size.width() == 0)
            continue;
        button->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(button.get()));
        EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(Qt::white));
        QTest::mouseClick(button.get(), Qt::LeftButton);
        EXPECT_EQ(clicks, 1);
    }

    // The action belongs to its target: once the target is gone, a click runs nothing.
    int clicks = 0;
    auto target = std::make_unique<QObject>();
    std::unique_ptr<QAbstractButton> button(QDUtils::createBarButton(
        target.get(), QStringLiteral("Back"), [&clicks] { ++clicks; }, true, named));
    target.reset();
    button->click();
    EXPECT_EQ(clicks, 0);
}

} // namespace

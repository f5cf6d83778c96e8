// The skin store on a fresh home: the current skin kept in its file, image files by skin, and
// skin names, which become folder names, refused unless they are one plain name.
#include "app/Utils/VLSkinManager.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLBundle.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

// Runs the shared skin manager against a test home and compares three views of it: what its
// methods return, what lies on disk, and how often a skin change is announced. The fixture counts
// announcements in one member, and a helper reads the stored name straight from the file. Manager
// and notification center outlive a single call, so tests drop the manager to force a fresh read,
// and the observer is removed after each test.
class SkinStoreTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The callback captures this fixture, so it must be unregistered under the same key before
        // the fixture is destroyed.
        VLNotificationCenter::defaultCenter().addObserver(this, VLSkinManager::skinDidChangeNotification,
            [this](const VLNotification &) { ++notifications; });
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        VLCoreTestHome::TearDown();
    }
    // The posts of the main queue delivered.
    int deliveredNotifications()
    {
        // Announcements still waiting in the event queue are run first, so a surplus one would be
        // counted too. The result is the running total, not the number since the last call.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return notifications;
    }
    // Reads the file rather than asking the manager. A missing file, a missing key and a stored
    // empty name all come back empty.
    static QString storedSkin()
    {
        return VLPropertyList::read(VLSkinManager::plistPath())
            .toMap()
            .value(VLSkinManager::currentSkinNameKey)
            .toString();
    }

    int notifications = 0;
};

TEST_F(SkinStoreTest, WithoutAConfigurationTheDefaultIsCurrentAndWritten)
{
    ASSERT_FALSE(QFileInfo::exists(VLSkinManager::plistPath()));
    VLSkinManager *skins = VLSkinManager::shareSkinManager();
    EXPECT_EQ(skins->currentSkinName(), QString());
    // Written off the main thread.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    ASSERT_TRUE(QFileInfo::exists(VLSkinManager::plistPath()));
    // The mask covers the group and other bits of QFile's permissions, so the file must grant
    // nothing beyond its owner.
    EXPECT_EQ(QFileInfo(VLSkinManager::plistPath()).permissions() & 0x0077, 0);
    // Comparing the whole map shows that the key really is there with an empty name, which
    // storedSkin() could not tell from no file.
    EXPECT_EQ(VLPropertyList::read(VLSkinManager::plistPath()),
        QVariant(QVariantMap { { VLSkinManager::currentSkinNameKey, QString() } }));
    EXPECT_EQ(skins->defaultSkinNames(), QStringList { QStringLiteral("pressed") });
}

TEST_F(SkinStoreTest, AnUnsafeOrUnreadableConfigurationIsReplacedAndAnUnreadableOneKept)
{
    // A name that would lead out of the skins folder counts as no configuration.
    ASSERT_TRUE(VLPropertyList::write(
        QVariantMap { { VLSkinManager::currentSkinNameKey, QStringLiteral("../../Documents") } },
        VLSkinManager::plistPath()));
    EXPECT_EQ(VLSkinManager::shareSkinManager()->currentSkinName(), QString());
    EXPECT_EQ(storedSkin(), QString());
    VLSkinManager::cleanup();
    // A write still queued could otherwise land over the damaged bytes put there by hand next.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));

    QFile damaged(VLSkinManager::plistPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
    damaged.write("not a property list");
    damaged.close();
    EXPECT_EQ(VLSkinManager::shareSkinManager()->currentSkinName(), QString());
    const QStringList kept
        = QDir(AppUtils::VLFilesPath()).entryList({ QStringLiteral("SkinConfigure.plist.unreadable-*") });
    // One copy only: the "../../Documents" file was readable, so replacing it left none aside. The
    // check also guards first() below against an empty list.
    ASSERT_EQ(kept.size(), 1);
    QFile keptFile(AppUtils::VLFilesPath() + '/' + kept.first());
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(keptFile.readAll(), QByteArray("not a property list"));
}

TEST_F(SkinStoreTest, ChangingTheSkinIsKeptAndAnnouncedOnce)
{
    VLSkinManager *skins = VLSkinManager::shareSkinManager();
    // The default is already current, so this is no change and returns false, as a refused name
    // does.
    EXPECT_FALSE(skins->changeSkinForName(QString()));
    EXPECT_TRUE(skins->changeSkinForName(QStringLiteral("pressed")));
    EXPECT_EQ(deliveredNotifications(), 1);
    EXPECT_EQ(storedSkin(), QStringLiteral("pressed"));
    EXPECT_FALSE(skins->changeSkinForName(QStringLiteral("pressed")));
    EXPECT_EQ(deliveredNotifications(), 1);

    // Each name breaks the rule in its own way; the last is 65 characters, one more than the
    // longest accepted, which is checked after the loop.
    const QString unsafe[] = {
        QStringLiteral("../x"),
        QStringLiteral("a/b"),
        QStringLiteral("a\\b"),
        QStringLiteral(".."),
        QStringLiteral("."),
        QStringLiteral(".hidden"),
        QStringLiteral("/tmp"),
        QString(QStringLiteral("x") + QChar(0) + QStringLiteral("y")),
        QStringLiteral("two words"),
        QString(65, QLatin1Char('a')),
    };
    for (const QString &name : unsafe) {
        EXPECT_FALSE(VLSkinManager::checkTheSkinWithName(name)) << name.toStdString();
        EXPECT_FALSE(skins->changeSkinForName(name)) << name.toStdString();
        // The image name is one that ships, so the refusal comes from the skin name.
        EXPECT_FALSE(
            skins->addSkinWithNameWithImageNames(name, { QStringLiteral("Account_Avatar_Cover_Normal") }))
            << name.toStdString();
    }
    EXPECT_EQ(storedSkin(), QStringLiteral("pressed"));
    EXPECT_EQ(deliveredNotifications(), 1);
    EXPECT_FALSE(QFileInfo::exists(AppUtils::VLFilesPath() + QStringLiteral("/x")));
    EXPECT_TRUE(VLSkinManager::checkTheSkinWithName(QString(64, QLatin1Char('a'))));

    // Back to the default, remembered over a restart.
    EXPECT_TRUE(skins->changeSkinForName(QString()));
    VLSkinManager::cleanup();
    EXPECT_EQ(VLSkinManager::shareSkinManager()->currentSkinName(), QString());
}

TEST_F(SkinStoreTest, ImagesResolveByTheKindOfSkin)
{
    VLSkinManager *skins = VLSkinManager::shareSkinManager();
    const QString image = QStringLiteral("Account_Avatar_Cover_Normal");
    EXPECT_EQ(skins->pathForImage(image, QStringLiteral("png")),
        VLBundle::pathForResource(image, QStringLiteral("png")));

    ASSERT_TRUE(skins->changeSkinForName(QStringLiteral("pressed")));
    // A built-in skin is a name prefix in the bundle: "pressed" gives
    // "pressed_Account_Avatar_Cover_Normal".
    const QString builtIn = skins->pathForImage(image, QStringLiteral("png"));
    EXPECT_EQ(builtIn, VLBundle::pathForResource(QStringLiteral("pressed_") + image, QStringLiteral("png")));
    // Two failed lookups would also compare equal, so the path must not be empty.
    EXPECT_FALSE(builtIn.isEmpty());

    // An installed skin: its folder is made private, the resource copied once and never over a
    // file already there.
    ASSERT_TRUE(skins->addSkinWithNameWithImageNames(
        QStringLiteral("mine"), { image, QStringLiteral("NoSuchImage") }));
    const QString folder = VLSkinManager::skinsFolder() + QStringLiteral("/mine");
    EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0);
    const QString copied = folder + '/' + image + QStringLiteral(".png");
    ASSERT_TRUE(QFileInfo::exists(copied));
    EXPECT_EQ(QFileInfo(copied).permissions() & 0x0077, 0);
    // An image without a resource is passed over: the call still succeeded and left no file for
    // "NoSuchImage".
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList { image + QStringLiteral(".png") });
    // Different contents mark the file, so a second copy over it would show.
    QFile own(copied);
    ASSERT_TRUE(own.open(QIODevice::WriteOnly | QIODevice::Truncate));
    own.write("own");
    own.close();
    ASSERT_TRUE(skins->addSkinWithNameWithImageNames(QStringLiteral("mine"), { image }));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), QByteArray("own"));

    ASSERT_TRUE(skins->changeSkinForName(QStringLiteral("mine")));
    EXPECT_EQ(skins->pathForImage(image, QStringLiteral("png")), copied);
}

} // namespace

/*
 * Looks up what is built into the program as resources and checks the answers: build values, paths
 * by name and type, raw bytes, property lists and pictures. A lookup that finds nothing is
 * expected to give an empty or null value. Pictures that were prefetched stay in memory for later
 * calls by name, so the prefetch test needs a picture that nothing in the same process has
 * prefetched before it.
 */
#include "platform/VLBundle.h"
#include "platform/VLImage.h"
#include "tests/support/VLWaitFor.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(BundleTest, InfoDictionaryHoldsTheBuildValues)
{
    const QVariantMap info = VLBundle::infoDictionary();
    for (const char *key : { "CFBundleShortVersionString", "CFBundleVersion", "CFBundleIdentifier",
             "DTSDKName", "VLChannelId" }) {
        // The type is checked first because a missing key gives an invalid variant, which has no
        // string type.
        EXPECT_EQ(info.value(key).metaType().id(), QMetaType::QString) << key;
        EXPECT_FALSE(info.value(key).toString().trimmed().isEmpty()) << key;
        EXPECT_EQ(VLBundle::objectForInfoDictionaryKey(key), info.value(key)) << key;
    }
    // Numbers parted by single dots: "1" and "1.2.3" pass, "1." and "1.2-beta" do not.
    EXPECT_TRUE(QRegularExpression("^\\d+(\\.\\d+)*$")
                    .match(info.value("CFBundleShortVersionString").toString())
                    .hasMatch());
    EXPECT_TRUE(info.value("DTSDKName").toString().startsWith("qt6."));
    EXPECT_FALSE(VLBundle::objectForInfoDictionaryKey("NoSuchKey").isValid());
}

TEST(BundleTest, FindsResourcesByNameAndType)
{
    // An empty path stands for "not found", and QString compares null and empty as equal. The type
    // may come with its dot, without it, or as part of the name. A folder in the name must match,
    // and ".." is not resolved: "en.lproj/../Info" finds nothing although Info.plist exists.
    const struct {
        const char *name;
        const char *type;
        const char *path;
    } cases[] = {
        { "ServiceSettings", "plist", ":/ServiceSettings.plist" },
        { "ServiceSettings", ".plist", ":/ServiceSettings.plist" },
        { "ServiceSettings.plist", "", ":/ServiceSettings.plist" },
        { "Info", "plist", ":/Info.plist" },
        { "zh-Hans.lproj/Localizable", "strings", ":/zh-Hans.lproj/Localizable.strings" },
        // Two files share the name: the shorter path wins.
        { "Localizable", "strings", ":/en.lproj/Localizable.strings" },
        { "ServiceSettings", "json", "" },
        { "NoSuchResource", "png", "" },
        { "", "", "" },
        { "en.lproj/../Info", "plist", "" },
        { "missing.lproj/Localizable", "strings", "" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLBundle::pathForResource(c.name, c.type), QString(c.path)) << c.name << " " << c.type;
}

TEST(BundleTest, ReadsResourceBytesAndPropertyLists)
{
    EXPECT_TRUE(VLBundle::dataForResource("Localizable", "strings").contains("settings_sync_mode_auto"));
    EXPECT_TRUE(VLBundle::dataForResource("NoSuchResource", "png").isEmpty());

    EXPECT_EQ(VLBundle::propertyListResource("ServiceSettings").metaType().id(), QMetaType::QVariantMap);
    EXPECT_EQ(VLBundle::propertyListResource("ServiceSettings.plist"),
        VLBundle::propertyListResource("ServiceSettings"));
    EXPECT_TRUE(VLBundle::propertyListResource("NoSuchResource").isNull());
    // Not a property list.
    EXPECT_TRUE(VLBundle::propertyListResource("Localizable.strings").isNull());
}

TEST(BundleTest, AnswersFromManyThreadsAlike)
{
    // Sized before the threads start and never grown, so each thread writes its own element
    // without a lock. The answers are read only after every join.
    std::vector<QString> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back(
            [&answers, i] { answers[i] = VLBundle::pathForResource("Localizable", "strings"); });
    for (std::thread &thread : threads)
        thread.join();
    for (const QString &answer : answers)
        EXPECT_EQ(answer, ":/en.lproj/Localizable.strings");
}

TEST(BundleTest, PicturesByName)
{
    const VLImage withExtension = VLImage::named(QStringLiteral("Icon_Default.png"));
    ASSERT_FALSE(withExtension.isNull());
    EXPECT_EQ(VLImage::named(QStringLiteral("Icon_Default")).image(), withExtension.image());
    EXPECT_FALSE(withExtension.pixmap().isNull());
    // The last name is a real resource but no picture, so it must give a null image as well.
    for (const char *missing : { "", "No_Such_Picture", "No_Such_Picture.png", "ServiceSettings.plist" })
        EXPECT_TRUE(VLImage::named(QString::fromLatin1(missing)).isNull()) << missing;
    EXPECT_TRUE(VLImage().pixmap().isNull());
}

TEST(BundleTest, PrefetchedPicturesAreReadOnceAndMissingOnesStayMissing)
{
    // Read anew at each call before the prefetch: two copies of the picture's pixels.
    const QString name = QStringLiteral("TabBar_Tab_NewTab");
    EXPECT_NE(VLImage::named(name).image().cacheKey(), VLImage::named(name).image().cacheKey());
    VLImage::prefetch({ name, QStringLiteral("No_Such_Picture") });
    // Without this wait the calls below could come before the pictures are in memory and read them
    // anew.
    EXPECT_TRUE(VLWait::drainWorkers());
    const VLImage first = VLImage::named(name);
    ASSERT_FALSE(first.isNull());
    // Equal cache keys mean that both images share one copy of the pixels. The next check compares
    // the pixels themselves, so the name with its extension need not share that copy.
    EXPECT_EQ(VLImage::named(name).image().cacheKey(), first.image().cacheKey());
    EXPECT_EQ(first.image(), VLImage::named(name + QStringLiteral(".png")).image());
    EXPECT_TRUE(VLImage::named(QStringLiteral("No_Such_Picture")).isNull());
}

} // namespace

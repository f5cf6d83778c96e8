/*
 * Exercises the helpers that tell the program about its folders, device, version, language and
 * network interfaces. Many of them read state that outlives a call, namely the stored user
 * defaults, the project type and the interface tables, so several cases set that state first and
 * then check that the answers follow it. Cases that touch the home folder or the defaults run on a
 * fixture with a test home, while the plain ones only ask for facts about the system. Steps that
 * finish in the background or on the main loop are waited for explicitly before their effect is
 * checked.
 */
#include "core/Utils/AppUtils.h"
#include "core/Utils/IPAddress.h"
#include "core/Utils/MACAddress.h"
#include "core/Utils/SystemUtils.h"
#include "core/Utils/Utils.h"
#include "core/Utils/VLCommons.h"
#include "core/Utils/VLMachine.h"
#include "core/Utils/VLProjectConfig.h"
#include "core/Utils/VLUtilsForiPad.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {

class AppUtilsTest : public VLCoreTestHome { };

TEST_F(AppUtilsTest, FoldersLieInTheHomeAndTheCreatedOnesExist)
{
    const QString files = homePath() + "/Library/vorlane";
    EXPECT_EQ(AppUtils::VLFilesPath(), files);
    EXPECT_EQ(AppUtils::documentPath(), homePath() + "/Documents");
    EXPECT_EQ(AppUtils::VLDownloadFilesPath(), AppUtils::documentPath());
    EXPECT_EQ(AppUtils::cachePath(), homePath() + "/Library/Caches");
    // This has to stay ahead of the table below. Its paths lie inside this folder, so creating any
    // of them creates the folder as well.
    EXPECT_FALSE(QFileInfo::exists(files)); // only composed

    // The folders are made while this array is being filled, as each initialiser calls its
    // function; the loop then only looks at the results. A missing user id and the guest share
    // user_default.
    const struct {
        QString path;
        QString expected;
    } created[] = {
        { AppUtils::configurationIconFilePath(), files + "/config/icon" },
        { AppUtils::favIconFilePath(), files + "/favicon" },
        { AppUtils::appCenterIconFilePath(), files + "/appcenter/icon" },
        { AppUtils::userPathWithUserID(1234), files + "/user_1234" },
        { AppUtils::userPathWithUserID(std::nullopt), files + "/user_default" },
        { AppUtils::currentUserPath(), files + "/user_default" }, // the guest
    };
    for (const auto &c : created) {
        EXPECT_EQ(c.path, c.expected);
        EXPECT_TRUE(QFileInfo(c.path).isDir()) << c.path.toStdString();
    }
    // Created again when removed meanwhile.
    QDir(files + "/favicon").removeRecursively();
    // The call itself must bring the folder back, so the path cannot be created just once and then
    // remembered as existing.
    EXPECT_TRUE(QFileInfo(AppUtils::favIconFilePath()).isDir());
    EXPECT_EQ(VLUtilsForiPad::favIconFilePath(), AppUtils::favIconFilePath());
}

TEST_F(AppUtilsTest, DeviceIdFromTheMacElseAStoredOrNewId)
{
    // A proper address only loses its colons: 17 characters become 12.
    EXPECT_EQ(AppUtils::deviceIdWithMacAddress("0A:1B:2C:3D:4E:5F"), "0A1B2C3D4E5F");

    // Stored text made of blanks alone does not count as an id, so the next call has to make a new
    // one of 32 hexadecimal digits.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("  \n"), "deviceid");
    const QString fresh = AppUtils::deviceIdWithMacAddress(MACAddress::NoInterfaceFailure);
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{32}$").match(fresh).hasMatch()) << fresh.toStdString();
    // A different failure text gives the same answer, because the id made a moment ago is now
    // found in the defaults.
    EXPECT_EQ(AppUtils::deviceIdWithMacAddress(MACAddress::ReadFailure), fresh);

    // Kept on disk, once the background write is through: a new process (a reloaded store)
    // answers the same.
    EXPECT_TRUE(VLWait::drainWorkers());
    // Dropping the store before the write has finished could reload a file without the new id,
    // hence the wait in front of it.
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(VLUserDefaults::standardUserDefaults().stringForKey("deviceid"), fresh);

    // A 17-character text that is not six pairs does not count as an address.
    EXPECT_EQ(AppUtils::deviceIdWithMacAddress("0A:1B:2C:3D:4E:5F:"), fresh);
}

// Sizes step up by 1024 and show one decimal from KB on, while plain bytes show none: 1536 / 1024
// gives "1.5KB", and 1025 / 1024 is about 1.001 and gives "1.0KB". Negative sizes stay in bytes.
TEST_F(AppUtilsTest, ToFormationUnit)
{
    const struct {
        qint64 bytes;
        const char *text;
    } cases[] = {
        { 0, "0B" },
        { 590, "590B" },
        { 1023, "1023B" },
        { 1024, "1.0KB" },
        { 1025, "1.0KB" },
        { 1536, "1.5KB" },
        { 1048577, "1.0MB" },
        { -5, "-5B" },
        { 3LL << 30, "3.0GB" },
        { 5LL * (1LL << 40), "5.0TB" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppUtils::toFormationUnit(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
    // The largest qint64 is just under 8 * 1024 * 1024 TB; the answer for a size that far up is a
    // null string, not a number with a wrong unit.
    EXPECT_TRUE(AppUtils::toFormationUnit(std::numeric_limits<qint64>::max()).isNull());
}

TEST_F(AppUtilsTest, TextHelpers)
{
    // Illegal characters are removed rather than replaced, so different names can end up the same.
    EXPECT_EQ(AppUtils::filterIllegalChar("a/b:c*?.txt"), "abc.txt");
    EXPECT_EQ(AppUtils::filterIllegalChar("\\\"<x>|"), "x");
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(AppUtils::UUIDString())
                    .hasMatch());
    EXPECT_EQ(Utils::SHA256EncodeFromString("abc"),
        "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A missing file counts as size 0, so a caller cannot tell it from an empty one by this value.
    EXPECT_EQ(AppUtils::getFileSizeAtPath(homePath() + "/missing"), 0u);
    // Only the major and minor parts enter the number: the last ".1" of "5.1.1" is dropped. A
    // version without a minor part is read as a whole number.
    EXPECT_EQ(SystemUtils::versionNumber("5.1.1"), 5.1);
    EXPECT_EQ(SystemUtils::versionNumber("12"), 12.0);
}

TEST_F(AppUtilsTest, MachineDatesAreAsciiAndInfoFactsComeFromTheBundle)
{
    // The time carries no milliseconds. The formats below stop at seconds, so a fraction would be
    // lost on the way and the round trip would not compare equal.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    EXPECT_EQ(AppUtils::posixStringByDateWithFormat(when, "yyyyMMddHHmmss"), "20260304050607");
    EXPECT_EQ(AppUtils::dateFromStringWithFormat(
                  AppUtils::stringByDateWithFormat(when, "yyyy-MM-dd HH:mm:ss"), "yyyy-MM-dd HH:mm:ss"),
        when);
    EXPECT_FALSE(AppUtils::currentVersion().isEmpty());
    EXPECT_FALSE(AppUtils::currentBuild().isEmpty());
    EXPECT_FALSE(AppUtils::appIdentifier().isEmpty());
    EXPECT_FALSE(AppUtils::currentChannelID().trimmed().isEmpty());
}

TEST_F(AppUtilsTest, PostNotificationNameHandsThePostToTheMainLoop)
{
    int heard = 0;
    VLNotificationCenter::defaultCenter().addObserver(this, "test:posted", [&](const VLNotification &n) {
        EXPECT_FALSE(n.object.has_value());
        ++heard;
    });
    // The observer writes to a local variable of this test, so it must not stay registered for
    // later posts.
    addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    AppUtils::postNotificationName("test:posted");
    // Nothing may be delivered inside the posting call itself; the observer hears it only once the
    // event loop runs.
    EXPECT_EQ(heard, 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, 1);
}

// The project type is held between calls, so each answer belongs to the type set last.
TEST(SystemFacts, ProjectTypeAndAppId)
{
    VLProjectConfig::setupProjectType(0);
    EXPECT_EQ(VLCommons::VLAppID(), "dozovava");
    VLProjectConfig::setupProjectType(1);
    EXPECT_EQ(VLCommons::VLAppID(), "dozodi");
}

// A model is first looked up by its kind and then by the identifier within that kind. An
// identifier that is not listed comes back unchanged, so "iPad2,5" answers itself. For an unknown
// kind the result depends on the identifier: x86_64 gives the model text, aarch64 gives the
// identifier.
TEST(SystemFacts, MachineModelTable)
{
    const struct {
        const char *model, *identifier, *name;
    } cases[] = {
        { "iPad", "iPad2,1", "iPad 2 (WiFi)" },
        { "iPad", "iPad2,5", "iPad2,5" }, // not in its row
        { "iPhone", "iPhone4,1", "iPhone 4S" },
        { "iPod touch", "iPod4,1", "iPod Touch 4G" },
        { "Acme Tablet 7", "x86_64", "Acme Tablet 7" },
        { "Acme Tablet 7", "aarch64", "aarch64" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLMachine::machineModelFor(c.model, c.identifier), QString::fromLatin1(c.name))
            << c.identifier;
    EXPECT_FALSE(VLMachine::machine().isEmpty());
}

TEST(SystemFacts, MacAddressFailureTexts)
{
    EXPECT_EQ(MACAddress::getMacAddressOfInterface("no-such-if0"), MACAddress::NoInterfaceFailure);
    // The loopback interface has a hardware address too; its text is six pairs of digits and five
    // colons, 6 * 2 + 5 = 17 characters.
    EXPECT_EQ(MACAddress::getMacAddressOfInterface("lo").size(), 17);
}

// Slots are handed out in record order: lo takes 0 and eth0 takes 1, the alias and the interface
// that is down take none, and tap0 to tap5 take 2 to 7. The table is then full, so tap6 to tap9
// are left out.
TEST(SystemFacts, IPAddressTablesKeepEightUpInterfacesByBaseName)
{
    // inet_addr gives the address in network byte order, the form in which the records hold it.
    auto ip = [](const char *text) { return inet_addr(text); };
    std::vector<IPAddress::InterfaceRecord> records = {
        { "lo", ip("127.0.0.1"), true }, { "eth0", ip("10.0.0.2"), true },
        { "eth0:1", ip("10.0.0.3"), true }, // alias of the previous name
        { "eth1", ip("10.0.1.2"), false }, // down
    };
    for (int i = 0; i < 10; ++i)
        records.push_back({ QStringLiteral("tap%1").arg(i), ip("192.0.2.1"), true });
    IPAddress::GetIPAddressesFromRecords(records);
    EXPECT_EQ(IPAddress::nextAddr(), 8);
    EXPECT_EQ(IPAddress::ifName(1), "eth0");
    EXPECT_EQ(IPAddress::ipName(1), "10.0.0.2");
    EXPECT_EQ(IPAddress::ifName(7), "tap5");

    // A second fill replaces the first one instead of adding to it: one record leaves a count of
    // 1, not 9.
    IPAddress::GetIPAddressesFromRecords({ { "lo", ip("127.0.0.1"), true } });
    EXPECT_EQ(IPAddress::nextAddr(), 1);
    IPAddress::FreeAddresses();
    EXPECT_EQ(IPAddress::nextAddr(), 0);
    EXPECT_TRUE(IPAddress::ipName(0).isEmpty());
}

// The language text is compared as a whole, not by its beginning: "zh-Hans" counts as simplified
// Chinese, but "zh-Hans-CN" does not count as Chinese at all.
TEST_F(AppUtilsTest, LanguageTestsFollowThePreferredLanguage)
{
    const struct {
        const char *language;
        bool hans, chinese;
    } cases[] = {
        { "zh-Hans", true, true },
        { "zh-Hans-CN", false, false },
        { "zh-Hant-HK", false, true },
        { "zh-HK", false, false },
        { "en", false, false },
    };
    for (const auto &c : cases) {
        // Each round overwrites the preference, so the functions have to read it on every call; an
        // answer remembered from the first round would fail in the next.
        VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { c.language }, "AppleLanguages");
        EXPECT_EQ(SystemUtils::isHans(), c.hans) << c.language;
        EXPECT_EQ(SystemUtils::isChinese(), c.chinese) << c.language;
        EXPECT_EQ(AppUtils::currentPreferredLanguage(), QString::fromLatin1(c.language));
    }
}

} // namespace

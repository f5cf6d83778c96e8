// The list of the tabs the user's devices published, each with its device's name: the facade's tab
// app through the real engine against the file-sync fake, its device list against the device
// fake, a user signed in at the account fake.
#include "core/CloudApp/CloudAppDelegate.h"
#include "core/CloudApp/CloudServicesUtils.h"
#include "core/CloudApp/TabSyncCloudApp.h"
#include "core/CloudApp/VLTabItemsGenerator.h"
#include "tests/core/Account/AccountFakeFixture.h"
#include "tests/fakes/VLFakeDeviceService.h"
#include "tests/fakes/VLFakeFileSyncService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestPrinters.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <iterator>
#include <optional>

namespace {

// Generous: a listing abandoned at its deadline still reads its records, and a listing made
// meanwhile then finds those reads pending and gets its records without title or address. Beside
// other programs' writes to the disk a listing and its reads take tens of seconds.
constexpr int kDeadlineMs = 120000;
const QString kTabs = QStringLiteral("tbsc");

// One answer of the generator.
struct Answer {
    std::optional<int> code;
    QList<VLUICloudAppTabItem> items;
    int calls = 0;
    VLTabItemsGenerator::ReturnBlock block()
    {
        return [this](int c, const QList<VLUICloudAppTabItem> &list) {
            code = c;
            items = list;
            ++calls;
        };
    }
};

// "<device id> <device name> <title> <address>" per item, sorted, for comparing.
QStringList summary(const QList<VLUICloudAppTabItem> &items)
{
    QStringList lines;
    for (const VLUICloudAppTabItem &item : items)
        lines << QStringList { item.fromDeviceID, item.fromDeviceName, item.title, item.url }.join(' ');
    lines.sort();
    return lines;
}

class TabItemsGeneratorTest : public AccountFakeFixture {
protected:
    void SetUp() override
    {
        AccountFakeFixture::SetUp();
        ASSERT_TRUE(fileSync.start());
        ASSERT_TRUE(devices.startTls());
        // The home trusts the device fake beside the account fake.
        const QString ca = homePath() + QStringLiteral("/service-ca.pem");
        const QString deviceCa = homePath() + QStringLiteral("/device-ca.pem");
        ASSERT_TRUE(devices.writeCertificate(deviceCa));
        ASSERT_TRUE(
            VLTestFiles::writeFile(ca, VLTestFiles::readFile(ca) + '\n' + VLTestFiles::readFile(deviceCa)));
        VLServiceSettings::setOverride(QStringLiteral("fileSyncHost"), fileSync.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("deviceHost"), devices.baseUrl());
        generator = std::make_unique<VLTabItemsGenerator>(facade());
    }
    void TearDown() override
    {
        generator.reset();
        // The engine stops before its service does.
        VLSingleton::cleanup();
        devices.stop();
        fileSync.stop();
        AccountFakeFixture::TearDown();
    }
    static CloudAppDelegate *facade() { return CloudAppDelegate::sharedInstance(); }

    Answer fetch()
    {
        Answer answer;
        generator->getCurrentTabItemsWithReturnBlock(answer.block());
        EXPECT_TRUE(VLWait::waitFor([&] { return answer.code.has_value(); }, kDeadlineMs));
        return answer;
    }
    // The tab records the engine lists now; -1 when it cannot.
    static int publishedCount()
    {
        std::optional<int> listed;
        facade()->getAllCloudTabsWithReturnBlock(
            [&](const CloudResult &result, const QList<CloudAppTabItem> &tabs) {
                listed = result.ok() ? int(tabs.size()) : -1;
            });
        VLWait::waitFor([&] { return listed.has_value(); }, kDeadlineMs);
        return listed.value_or(-1);
    }
    // Waits until the engine lists count tab records (it learns of other devices' changes when
    // asked to look).
    static bool waitPublished(int count)
    {
        return VLWait::waitFor(
            [&] {
                facade()->tabSyncCloudApp()->update();
                return publishedCount() == count;
            },
            kDeadlineMs);
    }
    // Lets every answer already queued for the main thread arrive.
    static void drainAnswers()
    {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    }

    VLFakeFileSyncService fileSync;
    VLFakeDeviceService devices;
    std::unique_ptr<VLTabItemsGenerator> generator;
};

// Records of several devices, as the service holds them, become items named after their devices;
// the list is kept until it is invalidated.
TEST_F(TabItemsGeneratorTest, PublishedTabsComeWithTheirDevicesNames)
{
    const QString email = QStringLiteral("tabs@example.com");
    const qint64 uid = service.addAccount(email, QStringLiteral("pw-1"));
    const QString user = QString::number(uid);
    fileSync.addUser(user, service.account(email)->key);
    devices.setUser(uid, service.account(email)->key);
    const QString tablet = CloudServicesUtils::formateDeviceID(QStringLiteral("tablet"));
    const QString phone = CloudServicesUtils::formateDeviceID(QStringLiteral("phone"));
    const QString gone = CloudServicesUtils::formateDeviceID(QStringLiteral("gone"));
    devices.setDevice(uid, { tablet, QStringLiteral("Kitchen_Tablet"), QStringLiteral("pad/ipad"), true });
    devices.setDevice(uid, { phone, QStringLiteral("My_Phone"), QStringLiteral("phone"), false });

    const struct {
        QString path;
        QByteArray record;
        QString expected; // "" when the entry gives no item
    } published[] = {
        { tablet + "/ipad_device/tab-1", R"([{"url":"https://one.example/","title":"One","current":true}])",
            tablet + " Kitchen_Tablet One https://one.example/" },
        { tablet + "/ipad_device/tab-2",
            R"([{"url":"https://two.example/","title":"Two","current":true},{"url":"https://x.example/","title":"X","current":false}])",
            tablet + " Kitchen_Tablet Two https://two.example/" },
        { phone + "/ipad_device/tab-3",
            R"([{"url":"https://three.example/","title":"Three","current":true}])",
            phone + " My_Phone Three https://three.example/" },
        // A device the service no longer lists: no name.
        { gone + "/ipad_device/tab-4", R"([{"url":"https://four.example/","title":"Four","current":true}])",
            gone + "  Four https://four.example/" },
        // A record that cannot be read keeps its place, without title or address.
        { phone + "/ipad_device/tab-5", "not json", phone + " My_Phone  " },
    };
    ASSERT_TRUE(signIn(email, QStringLiteral("pw-1")).value("result").toBool());
    facade()->accountChange();
    QStringList expected;
    for (const auto &entry : published) {
        fileSync.putFile(user, kTabs, entry.path, entry.record);
        expected << entry.expected;
    }
    expected.sort();
    ASSERT_TRUE(waitPublished(int(std::size(published))));
    ASSERT_TRUE(VLWait::waitFor([] { return facade()->isBinded(); }, kDeadlineMs));

    const Answer first = fetch();
    EXPECT_EQ(*first.code, 0);
    EXPECT_EQ(summary(first.items), expected);
    for (const VLUICloudAppTabItem &item : first.items)
        EXPECT_TRUE(item.filePath.startsWith(item.fromDeviceID + QLatin1Char('/')));
    EXPECT_EQ(first.calls, 1);

    // Gone from the service, still in the kept list (answered inside the call); gone after.
    fileSync.removeEntry(user, kTabs, published[0].path);
    ASSERT_TRUE(waitPublished(int(std::size(published)) - 1));
    Answer kept;
    generator->getCurrentTabItemsWithReturnBlock(kept.block());
    ASSERT_TRUE(kept.code.has_value());
    EXPECT_EQ(*kept.code, 0);
    EXPECT_EQ(kept.items, first.items);
    generator->invalidCurrentTabItems();
    const Answer fresh = fetch();
    EXPECT_EQ(*fresh.code, 0);
    expected.removeOne(published[0].expected);
    EXPECT_EQ(summary(fresh.items), expected);
}

// Two listings asked together (the cloud tabs page opened while the generator lists) each get
// every record whole: the second shares the first's reads of the same records.
TEST_F(TabItemsGeneratorTest, ListingsAskedTogetherBothReadTheRecords)
{
    const QString email = QStringLiteral("together@example.com");
    const qint64 uid = service.addAccount(email, QStringLiteral("pw-1"));
    const QString user = QString::number(uid);
    fileSync.addUser(user, service.account(email)->key);
    ASSERT_TRUE(signIn(email, QStringLiteral("pw-1")).value("result").toBool());
    facade()->accountChange();
    const QString device = CloudServicesUtils::formateDeviceID(QStringLiteral("desk"));
    QStringList expected;
    for (int i = 1; i <= 3; ++i) {
        const QString title = QStringLiteral("T%1").arg(i);
        fileSync.putFile(user, kTabs, QStringLiteral("%1/w/tab-%2").arg(device).arg(i),
            QStringLiteral(R"([{"url":"https://%1.example/","title":"%1","current":true}])")
                .arg(title)
                .toUtf8());
        expected << QStringLiteral("%1 https://%1.example/").arg(title);
    }
    ASSERT_TRUE(waitPublished(3));

    std::optional<QStringList> listed[2];
    for (std::optional<QStringList> &list : listed) {
        facade()->getAllCloudTabsWithReturnBlock(
            [&list](const CloudResult &result, const QList<CloudAppTabItem> &tabs) {
                QStringList lines;
                for (const CloudAppTabItem &tab : tabs)
                    lines << tab.title + QLatin1Char(' ') + tab.url;
                lines.sort();
                list = result.ok() ? lines : QStringList { QStringLiteral("failed") };
            });
    }
    ASSERT_TRUE(VLWait::waitFor([&] { return listed[0] && listed[1]; }, kDeadlineMs));
    EXPECT_EQ(*listed[0], expected);
    EXPECT_EQ(*listed[1], expected);
    drainAnswers();
}

// Without a signed-in user neither list can be had: -1, once, and nothing is kept. A tab whose
// record path has no component gives no item.
TEST_F(TabItemsGeneratorTest, FailureAndPathsWithoutDevice)
{
    Answer guest = fetch();
    EXPECT_EQ(*guest.code, VLTabItemsGenerator::Failed);
    EXPECT_TRUE(guest.items.isEmpty());
    drainAnswers();
    EXPECT_EQ(guest.calls, 1) << "the other list's failure too";
    EXPECT_FALSE(generator->currentTabItems().has_value());

    CloudAppTabItem rooted { QStringLiteral("R"), QStringLiteral("https://r.example/"), {},
        QStringLiteral("/") };
    CloudAppTabItem bare { QStringLiteral("B"), QStringLiteral("https://b.example/"), {},
        QStringLiteral("dev/w/t") };
    Answer made;
    generator->changeTabItemsWithDeviceIDDicWithReturnBlock(
        { rooted, bare }, { { QStringLiteral("dev"), QStringLiteral("Desk") } }, made.block());
    ASSERT_TRUE(made.code.has_value());
    EXPECT_EQ(summary(made.items), QStringList { "dev Desk B https://b.example/" });
}

} // namespace

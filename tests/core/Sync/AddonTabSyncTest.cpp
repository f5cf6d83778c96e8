/*
 * Runs the add-on tab sync client through whole uploads, downloads and combined syncs against a
 * fake service, then checks both what the delegate was told and which requests were sent. A test
 * first sets the user's version, document, block size and faults on the fake, then starts one
 * operation through run(), which waits for the report and for the client to go idle. An upload
 * passes through "ver", "pre_up", one "up_blk" per block and "end_up"; a download mirrors it with
 * "pre_dl", "dl_blk" and "end_dl". The client comes from a static getter and settings are
 * overridden globally, so the fixture sets up and detaches what they point to.
 */
#include "core/Sync/AddonTabSync/TabSyn.h"
#include "core/Sync/AddonTabSync/TabSynProtocol.h"
#include "core/Sync/AddonTabSync/TabSynUtils.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLServiceSettings.h"
#include "tests/fakes/VLFakeAddonSyncService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

namespace {

// The GUID and the block key go both to the fake's constructor and into the client's settings. The
// two sides must agree on them, so change them only here.
const QString kAddonGuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const QString kAddonBlockKey = QStringLiteral("tab-block-key-16");
const QString kAddonUser = QStringLiteral("70001");
const QString kAddonHashKey = QStringLiteral("user-hash-key");

// The defaults describe a failure with no items and version -1. run() also hands out such a
// default report when none arrived in time.
struct TabSynReport {
    bool success = false;
    QList<TabItem> items;
    qint64 version = -1;
    QString operation;
};

class TabSynRecorder : public TabSynProtocol {
public:
    void synDidSuccessWithNewVersionInf(
        const QList<TabItem> &items, qint64 version, const QString &operation) override
    {
        // The braces fill TabSynReport by position, so the order here must follow the order of its
        // fields.
        reports.append({ true, items, version, operation });
    }
    void synDidFail(const QString &operation) override { reports.append({ false, {}, -1, operation }); }
    QList<TabSynReport> reports;
};

// Non-ASCII letters, a plus sign, an escaped slash and an empty title are in the data so that a
// round trip which alters one of them shows up when the lists are compared. The padding lengthens
// only the first title, which lets a test tune the document's length.
QList<TabItem> sampleTabs(const QString &padding = QString())
{
    return { { QStringLiteral("Zürich – 東京") + padding, QStringLiteral("https://one.test/a?b=1&c=+%2F") },
        { QStringLiteral("Second"), QStringLiteral("http://two.test/") },
        { QString(), QStringLiteral("about:blank") } };
}

// The add-on sync fake over loopback TLS, the client's settings pointing at it, and a delegate
// that records every report.
class AddonTabSyncTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        ASSERT_TRUE(service.startTls());
        // The certificate is written to its file before the settings name that file, and the base
        // SetUp() has to run first because the file lives in the test home.
        const QString ca = homePath() + QStringLiteral("/addon-ca.pem");
        ASSERT_TRUE(service.writeCertificate(ca));
        VLServiceSettings::setOverride(QStringLiteral("accountExtraCaFile"), ca);
        VLServiceSettings::setOverride(QStringLiteral("addOnSyncHost"), service.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("addOnAppGuid"), kAddonGuid);
        VLServiceSettings::setOverride(QStringLiteral("transferBlockKey"), kAddonBlockKey);
        // The client is reached through a static getter and may still hold a pointer to the
        // recorder, which is a member of this fixture. The pointer has to be dropped before the
        // fixture is destroyed.
        addCleanup([this] { TabSyn::getTabSyn()->forgetDelegate(&recorder); });
    }
    void TearDown() override
    {
        service.stop();
        VLCoreTestHome::TearDown();
    }

    // Runs one operation to its end and answers its only report.
    TabSynReport run(const std::function<void(TabSyn *)> &operation)
    {
        // Clearing both lists first means that steps(), blockRanges() and requests() afterwards
        // speak of this operation alone, even when a test runs several.
        recorder.reports.clear();
        service.clearRequests();
        operation(TabSyn::getTabSyn());
        EXPECT_TRUE(VLWait::waitFor([&] { return !recorder.reports.isEmpty(); }));
        // Waiting until the client is idle gives a second, unwanted report time to arrive before
        // the count is checked.
        EXPECT_TRUE(VLWait::waitFor([&] { return !TabSyn::getTabSyn()->isBusy(); }));
        EXPECT_EQ(recorder.reports.size(), 1);
        // value(0) yields a default report when the list is empty, so a timeout ends in failed
        // expectations and not in an out-of-range access.
        return recorder.reports.value(0);
    }
    TabSynReport upload(const QList<TabItem> &tabs)
    {
        // Capturing by reference works because run() calls the operation and returns only after
        // its waits, while the caller's tabs are still alive.
        return run([&](TabSyn *client) {
            client->upldHashKeyDomainCurrentTabsDelegate(
                kAddonUser, kAddonHashKey, QString(), tabs, &recorder);
        });
    }
    TabSynReport download()
    {
        return run([&](TabSyn *client) {
            client->downldHashKeyDomainDelegate(kAddonUser, kAddonHashKey, QString(), &recorder);
        });
    }

    VLFakeAddonSyncService service { kAddonGuid, kAddonBlockKey };
    TabSynRecorder recorder;
};

// Documents of three blocks whose last block is whole, one or two bytes short, or two bytes
// long: each case picks the block size from the document's length, or 0 when that length does not
// fit it (a longer title moves the length by 4 bytes at a time).
TEST_F(AddonTabSyncTest, ThreeBlocksAtBlockBoundariesRoundTrip)
{
    // With a block size of 100, the first three cases belong to lengths 300, 299 and 298, whose
    // last blocks hold 100, 99 and 98 bytes. The fourth turns length 298 into (298 - 2) / 2 = 148,
    // giving two blocks of 148 bytes and a last one of 2.
    const struct {
        const char *name;
        std::function<qint64(qint64)> blockSize;
    } cases[] = {
        { "three whole blocks", [](qint64 length) { return length % 3 == 0 ? length / 3 : 0; } },
        { "last block one short", [](qint64 length) { return length % 3 == 2 ? (length + 1) / 3 : 0; } },
        { "last block two short", [](qint64 length) { return length % 3 == 1 ? (length + 2) / 3 : 0; } },
        { "last block two bytes", [](qint64 length) { return length % 2 == 0 ? (length - 2) / 2 : 0; } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        service.setUser(kAddonUser, kAddonHashKey, 0, QByteArray());
        QList<TabItem> tabs;
        qint64 length = 0;
        qint64 block = 0;
        // Tries up to twelve paddings, from none to eleven letters, and stops at the first length
        // the case accepts. A move of 4 bytes shifts length % 3 by one, so the paddings can reach
        // different remainders. The tabs, length and block of the matching try stay in use below.
        for (QString padding; block == 0 && padding.size() < 12; padding += QLatin1Char('x')) {
            tabs = sampleTabs(padding);
            length = TabSynUtils::generateOriDataWithVersion(tabs, 1).size();
            block = c.blockSize(length);
        }
        // Zero here means that no padding fitted. A block of more than 2 bytes also keeps the last
        // block from being empty when it is two short, and makes the two-byte last block a partial
        // one.
        ASSERT_GT(block, 2);
        service.setMaxBlockSize(block);
        // Both ends of a range are inclusive. For block 100 and length 298 they are "0-99",
        // "100-199" and "200-297".
        const QStringList ranges { QStringLiteral("0-%1").arg(block - 1),
            QStringLiteral("%1-%2").arg(block).arg(2 * block - 1),
            QStringLiteral("%1-%2").arg(2 * block).arg(length - 1) };

        const TabSynReport up = upload(tabs);
        EXPECT_TRUE(up.success);
        EXPECT_EQ(up.operation, QStringLiteral("upload"));
        EXPECT_EQ(up.items, tabs);
        EXPECT_EQ(service.steps(), QStringList({ "ver", "pre_up", "up_blk", "up_blk", "up_blk", "end_up" }));
        EXPECT_EQ(service.blockRanges("up_blk"), ranges);
        EXPECT_EQ(service.version(kAddonUser), 1);
        EXPECT_EQ(service.document(kAddonUser), TabSynUtils::generateOriDataWithVersion(tabs, 1));

        const TabSynReport down = download();
        EXPECT_TRUE(down.success);
        EXPECT_EQ(down.operation, QStringLiteral("download"));
        EXPECT_EQ(down.items, tabs);
        EXPECT_EQ(down.version, 1);
        EXPECT_EQ(service.steps(), QStringList({ "ver", "pre_dl", "dl_blk", "dl_blk", "dl_blk", "end_dl" }));
        EXPECT_EQ(service.blockRanges("dl_blk"), ranges);
        for (const VLFakeHttpRequest &request : service.requests()) {
            if (request.path.contains("dl_blk")) {
                // The double slash belongs to the expected path, so a change that collapses empty
                // path segments fails here.
                EXPECT_TRUE(request.path.contains("QURET05fREFUQQ//dl_blk/")) << request.path.constData();
            }
        }
    }
    // run() cleared the earlier requests, so the first one left is the "ver" request of the last
    // case's download.
    const QVariantMap version
        = QJsonDocument::fromJson(service.requests().first().body).object().toVariantMap();
    EXPECT_EQ(
        version.value(QStringLiteral("device")).toString(), AppUtils::deviceId().remove(QLatin1Char('-')));
}

TEST_F(AddonTabSyncTest, DownloadChecksTheDigestWhateverItsCase)
{
    const struct {
        VLFakeAddonSyncService::DownloadFault fault;
        bool success;
    } cases[] = {
        { VLFakeAddonSyncService::DownloadFault::None, true },
        { VLFakeAddonSyncService::DownloadFault::UpperCaseDigest, true },
        { VLFakeAddonSyncService::DownloadFault::WrongDigest, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.fault));
        service.reset();
        service.setUser(
            kAddonUser, kAddonHashKey, 7, TabSynUtils::generateOriDataWithVersion(sampleTabs(), 1));
        service.setMaxBlockSize(40);
        service.setDownloadFault(c.fault);
        const TabSynReport report = download();
        EXPECT_EQ(report.success, c.success);
        EXPECT_EQ(report.operation, QStringLiteral("download"));
        EXPECT_EQ(report.items, c.success ? sampleTabs() : QList<TabItem>());
        // "end_dl" may be sent only once the digest has matched; a mismatch must also hand no tabs
        // to the delegate.
        EXPECT_EQ(service.steps().contains(QStringLiteral("end_dl")), c.success);
    }
}

TEST_F(AddonTabSyncTest, BlockSizeBelowOneFailsBeforeAnyBlock)
{
    for (const qint64 size : { qint64(0), qint64(-1) }) {
        for (const bool isUpload : { true, false }) {
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(size).arg(isUpload).toStdString());
            service.reset();
            // A document is stored at version 3 so that the download has something to fetch and
            // the block size is what makes it fail.
            service.setUser(
                kAddonUser, kAddonHashKey, 3, TabSynUtils::generateOriDataWithVersion(sampleTabs(), 1));
            service.setMaxBlockSize(size);
            const TabSynReport report = isUpload ? upload(sampleTabs()) : download();
            EXPECT_FALSE(report.success);
            EXPECT_EQ(service.blockRanges(isUpload ? "up_blk" : "dl_blk"), QStringList());
        }
    }
}

TEST_F(AddonTabSyncTest, BlockThatInflatesBeyondItsRangeIsRefused)
{
    const QByteArray document = TabSynUtils::generateOriDataWithVersion(sampleTabs(), 1);
    // The second answer is encoded with the right key and starts with the real document, so its 64
    // extra bytes are what sets it apart from a good block.
    const struct {
        const char *name;
        QByteArray answer;
    } cases[] = {
        { "a megabyte of zeros", VLFakeAddonSyncService::pack(QByteArray(1024 * 1024, '\0')) },
        { "a block longer than asked",
            VLFakeAddonSyncService::encodeDownloadBlock(document + QByteArray(64, 'x'), kAddonBlockKey) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        service.reset();
        service.setUser(kAddonUser, kAddonHashKey, 2, document);
        // The block size equals the document's length, so a single block covers the whole document
        // and the replaced answer is the first one the client gets.
        service.setMaxBlockSize(document.size());
        service.setAnswer("dl_blk", VLFakeHttpResponse::text(200, c.answer, "application/octet-stream"));
        const TabSynReport report = download();
        EXPECT_FALSE(report.success);
        EXPECT_FALSE(service.steps().contains(QStringLiteral("end_dl")));
    }
}

// A step that fails ends the upload with one failure, also when it is the last one: the success
// waits for "end_up".
TEST_F(AddonTabSyncTest, AFailedUploadStepReportsOneFailure)
{
    VLFakeHttpResponse dropped;
    dropped.closeWithoutAnswer = true;
    // The failures differ in kind: error statuses, a dropped connection, and a 200 whose body does
    // not parse, which shows that the status alone is not enough.
    const struct {
        QByteArray step;
        VLFakeHttpResponse answer;
    } cases[] = {
        { "ver", VLFakeHttpResponse::text(500, "{}") },
        { "pre_up", VLFakeHttpResponse::text(200, "not json") },
        { "up_blk", VLFakeHttpResponse::text(403, QByteArray()) },
        { "up_blk", dropped },
        { "end_up", VLFakeHttpResponse::text(500, QByteArray()) },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.step.constData());
        service.reset();
        service.setUser(kAddonUser, kAddonHashKey, 0, QByteArray());
        service.setMaxBlockSize(64);
        service.setAnswer(c.step, c.answer);
        const TabSynReport report = upload(sampleTabs());
        EXPECT_FALSE(report.success);
        EXPECT_EQ(report.operation, QStringLiteral("upload"));
        // The last recorded step is the one that failed, so the client did not go on to a later
        // step.
        EXPECT_EQ(service.steps().last(), QString::fromLatin1(c.step));
    }
}

TEST_F(AddonTabSyncTest, SyncDownloadsOnlyWhenTheServiceHasAVersion)
{
    service.setUser(kAddonUser, kAddonHashKey, 0, QByteArray());
    // Both runs pass 4 as the current version and the same tabs; only the service's state changes
    // between them.
    const auto sync = [this](TabSyn *client) {
        client->startSynTabHashKeyDomainCurrentVersionCurrentTabsDelegate(
            kAddonUser, kAddonHashKey, QString(), 4, sampleTabs(), &recorder);
    };
    TabSynReport report = run(sync);
    EXPECT_TRUE(report.success);
    // A service at version 0 has nothing to fetch, which counts as a success with no items after
    // the "ver" request alone.
    EXPECT_EQ(report.version, 0);
    EXPECT_EQ(report.items, QList<TabItem>());
    EXPECT_EQ(service.steps(), QStringList({ "ver" }));

    service.setUser(kAddonUser, kAddonHashKey, 5, TabSynUtils::generateOriDataWithVersion(sampleTabs(), 1));
    report = run(sync);
    EXPECT_TRUE(report.success);
    // The document was generated with 1 while the service holds it at version 5, so the reported
    // version is the service's.
    EXPECT_EQ(report.version, 5);
    EXPECT_EQ(report.items, sampleTabs());
    // A combined sync reports an empty operation, unlike the "upload" and "download" of the direct
    // calls.
    EXPECT_EQ(report.operation, QString());
}

TEST_F(AddonTabSyncTest, NothingIsSentWithoutTheSharedSettings)
{
    service.setUser(kAddonUser, kAddonHashKey, 0, QByteArray());
    for (const QString &setting : { QStringLiteral("addOnAppGuid"), QStringLiteral("transferBlockKey") }) {
        SCOPED_TRACE(setting.toStdString());
        VLServiceSettings::setOverride(setting, QString());
        // upload() waits for a report, so the refusal must still reach the delegate and not end
        // silently.
        EXPECT_FALSE(upload(sampleTabs()).success);
        EXPECT_EQ(service.requestCount(), 0);
        // Restoring the value leaves just one setting blank in each round, so each is shown to be
        // required by itself.
        VLServiceSettings::setOverride(
            setting, setting == QLatin1String("addOnAppGuid") ? kAddonGuid : kAddonBlockKey);
    }
}

} // namespace

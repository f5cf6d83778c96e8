// The daily upload and the online ping against the statistics service fake: when an upload is
// made, what it carries, that rows leave only after the service took them, and the ping's query
// and digest.
#include "core/Databases/VLDatabaseTables.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLServiceSettings.h"
#include "tests/core/UIUEStatistics/StatisticsTestHome.h"
#include "tests/fakes/VLFakeStatisticsService.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTest>

namespace {

using Statistics = UIUEStatisticsUtils;
using Service = VLFakeStatisticsService;

// Runs the daily upload and the online ping against a fake service that is started for each test.
// SetUp points both service addresses at the fake and registers an observer that appends each
// upload's outcome to answers, which upload() waits on. The usual course is to mark an earlier
// day, record events, call upload() and then check three things: what the fake received, which
// rows are left and which time is stored. The clock stands at 15:30 on 14 December 2026 until a
// test moves it. The last two tests look at pings instead.
const QStringList kTabButton { "ui", "browser", "tab", "tab", "tab", "new" };
const QStringList kDomain { "ue", "default", "nav", "browser", "domain", "sort" };
const QString kSecret = QStringLiteral("k3y!T0ps3cr3t#9");

class StatisticsUploadTest : public StatisticsTestHome {
protected:
    void SetUp() override
    {
        StatisticsTestHome::SetUp();
        // The addresses below come from the running fake, so it has to start first. If this fails,
        // gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(fake.start());
        // The fake and the app are given the same text, since the ping's digest matches only when
        // both sides use the same one.
        fake.setVerificationText(kSecret);
        VLServiceSettings::setOverride(QStringLiteral("statisticsUploadHost"), fake.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("statisticsPingHost"), fake.baseUrl());
        VLServiceSettings::setOverride(QStringLiteral("statisticsVerificationText"), kSecret);
        // Generous: the main thread may be held while a busy disk flushes, and a reply it has not
        // read by then would count as no answer. The case about no answer sets a short one.
        VLNetworkManager::sharedInstance()->setTimeOutMilliseconds(VLWait::kDefaultDeadlineMs);
        // 1 selects the iPad paths, which the upload test expects as /ios/ueip/ipad; 0 gives the
        // iPhone ping path.
        VLProjectConfig::setupProjectType(1);
        VLNotificationCenter::defaultCenter().addObserver(
            this, VLUIUEStatisticsUploadDidFinishNotification, [this](const VLNotification &note) {
                answers.append(note.userInfo.value(VLUIUEStatisticsUploadSucceededKey).toBool());
            });
    }
    void TearDown() override
    {
        // The observer's lambda holds this fixture, so it must be gone before the fixture is
        // destroyed.
        VLNotificationCenter::defaultCenter().removeObserver(this);
        // Work still running may need the fake and the test's home, so it has to end before either
        // is taken down.
        EXPECT_TRUE(VLWait::drainWorkers());
        fake.stop();
        StatisticsTestHome::TearDown();
    }

    // Starts the day's upload as the start-up does and waits until its answer was handled; false
    // when no upload was made.
    bool upload()
    {
        // Taken before the start, so that an answer which arrives at once is still seen as new.
        const qsizetype before = answers.size();
        if (!Statistics::syncStatistics())
            return false;
        // EXPECT rather than ASSERT, because gtest's fatal checks need a function that returns
        // void. After a timeout the failure is recorded and the method still returns true.
        EXPECT_TRUE(VLWait::waitFor([&] { return answers.size() > before; }));
        return true;
    }
    void markDay(const QDateTime &when)
    {
        // Writes the stored time directly, in the 14-digit form that getLastStatisticsTime gives
        // back: a day before the clock is 20261213153000.
        VLUserDefaults::standardUserDefaults().setObjectForKey(
            when.toString(QStringLiteral("yyyyMMddHHmmss")), QStringLiteral("lastTimeStatistics"));
    }
    static int rowCount() { return int(Statistics::getAllData().size()); }

    Service fake;
    QList<bool> answers;
};

TEST_F(StatisticsUploadTest, TheFirstStartOnlyMarksTheDay)
{
    // No day is marked here, so there is no earlier time to start from. The call stores the
    // clock's time and leaves the row for a later upload.
    tap(kTabButton);
    EXPECT_FALSE(upload());
    EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261214153000");
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(StatisticsUploadTest, OneUploadADayCarriesEveryRowAndEmptiesTheTable)
{
    markDay(clock.addDays(-1));
    tap(kTabButton);
    tap(kTabButton);
    tap(kTabButton);
    tap(kDomain, QStringLiteral("www.example.com"));
    UIUEStatisticsUtils::uiueStatisticsWith(
        { "ue", "default", "tab", "tab", "tab", "max", QVariant(), 4, true });

    ASSERT_TRUE(upload());
    // ASSERT, because first() on an empty list is undefined.
    ASSERT_EQ(fake.uploads().size(), 1);
    const Service::Upload sent = fake.uploads().first();
    EXPECT_TRUE(sent.problem.isEmpty()) << qPrintable(sent.problem);
    EXPECT_EQ(sent.path, "/ios/ueip/ipad");
    EXPECT_TRUE(sent.fileNameMatches) << qPrintable(sent.fileName);
    // The name carries the day of the upload, not the day the range starts on.
    EXPECT_TRUE(sent.fileName.endsWith("__20261214.zip")) << qPrintable(sent.fileName);
    // Five events make three lines: the three equal taps merge into one row, and the address and
    // the measured value make one row each.
    ASSERT_EQ(sent.lines.size(), 3);
    for (const QJsonObject &line : sent.lines)
        EXPECT_EQ(line.value("dateRange").toString(), "20261213153000:20261214153000");
    EXPECT_EQ(sent.lines.at(0).value("r").toString(), "new");
    EXPECT_EQ(sent.lines.at(0).value("num").toInt(), 3);
    EXPECT_EQ(sent.lines.at(1).value("u").toString(), "www.example.com");
    EXPECT_EQ(sent.lines.at(2).value("v").toInt(), 4);
    EXPECT_EQ(answers, QList<bool> { true });
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261214153000");
    EXPECT_FALSE(QFile::exists(Statistics::zipFilePath()));
    EXPECT_FALSE(QFile::exists(Statistics::txtFilePath()));

    // Later the same day: nothing more; the next day: what was recorded since.
    clock = clock.addSecs(3600 * 6);
    // The clock now shows 21:30 on the 14th, the day already marked, so this tap has to wait.
    tap(kTabButton);
    EXPECT_FALSE(upload());
    // Now it is 00:30 on the 15th, nine hours after the first upload: a new calendar day is
    // enough, 24 hours need not pass.
    clock = clock.addSecs(3600 * 3);
    ASSERT_TRUE(upload());
    ASSERT_EQ(fake.uploads().size(), 2);
    ASSERT_EQ(fake.uploads().at(1).lines.size(), 1);
    // 1 and not 4, as the three taps already sent have left the table.
    EXPECT_EQ(fake.uploads().at(1).lines.first().value("num").toInt(), 1);
}

TEST_F(StatisticsUploadTest, NoUploadWithoutConsentWiFiOrANewDay)
{
    struct Case {
        const char *name;
        QVariant setting;
        QString language;
        bool wifi;
        int daysSinceLast;
        bool dayMarked; // whether the stored time moves to now
    };
    const std::vector<Case> cases {
        { "setting off", false, "zh-Hans", true, 1, false },
        { "setting absent", QVariant(), "zh-Hans", true, 1, false },
        { "another language", true, "en", true, 1, false },
        { "no Wi-Fi", true, "zh-Hans", false, 1, false },
        { "the same day", true, "zh-Hans", true, 0, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setConsent(true, "zh-Hans");
        Statistics::clear();
        tap(kTabButton);
        // The extra minute keeps the stored time apart from the clock even in the same-day case
        // (15:29 against 15:30), so a time that was wrongly moved to now would show.
        const QDateTime last = clock.addDays(-c.daysSinceLast).addSecs(-60);
        markDay(last);
        // Set after the tap: without consent the tap would not be recorded, and the row count
        // below would be 0.
        setConsent(c.setting, c.language);
        wifi = c.wifi;
        EXPECT_FALSE(upload());
        EXPECT_EQ(rowCount(), 1);
        // A refusal does not use up the day: the stored time stays, so a later start can still
        // upload once the conditions hold.
        EXPECT_EQ(Statistics::getLastStatisticsTime(), last.toString("yyyyMMddHHmmss"));
    }
    // The fake gathers uploads over all the cases, so one check after the loop covers them.
    EXPECT_TRUE(fake.uploads().isEmpty());
}

TEST_F(StatisticsUploadTest, RowsStayWhenTheServiceDoesNotTakeThem)
{
    struct Case {
        const char *name;
        Service::Answer answer;
    };
    const std::vector<Case> cases { { "server error", Service::Answer::ServerError },
        { "no answer", Service::Answer::NoAnswer } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The short limit also applies to the upload after the loop; the next SetUp puts the
        // generous one back.
        if (c.answer == Service::Answer::NoAnswer)
            VLNetworkManager::sharedInstance()->setTimeOutMilliseconds(2000);
        Statistics::clear();
        // Emptied so that the comparison below sees this case's outcome alone.
        answers.clear();
        tap(kTabButton);
        tap(kTabButton);
        markDay(clock.addDays(-1));
        fake.setUploadAnswer(c.answer);
        ASSERT_TRUE(upload());
        EXPECT_EQ(answers, QList<bool> { false });
        ASSERT_EQ(Statistics::getAllData().size(), 1);
        EXPECT_EQ(Statistics::getAllData().first().tapCount, 2);
        // The day is marked: the rows go with the next day's upload.
        EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261214153000");
        EXPECT_FALSE(QFile::exists(Statistics::zipFilePath()));
    }
    fake.setUploadAnswer(Service::Answer::Ok);
    // The failed attempts marked the 14th, so the clock must reach the 15th before the rows can
    // go.
    clock = clock.addDays(1);
    ASSERT_TRUE(upload());
    // The two taps of the last case, sent once. The failed attempt neither lost nor doubled them.
    EXPECT_EQ(fake.uploads().last().lines.first().value("num").toInt(), 2);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(StatisticsUploadTest, TapsRecordedWhileTheUploadTravelsAreKept)
{
    markDay(clock.addDays(-1));
    tap(kTabButton);
    tap(kTabButton);
    UIUEStatisticsUtils::uiueStatisticsWith(
        { "ue", "default", "tab", "tab", "tab", "max", QVariant(), 4, true });
    // Holds the reply back, which leaves time to record more events between packing and the
    // answer.
    fake.injectDelay("/ios/ueip/", 400);
    const int before = int(answers.size());
    // Called directly, because upload() would wait for the answer and the later events would come
    // too late.
    Statistics::syncStatistics();
    // Once the request has reached the fake its content is fixed, so what is recorded from here on
    // cannot be part of it.
    ASSERT_TRUE(VLWait::waitFor([&] { return fake.requestCount("/ios/ueip/") == 1; }));
    tap(kTabButton);
    UIUEStatisticsUtils::uiueStatisticsWith(
        { "ue", "default", "tab", "tab", "tab", "max", QVariant(), 9, true });
    ASSERT_TRUE(VLWait::waitFor([&] { return answers.size() > before; }));
    ASSERT_EQ(answers.last(), true);
    const QList<UIUEStatistics> left = Statistics::getAllData();
    // Both rows outlive the upload. Of three taps two were sent, so one is left; emptying the
    // table would lose it, and keeping the full count would send two of them again. The value 4
    // was sent, and the later 9 still has to go.
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.at(0).tapCount, 1); // the tap after packing
    EXPECT_EQ(left.at(1).value, 9); // the larger value after packing
}

TEST_F(StatisticsUploadTest, AnEmptyTableStillUploadsAndMarksTheDay)
{
    markDay(clock.addDays(-1));
    ASSERT_TRUE(upload());
    ASSERT_EQ(fake.uploads().size(), 1);
    EXPECT_TRUE(fake.uploads().first().problem.isEmpty()) << qPrintable(fake.uploads().first().problem);
    // No rows is no reason to skip: the package is sent, well formed and without lines.
    EXPECT_TRUE(fake.uploads().first().lines.isEmpty());
    EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261214153000");
}

TEST_F(StatisticsUploadTest, LinesLeftByAnEarlierRunAreNotSentAgain)
{
    markDay(clock.addDays(-1));
    tap(kTabButton);
    QDir().mkpath(AppUtils::VLFilesPath());
    // A complete line in the right form, so if it were kept it would arrive as a line of its own,
    // with "old" under "m", and make the count 2.
    ASSERT_TRUE(VLTestFiles::writeFile(Statistics::txtFilePath(),
        R"({"dateRange":"1:2","m":"old","n":"b","o":"c","p":"d","q":"e","r":"f","num":5})"
        "\n"));
    ASSERT_TRUE(upload());
    ASSERT_EQ(fake.uploads().first().lines.size(), 1);
    EXPECT_EQ(fake.uploads().first().lines.first().value("m").toString(), "ui");
}

TEST_F(StatisticsUploadTest, NothingIsSentWhenTheUploadFilesCannotBeWritten)
{
    // A folder where a file must go: the write fails for any user.
    for (const QString &blocked : { Statistics::txtFilePath(), Statistics::zipFilePath() }) {
        SCOPED_TRACE(qPrintable(blocked));
        Statistics::clear();
        tap(kTabButton);
        markDay(clock.addDays(-1));
        // Creates a folder at the file's own path.
        ASSERT_TRUE(QDir().mkpath(blocked));
        EXPECT_FALSE(upload());
        EXPECT_EQ(rowCount(), 1);
        // Unlike an upload the service refuses, a failure before sending leaves the day unmarked,
        // so the next start can try again.
        EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261213153000");
        // Cleared away so that the second round is stopped by the zip path alone.
        ASSERT_TRUE(QDir(blocked).removeRecursively());
    }
    EXPECT_TRUE(fake.uploads().isEmpty());
}

TEST_F(StatisticsUploadTest, AnUnreadableTableIsMadeAnewWithoutUploading)
{
    markDay(clock.addDays(-1));
    tap(kTabButton);
    // Drops the table through the app's own queue while the file itself stays a valid database. An
    // ASSERT in here leaves only the lambda, not the test.
    VLDatabaseUtils::databaseQueueWithName(VLStatisticsDatabase)->inDatabase([](VLDatabase *db) {
        ASSERT_TRUE(db->executeUpdate("DROP TABLE uiuestatistics"));
    });
    EXPECT_FALSE(upload());
    EXPECT_EQ(Statistics::getLastStatisticsTime(), "20261213153000");
    // Recording goes on in the same file.
    tap(kTabButton);
    // 1 and not 2: the first tap went with the dropped table, and the new table holds just the
    // second.
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(StatisticsUploadTest, AFileThatIsNoDatabaseIsMovedAsideNotRemoved)
{
    markDay(clock.addDays(-1));
    const QString path = AppUtils::VLFilesPath() + "/statistics.db";
    // SQLite knows its files by a fixed text at the start, which a run of x does not have.
    const QByteArray junk(4096, 'x');
    ASSERT_TRUE(VLTestFiles::writeFile(path, junk));
    EXPECT_FALSE(upload());
    // The pattern leaves the end of the name open. Exactly one match means the file was moved
    // once.
    const QStringList aside = QDir(AppUtils::VLFilesPath()).entryList({ "statistics.db.unreadable-*" });
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(VLTestFiles::readFile(AppUtils::VLFilesPath() + '/' + aside.first()), junk);
    tap(kTabButton);
    EXPECT_EQ(rowCount(), 1);
}

TEST_F(StatisticsUploadTest, ThePingCarriesTheFactsInOrderAndASignatureOfWhatWasSent)
{
    // A device id with characters that must be escaped: the signature covers the escaped text.
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringLiteral("dev id&x=1/\u00e9"), "deviceid");
    struct Case {
        int projectType;
        QByteArray path;
    };
    for (const Case &c :
        { Case { 1, "/ios/ipad_browser/online" }, Case { 0, "/ios/iphone_browser/online" } }) {
        SCOPED_TRACE(c.projectType);
        VLProjectConfig::setupProjectType(c.projectType);
        const int before = int(fake.pings().size());
        Statistics::sendStatistics();
        // There is no wait before this, so it relies on sendStatistics returning only after the
        // fake has the ping. The asynchronous call in the last test needs drainWorkers for that.
        ASSERT_EQ(fake.pings().size(), before + 1);
        const Service::Ping ping = fake.pings().last();
        EXPECT_EQ(ping.path, c.path);
        EXPECT_TRUE(ping.keysInOrder) << ping.target.constData();
        EXPECT_TRUE(ping.digestMatches) << ping.target.constData();
        // Sent unescaped, the & in the id set above would end the value early and start another
        // parameter.
        EXPECT_EQ(ping.value("d"), AppUtils::deviceId());
        EXPECT_EQ(ping.value("cv"), AppUtils::currentVersion());
        EXPECT_EQ(ping.value("l"), "zh-Hans");
        EXPECT_EQ(ping.value("lc"), AppUtils::localeCountryCode());
        EXPECT_EQ(ping.value("pn"), AppUtils::currentChannelID());
        EXPECT_EQ(ping.value("vrf").size(), 32);
    }
    // The fake checks the signature: another verification text does not match.
    fake.setVerificationText("another-text-15");
    Statistics::sendStatistics();
    EXPECT_FALSE(fake.pings().last().digestMatches);
}

TEST_F(StatisticsUploadTest, ThePingGoesOutFromTheStartUpWhateverTheConsent)
{
    struct Case {
        QVariant setting;
        QString language;
    };
    // The second and third settings stop both recording and uploading, yet each must still give
    // one ping.
    const std::vector<Case> cases {
        { true, "zh-Hans" },
        { false, "zh-Hans" },
        { true, "en" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.setting.toString() + ' ' + c.language));
        setConsent(c.setting, c.language);
        // Pings add up in the fake over the cases, so each case is judged by the difference.
        const int before = int(fake.pings().size());
        Statistics::asyncSendStatistics();
        EXPECT_TRUE(VLWait::drainWorkers());
        EXPECT_EQ(fake.pings().size(), before + 1);
    }
}

} // namespace

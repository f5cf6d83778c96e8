// What the program keeps, written on a full disk: each write fails as a whole, the old file stays as
// it was, and the failure reaches its owner, which tells the person. The disk is made full in a
// child process of each case: every file of that process may grow to no byte at all (the signal the
// kernel sends for it ignored), so no write needs root, a mount or a disk of its own.
#include "core/Account/VLAccountCache.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/History/VLOpeningTabs.h"
#include "core/QuickAccess/QDConfigManager.h"
#include "core/QuickAccess/QDUtils.h"
#include "core/Settings/VLConfig.h"
#include "core/Settings/VLNetworkManager.h"
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/NinePatchImage.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLAppHome.h"
#include "platform/VLFileSaveNotice.h"
#include "platform/VLFileWriter.h"
#include "platform/VLNotificationCenter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorker.h"
#include "tests/fakes/VLFakeQuickDialService.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLLogCapture.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 20000;

// While it lives no file of this process can grow: a write fails as on a full disk.
class FullDisk {
public:
    FullDisk()
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        m_applied = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FullDisk() { setrlimit(RLIMIT_FSIZE, &m_saved); }
    bool applied() const { return m_applied; }

private:
    rlimit m_saved {};
    bool m_applied = false;
};

// Notices of things not saved, from the moment it is made.
class Notices {
public:
    Notices()
    {
        VLNotificationCenter::defaultCenter().addObserver(this, VLFileNotSavedNotification,
            [this](const VLNotification &note) { m_heard.append(note.userInfo); });
    }
    ~Notices() { VLNotificationCenter::defaultCenter().removeObserver(this); }
    // Whether a notice of that kind came (waiting for it), and that it names a full disk.
    bool heardFullDisk(VLFileSaveNotice::What what)
    {
        const auto found = [&] {
            for (const QVariantMap &info : m_heard) {
                if (info.value(VLFileSaveNoticeWhatKey).toInt() == int(what))
                    return info.value(VLFileSaveNoticeDiskFullKey).toBool();
            }
            return false;
        };
        return VLWait::waitFor(found, kWaitMs);
    }

private:
    QList<QVariantMap> m_heard;
};

struct Row {
    const char *name;
    QString (*path)();
    // Whether keep() leaves a good file at path through its owner (not for a file made anew).
    bool keeps;
    std::function<void()> keep;
    // Writes it again through its owner on the full disk; whether the failure was reported.
    std::function<bool(Notices &notices)> writeAgain;
};

bool flushed()
{
    return VLFileWriter::flush(QDeadlineTimer(kWaitMs));
}

QString defaultsPath()
{
    return VLUserDefaults::standardUserDefaults().filePath();
}
QString settingsPath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/settings.plist");
}
QString configurationPath()
{
    return AppUtils::configurationFilePath() + QStringLiteral("/config.xml");
}
QString versionCheckPath()
{
    return AppUtils::configurationFilePath() + QStringLiteral("/updateVersion.xml");
}
QString privatePath()
{
    return AppUtils::VLFilesPath() + QStringLiteral("/private.txt");
}
QString accountsPath()
{
    return VLAccountCache::cacheFilePath();
}
VLUser userNumbered(qint64 uid)
{
    VLUser user;
    user.uid = uid;
    user.userName = QStringLiteral("user%1").arg(uid);
    return user;
}
QString openTabsPath()
{
    return VLOpeningTabs::filePath();
}
// A name no picture takes: the folder must hold no new file afterwards.
QString pictureFolderProbePath()
{
    return AppUtils::favIconFilePath() + QStringLiteral("/none.png");
}
const char kNinePatchName[] = "Account_Message_Bg";
QString ninePatchArchivePath()
{
    return NinePatchImage::ninePatchImageCachePath() + QLatin1Char('/') + QLatin1String(kNinePatchName)
        + QStringLiteral(".9.png");
}

QString historyPath()
{
    return VLDatabaseUtils::guestUserDatabaseQueue()->path();
}

// The rows' owners, each with the file it keeps.
QList<Row> rows(VLFakeQuickDialService &service)
{
    using What = VLFileSaveNotice::What;
    return {
        { "a private file, written directly", &privatePath, true,
            [] { VLAppHome::writePrivateFile(privatePath(), "kept"); },
            [](Notices &) {
                bool diskFull = false;
                return !VLAppHome::writePrivateFile(privatePath(), "new", nullptr, &diskFull) && diskFull;
            } },
        { "a file of the file writer", &privatePath, true,
            [] { VLAppHome::writePrivateFile(privatePath(), "kept"); },
            [](Notices &) {
                std::optional<VLFileWriter::Outcome> answer;
                VLFileWriter::write(
                    privatePath(), "new", [&](const VLFileWriter::Outcome &o) { answer = o; });
                return VLWait::waitFor([&] { return answer.has_value(); }, kWaitMs) && !answer->written
                    && answer->diskFull && !answer->error.isEmpty();
            } },
        { "the user defaults", &defaultsPath, true,
            [] { VLUserDefaults::standardUserDefaults().setObjectForKey("kept", "homepage"); },
            [](Notices &notices) {
                VLUserDefaults::standardUserDefaults().setObjectForKey("new", "homepage");
                return notices.heardFullDisk(What::Settings);
            } },
        { "settings.plist", &settingsPath, true,
            [] {
                VLPreferences::sharedInstance()->loadPreferences();
                VLPreferences::sharedInstance()->setPreferenceForKey(true, VLPrefKeyOpenLinkInNewTab);
            },
            [](Notices &notices) {
                VLPreferences::sharedInstance()->setPreferenceForKey(false, VLPrefKeyOpenLinkInNewTab);
                return notices.heardFullDisk(What::Settings);
            } },
        { "the configuration", &configurationPath, true,
            [] { VLAppHome::writePrivateFile(configurationPath(), "<update></update>"); },
            [&service](Notices &notices) {
                VLServiceSettings::setOverride(QStringLiteral("updateConfigHost"), service.baseUrl());
                VLConfig config;
                config.checkVLConfig();
                return notices.heardFullDisk(What::UpdateInformation);
            } },
        { "a quick-access file", &versionCheckPath, true,
            [] {
                VLPropertyList::write(
                    QVariantMap { { QStringLiteral("last_check_time"), QStringLiteral("2000-01-01") } },
                    versionCheckPath());
            },
            [](Notices &notices) {
                QDConfigManager::sharedInstance()->whetherHasCheckedVersionToday();
                return notices.heardFullDisk(What::QuickAccess);
            } },
        { "the signed-in account", &accountsPath, true,
            [] { VLAccountCache::writeAutoLoginUserToFile(userNumbered(1)); },
            [](Notices &notices) {
                VLAccountCache::writeAutoLoginUserToFile(userNumbered(2));
                return notices.heardFullDisk(What::SignIn);
            } },
        { "the open tabs", &openTabsPath, true,
            [] {
                VLOpeningTabs::write({ { QStringLiteral("https://kept.example/"), true } });
            },
            [](Notices &notices) {
                VLOpeningTabs::write({ { QStringLiteral("https://new.example/"), true } });
                return notices.heardFullDisk(What::OpenTabs);
            } },
        // A picture under a new name: the name reserved for it goes again.
        { "a tile's picture", &pictureFolderProbePath, false, [] {},
            [](Notices &notices) {
                QImage red(8, 8, QImage::Format_RGB32);
                red.fill(Qt::red);
                return !QDUtils::storeImageAccordToTimestamp(red, AppUtils::favIconFilePath()).isEmpty()
                    && notices.heardFullDisk(What::QuickAccess);
            } },
        { "the history", &historyPath, true,
            [] {
                VLBrowsingHistory::recordVisit(
                    VLDatabaseUtils::guestUserDatabaseQueue(), "http://kept.test/", "Kept");
            },
            [](Notices &notices) {
                VLBrowsingHistory::recordVisitInBackground("http://new.test/", "New");
                return notices.heardFullDisk(What::History);
            } },
        // A cache the program makes anew: no archive is better than an empty one.
        { "the nine-patch archive", &ninePatchArchivePath, false, [] {},
            [](Notices &) {
                VLLogCapture log;
                NinePatchImage::imageWithName(QLatin1String(kNinePatchName));
                VLWorker::drainAll(QDeadlineTimer(20000));
                return log.contains(QStringLiteral("could not keep the nine-patch archive"));
            } },
    };
}

class FullDiskTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        VLCoreTestHome::SetUp();
        const int projectType = VLProjectConfig::currentProjectType();
        addCleanup([projectType] { VLProjectConfig::setupProjectType(projectType); });
        VLProjectConfig::setupProjectType(1);
        ASSERT_TRUE(service.start());
        VLNetworkManager::sharedInstance()->setTimeOutMilliseconds(5000);
        addCleanup([this] { service.stop(); });
    }

    // Runs in the child: keeps a good file, fills the disk, writes again, and ends with status 0
    // when the failure was reported and the good file is as it was, with nothing beside it.
    static void writeOnAFullDisk(const Row &row)
    {
        // As the browser's start does.
        VLAppHome::ensurePrivateFolder(AppUtils::VLFilesPath());
        row.keep();
        QStringList problems;
        if (!flushed())
            problems << QStringLiteral("the good file was not written");
        const QString path = row.path();
        const std::optional<QByteArray> kept
            = QFileInfo::exists(path) ? std::optional<QByteArray>(VLTestFiles::readFile(path)) : std::nullopt;
        const QStringList beside = QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden);
        if (row.keeps && !kept)
            problems << QStringLiteral("no good file to keep");
        bool reported = false;
        {
            Notices notices;
            FullDisk disk;
            if (!disk.applied())
                problems << QStringLiteral("the file size limit could not be set");
            reported = row.writeAgain(notices);
            flushed();
        }
        if (!reported)
            problems << QStringLiteral("the failure was not reported");
        const std::optional<QByteArray> now
            = QFileInfo::exists(path) ? std::optional<QByteArray>(VLTestFiles::readFile(path)) : std::nullopt;
        if (now != kept)
            problems << QStringLiteral("the file changed: %1 bytes, was %2")
                            .arg(now ? QString::number(now->size()) : QStringLiteral("no file"),
                                kept ? QString::number(kept->size()) : QStringLiteral("no file"));
        if (QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden) != beside)
            problems << QStringLiteral("files were left beside it");
        std::fprintf(stderr, "%s\n", qPrintable(problems.join(QStringLiteral("; "))));
        std::fflush(stderr);
        ::_exit(problems.isEmpty() ? 0 : 1);
    }

    VLFakeQuickDialService service;
};

TEST_F(FullDiskTest, AWriteThatDoesNotFitLeavesTheOldFileAndIsReported)
{
    for (const Row &row : rows(service)) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(writeOnAFullDisk(row), testing::ExitedWithCode(0), "");
    }
}

} // namespace

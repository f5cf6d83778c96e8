/*
 * Checks the user defaults store through its public calls and through the property list file it
 * keeps under a test home. Values go in with setObjectForKey or registerDefaults and are read back
 * through the typed getters, through the file, or after resetStandardUserDefaults, which makes the
 * next call read the file of the current home again. The file writer works behind the store, so a
 * test that looks at the disk itself flushes it first. Reading through fileContents() needs no
 * flush and is expected to show a change at once.
 */
#include "platform/VLAppHome.h"
#include "platform/VLBundle.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLTestFiles.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitForStd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

namespace {

// The longest a test waits for the file writer.
constexpr int kFlushMs = 20000;

class UserDefaultsTest : public VLTestHome {
protected:
    // Asks for the store at each call instead of keeping a reference, because a reset puts another
    // object in its place.
    static VLUserDefaults &defaults() { return VLUserDefaults::standardUserDefaults(); }

    // Built from the home and the bundle identifier without asking the store, so that comparing it
    // with filePath() proves something. It stays in this test's home even while another root is
    // set.
    QString expectedPath() const
    {
        const QString identifier = VLBundle::objectForInfoDictionaryKey("CFBundleIdentifier").toString();
        return homePath() + "/Library/Preferences/" + identifier + ".plist";
    }

    // A missing file gives an empty map as well, since toMap() of a variant that holds no map is
    // empty. An empty result alone therefore doesn't prove that a file exists.
    QVariantMap fileContents() const { return VLPropertyList::read(expectedPath()).toMap(); }
};

TEST_F(UserDefaultsTest, LivesInThePreferencesFolderNamedAfterTheBundle)
{
    EXPECT_EQ(defaults().filePath(), expectedPath());
    EXPECT_FALSE(QFileInfo::exists(expectedPath())); // nothing written before the first change
}

TEST_F(UserDefaultsTest, EveryChangeIsWrittenAtOnce)
{
    defaults().setObjectForKey(QStringLiteral("Mozilla/5.0"), "UserAgent");
    EXPECT_EQ(fileContents(), (QVariantMap { { "UserAgent", "Mozilla/5.0" } }));

    defaults().setObjectForKey(QStringList { "zh-Hans", "en" }, "AppleLanguages");
    // The string list comes back as a list of variants, because a property list has a single array
    // type.
    EXPECT_EQ(fileContents().value("AppleLanguages"), QVariant(QVariantList { "zh-Hans", "en" }));

    defaults().removeObjectForKey("UserAgent");
    EXPECT_FALSE(fileContents().contains("UserAgent"));
    defaults().setObjectForKey(QVariant(), "AppleLanguages"); // null removes
    EXPECT_TRUE(fileContents().isEmpty());
    // The empty map above would also fit a missing file. The flush and the check on the disk show
    // that removing the last key leaves a file behind.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kFlushMs)));
    EXPECT_TRUE(QFileInfo::exists(expectedPath()));
}

// The disk may take half a second per synced file: a change is answered from memory at once and
// reaches the disk later, off the thread that made it, as the last value, whole and private.
TEST_F(UserDefaultsTest, ChangesAreReadAtOnceAndReachTheDiskLater)
{
    // With the writer held, the missing file below is certain and not a matter of which thread was
    // faster.
    VLFileWriter::setHeldForTesting(true);
    defaults().setObjectForKey("first", "homepage");
    defaults().setObjectForKey("second", "homepage");
    defaults().setObjectForKey(2, "count");
    EXPECT_FALSE(QFileInfo::exists(expectedPath())) << "written on the thread that changed it";
    // A store read again (another home, then this one) finds the latest values before the disk.
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().stringForKey("homepage"), "second");
    EXPECT_EQ(defaults().integerForKey("count"), 2);
    // The held writer can't finish, so this flush has to run into its 50 ms and say so.
    EXPECT_FALSE(VLFileWriter::flush(QDeadlineTimer(50))) << "a flush waits only until its deadline";

    // Released before the flush, which would otherwise wait out kFlushMs and fail.
    VLFileWriter::setHeldForTesting(false);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kFlushMs)));
    EXPECT_FALSE(VLFileWriter::pendingContent(expectedPath()));
    // Parses the bytes on the disk instead of calling fileContents(), so that content still
    // waiting in memory can't answer. The int 2 returns as a 64-bit integer.
    EXPECT_EQ(VLPropertyList::fromXml(VLTestFiles::readFile(expectedPath())).toMap(),
        (QVariantMap { { "homepage", "second" }, { "count", qlonglong(2) } }));
    EXPECT_EQ(VLTestFiles::unixMode(expectedPath()), 0600);
    // The pattern needs something after ".plist.", so the store's own file doesn't match it.
    // Hidden files are listed too, in case a temporary name starts with a dot.
    EXPECT_TRUE(QDir(QFileInfo(expectedPath()).path())
                    .entryList({ "*.plist.*" }, QDir::Files | QDir::Hidden)
                    .isEmpty())
        << "no temporary file left behind";
}

TEST_F(UserDefaultsTest, StoredValuesWinOverRegisteredOnes)
{
    defaults().registerDefaults({ { "promptShow", true }, { "count", 3 } });
    EXPECT_TRUE(defaults().boolForKey("promptShow"));
    EXPECT_EQ(defaults().integerForKey("count"), 3);

    defaults().setObjectForKey(false, "promptShow");
    EXPECT_FALSE(defaults().boolForKey("promptShow"));
    // Registering true again must not cover the stored false: the order of the two calls doesn't
    // matter, a stored value wins.
    defaults().registerDefaults({ { "promptShow", true } });
    EXPECT_FALSE(defaults().boolForKey("promptShow"));

    // Removing the stored false uncovers the registered true, and doesn't leave the key without a
    // value.
    defaults().removeObjectForKey("promptShow");
    EXPECT_TRUE(defaults().boolForKey("promptShow"));
    // The registration domain is never written.
    EXPECT_FALSE(fileContents().contains("count"));
}

TEST_F(UserDefaultsTest, ValuesReadTheSameAfterAReload)
{
    // One value for each kind that could change its type on the way through the file. The byte
    // array is given its length of 2 because its first byte is zero, where a C string would end.
    const QVariantMap values {
        { "int", 5 },
        { "list", QStringList { "a", "b" } },
        { "dict", QVariantMap { { "nested", 1.5 } } },
        { "date", QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC) },
        { "data", QByteArray("\x00\xFF", 2) },
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        defaults().setObjectForKey(it.value(), it.key());
    // The values to compare with are taken from the store and not from the table above, since
    // storing may already change a type: the int 5 is held as a 64-bit integer.
    QVariantMap before;
    for (const QString &key : values.keys())
        before.insert(key, defaults().objectForKey(key));

    VLUserDefaults::resetStandardUserDefaults();
    for (const QString &key : values.keys()) {
        const QVariant after = defaults().objectForKey(key);
        EXPECT_EQ(after, before.value(key)) << key.toStdString();
        // Variants holding different number types can compare equal, so the type is checked apart
        // from the value.
        EXPECT_EQ(after.metaType(), before.value(key).metaType()) << key.toStdString();
    }
    EXPECT_EQ(defaults().objectForKey("int").metaType().id(), QMetaType::LongLong);
}

TEST_F(UserDefaultsTest, TypedGettersConvertAsFoundationDoes)
{
    defaults().setObjectForKey("42", "text");
    defaults().setObjectForKey(" YES ", "yesText");
    defaults().setObjectForKey("no", "noText");
    defaults().setObjectForKey(3.9, "real");
    defaults().setObjectForKey(true, "flag");
    defaults().setObjectForKey(QVariantList { "a", 1 }, "mixed");
    defaults().setObjectForKey(QVariantMap { { "k", "v" } }, "dict");

    // Each row names a key and what the four getters answer for it. " YES " keeps its blanks as a
    // string, is true as a boolean and 0 as a number; 3.9 is cut to 3, not rounded to 4; a list, a
    // dictionary and an absent key give the null string, false and zeros.
    const struct {
        const char *key;
        QString string;
        bool boolean;
        qlonglong integer;
        double real;
    } cases[] = {
        { "text", "42", true, 42, 42.0 },
        { "yesText", " YES ", true, 0, 0.0 },
        { "noText", "no", false, 0, 0.0 },
        { "real", "3.9", true, 3, 3.9 },
        { "flag", "1", true, 1, 1.0 },
        { "mixed", QString(), false, 0, 0.0 },
        { "dict", QString(), false, 0, 0.0 },
        { "absent", QString(), false, 0, 0.0 },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(defaults().stringForKey(c.key), c.string) << c.key;
        // A null and an empty QString compare equal, so a getter that answered "" for an absent
        // key would pass the line above.
        EXPECT_EQ(defaults().stringForKey(c.key).isNull(), c.string.isNull()) << c.key;
        EXPECT_EQ(defaults().boolForKey(c.key), c.boolean) << c.key;
        EXPECT_EQ(defaults().integerForKey(c.key), c.integer) << c.key;
        EXPECT_DOUBLE_EQ(defaults().doubleForKey(c.key), c.real) << c.key;
    }
    // One element that is no string, the 1, makes the whole list unfit: the answer is empty and
    // not just "a".
    EXPECT_TRUE(defaults().stringArrayForKey("mixed").isEmpty());
    EXPECT_TRUE(defaults().stringArrayForKey("text").isEmpty());
    EXPECT_EQ(defaults().dictionaryForKey("dict"), (QVariantMap { { "k", "v" } }));
    EXPECT_TRUE(defaults().dictionaryForKey("text").isEmpty());
    EXPECT_FALSE(defaults().objectForKey("absent").isValid());
}

TEST_F(UserDefaultsTest, IntegerOfARealOutsideTheIntegerRangeSaturates)
{
    // The largest 64-bit integer is about 9.2e18, and converting a double beyond it is undefined
    // in C++, so the getter has to clamp before it converts. NaN has no nearest end and gives 0.
    // The text "1e300" is held to the same limit as the number.
    defaults().setObjectForKey(1e300, "huge");
    defaults().setObjectForKey(-1e300, "tiny");
    defaults().setObjectForKey(std::numeric_limits<double>::quiet_NaN(), "nan");
    defaults().setObjectForKey("1e300", "hugeText");
    EXPECT_EQ(defaults().integerForKey("huge"), std::numeric_limits<qlonglong>::max());
    EXPECT_EQ(defaults().integerForKey("tiny"), std::numeric_limits<qlonglong>::min());
    EXPECT_EQ(defaults().integerForKey("nan"), 0);
    EXPECT_EQ(defaults().integerForKey("hugeText"), std::numeric_limits<qlonglong>::max());
}

TEST_F(UserDefaultsTest, RefusesValuesAPropertyListCannotCarry)
{
    defaults().setObjectForKey("kept", "key");
    // A URL is no property list type, and the bell character below is not allowed in XML 1.0. A
    // refused value leaves the key as it was: "key" keeps "kept" and is not removed, "other" stays
    // absent.
    defaults().setObjectForKey(QUrl("https://example.com"), "key");
    defaults().setObjectForKey(QString("bell\a"), "other");
    EXPECT_EQ(defaults().stringForKey("key"), "kept");
    EXPECT_FALSE(defaults().objectForKey("other").isValid());
    EXPECT_EQ(fileContents(), (QVariantMap { { "key", "kept" } }));
}

TEST_F(UserDefaultsTest, ResetReadsTheFileOfTheCurrentHome)
{
    defaults().setObjectForKey("first", "deviceid");

    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    // The root is changed before the reset, so that the store made next reads the file of the new
    // home.
    VLAppHome::setRootForTesting(otherHome.path());
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(defaults().objectForKey("deviceid").isValid());
    defaults().setObjectForKey("second", "deviceid");

    // Back in the first home the answer must be "first": the "second" stored in between belongs to
    // the other home's file.
    VLAppHome::setRootForTesting(homePath());
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().stringForKey("deviceid"), "first");
}

TEST_F(UserDefaultsTest, AStoreHeldAcrossAResetStaysUsableAndWritesNothing)
{
    // Kept on purpose across the reset, as a caller holding the reference would. The object has to
    // stay alive, though it is no longer the one defaults() returns.
    VLUserDefaults &old = defaults();
    old.setObjectForKey("before", "key");
    VLUserDefaults::resetStandardUserDefaults();

    // The old store still takes the change in memory, but the file now belongs to its successor,
    // so synchronize() answers false and the file keeps "before".
    old.setObjectForKey("after", "key");
    EXPECT_EQ(old.stringForKey("key"), "after");
    EXPECT_FALSE(old.synchronize());
    EXPECT_EQ(fileContents().value("key"), QVariant("before"));
    EXPECT_NE(&old, &defaults());
    EXPECT_EQ(defaults().stringForKey("key"), "before");
}

TEST_F(UserDefaultsTest, AnUnreadableFileIsMovedAsideAndTheStoreStartsEmpty)
{
    // One typo in a file a user edited by hand must not lose every other value in it.
    const QByteArray broken = "<plist><dict><key>host</key><string>a.example</string><key>broken";
    // The text breaks off inside a key, so it doesn't parse as a whole although the host entry
    // before it is complete.
    ASSERT_TRUE(VLTestFiles::writeFile(expectedPath(), broken));
    VLUserDefaults::resetStandardUserDefaults();

    EXPECT_FALSE(defaults().objectForKey("host").isValid());
    // This write goes to the path the broken file had, so it would destroy the user's text if that
    // had not been moved away first.
    defaults().setObjectForKey(1, "fresh");
    EXPECT_EQ(fileContents(), (QVariantMap { { "fresh", qlonglong(1) } }));
    const QFileInfoList asides
        = QDir(QFileInfo(expectedPath()).path())
              .entryInfoList({ QFileInfo(expectedPath()).fileName() + ".unreadable-*" });
    // Exactly one copy, holding the same bytes: the later write neither added another nor touched
    // it.
    ASSERT_EQ(asides.size(), 1);
    EXPECT_EQ(VLTestFiles::readFile(asides.first().filePath()), broken);
}

TEST_F(UserDefaultsTest, TheFileAndTheHomeArePrivateToTheUser)
{
    defaults().setObjectForKey(1, "key");
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(kFlushMs)));
    EXPECT_EQ(VLTestFiles::unixMode(expectedPath()), 0600);
    // The empty string stands for the home itself; the folders below it are checked one by one,
    // since each has a mode of its own.
    for (const QString &folder :
        { QString(), QStringLiteral("/Library"), QStringLiteral("/Library/Preferences") })
        EXPECT_EQ(VLTestFiles::unixMode(homePath() + folder), 0700) << folder.toStdString();

    // A file and folders an older release left readable to every local user are tightened.
    ASSERT_EQ(::chmod(QFile::encodeName(expectedPath()).constData(), 0644), 0);
    // Both modes are loosened while the old store still exists. The reset makes the file be read
    // anew, and the modes must be tight again by the time a value has been answered, without a
    // change or a flush.
    ASSERT_EQ(::chmod(QFile::encodeName(homePath()).constData(), 0755), 0);
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().integerForKey("key"), 1);
    EXPECT_EQ(VLTestFiles::unixMode(expectedPath()), 0600);
    EXPECT_EQ(VLTestFiles::unixMode(homePath()), 0700);
}

TEST_F(UserDefaultsTest, ChangesFromManyThreadsAreAllKept)
{
    constexpr int kThreads = 4;
    constexpr int kKeys = 25;
    std::vector<std::thread> threads;
    // The threads share no key, so 4 threads with 25 keys each must leave 100 entries. A change
    // lost between two threads would show as a smaller count. The read after each write mixes
    // readers among the writers.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                const QString key = QStringLiteral("bookmark_modified_%1_%2").arg(t).arg(k);
                VLUserDefaults::standardUserDefaults().setObjectForKey(k, key);
                VLUserDefaults::standardUserDefaults().objectForKey(key);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();

    VLUserDefaults::resetStandardUserDefaults();
    const QVariantMap stored = fileContents();
    EXPECT_EQ(stored.size(), kThreads * kKeys);
    EXPECT_EQ(defaults().integerForKey("bookmark_modified_3_24"), 24);
}

TEST_F(UserDefaultsTest, ResetWhileOtherThreadsUseTheStoreIsSafe)
{
    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread user([&stop, &rounds] {
        while (!stop) {
            // One reference serves both calls, so a reset on the main thread can fall between them
            // and the replaced store must still work.
            VLUserDefaults &store = VLUserDefaults::standardUserDefaults();
            store.setObjectForKey(rounds.load(), "lastSynTime");
            store.integerForKey("lastSynTime");
            ++rounds;
        }
    });
    for (int i = 0; i < 10; ++i) {
        // Waits for the count to move before each reset, so that a reset meets a thread that is
        // really using the store. Ten such waits also mean at least ten rounds, which is checked
        // after the join.
        const int seen = rounds;
        if (!VLWaitStd::waitFor([&] { return rounds != seen; }))
            break; // the check below reports it, after the thread is stopped
        VLUserDefaults::resetStandardUserDefaults();
    }
    // The thread has to be joined on each way out of the loop: destroying a std::thread that is
    // still joinable ends the process. That is why the loop breaks and doesn't assert.
    stop = true;
    user.join();
    EXPECT_GE(rounds.load(), 10);
    // The count starts at 0 and rises, so -1 can't be left over from the thread. It must come from
    // this last change and outlive one more reset.
    defaults().setObjectForKey(-1, "lastSynTime");
    VLUserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(defaults().integerForKey("lastSynTime"), -1);
}

} // namespace

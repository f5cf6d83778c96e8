/*
 * Checks the shared VLPreferences store: how it loads, changes, removes and resets settings, and
 * whom it tells. Settings are reached by keys of the form "group.name", and most tests compare up
 * to three views of them: the value in memory, the property list read back by stored(), and the
 * keys a RecordingObserver was told. Except where the state before loading is itself the point, a
 * test calls loadPreferences() before it reads or sets anything. Tests that look at the bytes or
 * the mode of settings.plist itself flush VLFileWriter first, so that no write is still pending.
 */
#include "core/Settings/VLPreferences.h"
#include "core/Utils/AppUtils.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPropertyList.h"
#include "platform/VLServiceSettings.h"
#include "platform/VLUserDefaults.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLTestFiles.h"

#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Records the keys it is told of ("<nil>" for a null key) and can run an action when called.
class RecordingObserver : public VLPreferencesObserver {
public:
    // The log may be shared by several observers, which shows the order of calls between them;
    // keys holds only what this one was told.
    explicit RecordingObserver(QStringList *log = nullptr, QString name = {})
        : m_log(log)
        , m_name(std::move(name))
    { }

    void preferencesValueDidChangeForKey(VLPreferences *, const QString &key) override
    {
        // A null key means that the whole set changed, as after a load or a reset. It is tested
        // with isNull() because an empty key would be a different thing.
        const QString entry = key.isNull() ? QStringLiteral("<nil>") : key;
        keys << entry;
        if (m_log)
            *m_log << m_name + ":" + entry;
        // Runs after the entry is recorded, so an observer that removes itself here still shows
        // the call that made it do so.
        if (onCall)
            onCall();
    }

    QStringList keys;
    std::function<void()> onCall;

private:
    // Not owned, and null when a test has no need of the order between observers.
    QStringList *m_log;
    QString m_name;
};

class PreferencesTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        // The project type outlives a single test, so the value found here is copied into the
        // cleanup and put back. The tests run with type 1, on which the default home page depends.
        const int projectType = VLProjectConfig::currentProjectType();
        addCleanup([projectType] { VLProjectConfig::setupProjectType(projectType); });
        VLProjectConfig::setupProjectType(1);
    }

    VLPreferences *prefs() { return VLPreferences::sharedInstance(); }
    QString file() { return AppUtils::VLFilesPath() + "/settings.plist"; }
    // A missing or unreadable file gives an empty map, so the checks on its entries fail instead
    // of crashing.
    QVariantMap stored() { return VLPropertyList::read(file()).toMap(); }
    void writeStored(const QVariantMap &content) { ASSERT_TRUE(VLPropertyList::write(content, file())); }
};

TEST_F(PreferencesTest, LoadWithoutFileGivesTheDefaultsAndWritesNothing)
{
    RecordingObserver observer;
    prefs()->addPreferencesObserver(&observer);
    EXPECT_FALSE(prefs()->preferenceForkey(VLPrefKeyShowLastPage).isValid()); // nothing before the load

    prefs()->loadPreferences();

    // Loading tells of the whole set once, not of each setting.
    EXPECT_EQ(observer.keys, QStringList { "<nil>" });
    // The defaults are held in memory only; a file appears with the first real change.
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_EQ(prefs()->prefFile(), file());
    // An invalid value in the table marks a key that has no default, as with the country code.
    const struct {
        QString key;
        QVariant value;
    } defaults[] = {
        { VLPrefKeyKeepScreenLit, false },
        { VLPrefKeyOpenLinkInNewTab, false },
        { VLPrefKeyEnableVLGesture, true },
        { "browser_settings.autoReadingMode", false },
        { VLPrefKeyShowLastPage, true },
        { VLprefKeyStatistics, true },
        { VLprefKeyShouldAutorotate, true },
        { VLPrefKeyAutoFavSyn, true },
        { VLPrefKeyAutoFileToClould, true },
        { VLPrefKeyAutoTabSyn, true },
        { VLPrefKeyHomePage, VLPreferredHomePage }, // no start-page host is set
        { "advanced_settings.lastPage", "vl://lastPage" },
        { VLPrefKeySyncSettings, 1 },
        { VLPrefKeySearchEngine, "google" },
        { VLPrefKeyAcceptCookies, true },
        { VLPrefKeyTracelessBrowsing, false },
        { VLPrefKeyCountryCode, QVariant() },
    };
    // Validity is compared separately, so that a missing setting cannot pass for one that is set,
    // whatever valuesEqual() makes of an invalid value.
    for (const auto &d : defaults)
        EXPECT_TRUE(VLPreferences::valuesEqual(prefs()->preferenceForkey(d.key), d.value)
            && prefs()->preferenceForkey(d.key).isValid() == d.value.isValid())
            << d.key.toStdString();
    // The four groups are browser_settings, advanced_settings, privacy_settings and
    // vl4browser_settings.
    EXPECT_EQ(prefs()->preferencesDic().size(), 4);
}

TEST_F(PreferencesTest, EqualValueWritesNothingAndTellsNoOne)
{
    prefs()->loadPreferences();
    RecordingObserver observer;
    prefs()->addPreferencesObserver(&observer);

    prefs()->setPreferenceForKey(false, VLPrefKeyKeepScreenLit);
    prefs()->setPreferenceForKey(1, VLPrefKeyEnableVLGesture); // a number equal to the stored true
    prefs()->setPreferenceForKey(QStringLiteral("google"), VLPrefKeySearchEngine);
    EXPECT_TRUE(observer.keys.isEmpty());
    // None of the three calls changed anything, so there is still no file.
    EXPECT_FALSE(QFileInfo::exists(file()));

    // A different value: the files folder is made, the file written, the observer told.
    prefs()->setPreferenceForKey(true, VLPrefKeyKeepScreenLit);
    EXPECT_EQ(observer.keys, QStringList { VLPrefKeyKeepScreenLit });
    const QVariantMap written = stored();
    // The whole set is written, not only the changed setting: all four groups are there though one
    // value differs from the defaults.
    EXPECT_EQ(written.size(), 4);
    EXPECT_EQ(written.value("browser_settings").toMap().value("keepScreenLit"), QVariant(true));
    // An integer comes back from the property list as a 64-bit one.
    EXPECT_EQ(written.value("advanced_settings").toMap().value("syncSettings"), QVariant(qlonglong(1)));
}

TEST_F(PreferencesTest, MissingGroupIsCreatedAndRemovingItsLastSettingRemovesIt)
{
    prefs()->loadPreferences();
    RecordingObserver observer;
    prefs()->addPreferencesObserver(&observer);

    // No default group has this name, so setting the value has to create the group as well.
    prefs()->setPreferenceForKey(QStringLiteral("86"), "extra_settings.code");
    EXPECT_EQ(prefs()->preferenceForkey("extra_settings.code"), QVariant("86"));
    EXPECT_EQ(stored().value("extra_settings").toMap().value("code"), QVariant("86"));

    prefs()->removePreferenceForKey("extra_settings.missing"); // nothing there: no call
    prefs()->removePreferenceForKey("nowhere.code");
    EXPECT_EQ(observer.keys, QStringList { "extra_settings.code" });

    prefs()->removePreferenceForKey("extra_settings.code");
    // A removal is told with the same key as a change: the first entry is from setting the value,
    // the second from removing it.
    EXPECT_EQ(observer.keys, (QStringList { "extra_settings.code", "extra_settings.code" }));
    // "code" was the only setting in the group, so no empty group may stay behind.
    EXPECT_FALSE(prefs()->preferencesDic().contains("extra_settings"));
    // Removed from the file too: the next start does not bring it back.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_FALSE(VLTestFiles::readFile(file()).contains("extra_settings"));

    // A value standing where a group should be reads as missing and is replaced by a group.
    prefs()->setPreferenceForKey(QStringLiteral("flat"), "odd");
    // "odd" has no dot, so its text stands at the top level, where a lookup of "odd.inner" expects
    // a group.
    EXPECT_FALSE(prefs()->preferenceForkey("odd.inner").isValid());
    prefs()->setPreferenceForKey(2, "odd.inner");
    EXPECT_EQ(prefs()->preferenceForkey("odd.inner"), QVariant(2));
}

TEST_F(PreferencesTest, StoredGroupReplacesItsDefaultGroupWhole)
{
    // Stored content is laid over the defaults group by group, not setting by setting. This
    // browser_settings has one entry and hides all the defaults of that group, while the groups
    // not in the file keep theirs.
    writeStored({ { "browser_settings", QVariantMap { { "keepScreenLit", true } } },
        { "legacy", QVariantMap { { "x", 1 } } } });
    prefs()->loadPreferences();

    EXPECT_EQ(prefs()->preferenceForkey(VLPrefKeyKeepScreenLit), QVariant(true));
    EXPECT_FALSE(prefs()->preferenceForkey(VLPrefKeyShowLastPage).isValid()); // the stored group lacks it
    EXPECT_EQ(prefs()->preferenceForkey(VLPrefKeyAcceptCookies), QVariant(true)); // group not stored
    // A group the defaults do not know is kept, not dropped on loading.
    EXPECT_EQ(prefs()->preferenceForkey("legacy.x"), QVariant(qlonglong(1)));

    // The stored group is changed in place by a later set.
    prefs()->setPreferenceForKey(true, VLPrefKeyShowLastPage);
    // Two entries: keepScreenLit from the file and showLastPage set just now. The other defaults
    // of the group are not filled in on writing.
    EXPECT_EQ(stored().value("browser_settings").toMap().size(), 2);
}

TEST_F(PreferencesTest, ThreeEntryFileIsResetToTheDefaults)
{
    // The number of top-level entries decides here, not what they hold: the file with two entries
    // in the test above is kept, this one with three is thrown away.
    writeStored({ { "a", QVariantMap { { "k", 1 } } }, { "b", QVariantMap() },
        { "browser_settings", QVariantMap() } });
    RecordingObserver observer;
    prefs()->addPreferencesObserver(&observer);

    prefs()->loadPreferences();

    EXPECT_EQ(observer.keys, (QStringList { "<nil>", "<nil>" })); // the reset's and the load's
    const QVariantMap written = stored();
    // QVariantMap sorts its keys, so the expected list is alphabetical whatever order the groups
    // were made in.
    EXPECT_EQ(written.keys(),
        (QStringList { "advanced_settings", "browser_settings", "privacy_settings", "vl4browser_settings" }));
    EXPECT_EQ(prefs()->preferenceForkey(VLPrefKeyShowLastPage), QVariant(true));
    EXPECT_FALSE(prefs()->preferenceForkey("a.k").isValid());
}

TEST_F(PreferencesTest, UnreadableFileIsMovedAsideAndTheDefaultsHold)
{
    // Cut off in the middle of a key, so it cannot be parsed as a property list.
    const QByteArray broken = "<plist><dict><key>browser_settings</key><dict><key>showLastPage";
    ASSERT_TRUE(VLTestFiles::writeFile(file(), broken));

    prefs()->loadPreferences();
    EXPECT_EQ(prefs()->preferenceForkey(VLPrefKeyShowLastPage), QVariant(true));
    // Differs from the default of true, so a new file is written under the old name. The broken
    // one must be out of the way by then, or its content would be lost.
    prefs()->setPreferenceForKey(false, VLPrefKeyShowLastPage);

    // The end of the name varies, so the file is found by pattern. There must be exactly one,
    // holding the broken bytes unchanged.
    const QStringList asides
        = QDir(AppUtils::VLFilesPath()).entryList({ "settings.plist.unreadable-*" }, QDir::Files);
    ASSERT_EQ(asides.size(), 1);
    EXPECT_EQ(VLTestFiles::readFile(AppUtils::VLFilesPath() + "/" + asides.first()), broken);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    // Only the owner may read or write the new file.
    EXPECT_EQ(VLTestFiles::unixMode(file()), 0600);
}

TEST_F(PreferencesTest, ResetRestoresEveryDefault)
{
    prefs()->loadPreferences();
    // One setting with a default and one without: the reset has to put the first back to false and
    // remove the second altogether.
    prefs()->setPreferenceForKey(true, VLPrefKeyTracelessBrowsing);
    prefs()->setPreferenceForKey(QStringLiteral("1"), VLPrefKeyCountryCode);
    // Added after the two changes, so it records the reset alone.
    RecordingObserver observer;
    prefs()->addPreferencesObserver(&observer);

    prefs()->resetPreferences();

    EXPECT_EQ(observer.keys, QStringList { "<nil>" });
    EXPECT_EQ(prefs()->preferenceForkey(VLPrefKeyTracelessBrowsing), QVariant(false));
    EXPECT_FALSE(prefs()->preferenceForkey(VLPrefKeyCountryCode).isValid());
    // Unlike a load without a file, a reset writes the defaults out. The set in memory is
    // normalized first so that both sides have the types a property list gives back; the sync
    // setting, for example, is a plain int in memory.
    EXPECT_EQ(stored(), VLPropertyList::normalized(prefs()->preferencesDic()).toMap());
}

TEST_F(PreferencesTest, ObserversAreCalledOnceEachInRegistrationOrder)
{
    QStringList log;
    // All three write to one log, so its order is the order of the calls.
    RecordingObserver first(&log, "first"), second(&log, "second"), third(&log, "third");
    prefs()->addPreferencesObserver(&first); // before the load, as the sync client does
    prefs()->addPreferencesObserver(&second);
    prefs()->addPreferencesObserver(&first); // already there
    prefs()->addPreferencesObserver(&third);

    prefs()->loadPreferences();
    EXPECT_EQ(log, (QStringList { "first:<nil>", "second:<nil>", "third:<nil>" }));

    // First removes the second and itself while being told: neither is called afterwards.
    log.clear();
    // The list of observers changes in the middle of a round. The second must be skipped although
    // its turn was still to come, and the third must be reached although two entries before it
    // have gone.
    first.onCall = [&] {
        prefs()->removePreferenceObserver(&second);
        prefs()->removePreferenceObserver(&first);
    };
    prefs()->setPreferenceForKey(true, VLPrefKeyKeepScreenLit);
    EXPECT_EQ(log, (QStringList { "first:" + VLPrefKeyKeepScreenLit, "third:" + VLPrefKeyKeepScreenLit }));

    log.clear();
    // The value was set to true above, so this is a real change and starts another round.
    prefs()->setPreferenceForKey(false, VLPrefKeyKeepScreenLit);
    EXPECT_EQ(log, QStringList { "third:" + VLPrefKeyKeepScreenLit });
    prefs()->removePreferenceObserver(&third);
}

TEST_F(PreferencesTest, PreferredSearchEngineFollowsTheSettingElseThePreferredOne)
{
    prefs()->loadPreferences();
    const QVariantMap engines = prefs()->optionalSearchEngines();
    ASSERT_GE(engines.size(), 2);
    int preferred = 0;
    // Exactly one engine may be marked as preferred, or the choice made when the setting names no
    // known engine would not be clear.
    for (const QVariant &engine : engines) {
        const QVariantMap e = engine.toMap();
        preferred += e.value("preferred").toBool() ? 1 : 0;
        EXPECT_TRUE(e.value("searchUrl").toString().startsWith("https://"));
        EXPECT_TRUE(e.value("searchUrl").toString().contains("{query}"));
        EXPECT_FALSE(e.value("name").toString().isEmpty());
        EXPECT_FALSE(e.value("icon").toString().isEmpty());
    }
    EXPECT_EQ(preferred, 1);
    EXPECT_EQ(prefs()->preferredSearchEngine().value("id"), QVariant("google"));

    prefs()->setPreferenceForKey(QStringLiteral("bing"), VLPrefKeySearchEngine);
    EXPECT_EQ(prefs()->preferredSearchEngine().value("id"), QVariant("bing"));

    // The unknown name is accepted as a setting; only the lookup falls back to the engine marked
    // as preferred, which is google here.
    prefs()->setPreferenceForKey(QStringLiteral("no-such-engine"), VLPrefKeySearchEngine);
    EXPECT_EQ(prefs()->preferredSearchEngine().value("id"), QVariant("google"));
}

TEST_F(PreferencesTest, SynchronizationModeFollowsAutoFavSynOnly)
{
    EXPECT_EQ(prefs()->preferredSynchronizationMode(), 0); // not loaded
    prefs()->loadPreferences();
    EXPECT_EQ(prefs()->preferredSynchronizationMode(), 1);
    // The two settings are put in opposition both ways. With syncSettings 0 and autoFavSyn still
    // at its default of true the mode is 1; with the values swapped it is 0, so syncSettings has
    // no say.
    prefs()->setPreferenceForKey(0, VLPrefKeySyncSettings);
    EXPECT_EQ(prefs()->preferredSynchronizationMode(), 1);
    prefs()->setPreferenceForKey(false, VLPrefKeyAutoFavSyn);
    prefs()->setPreferenceForKey(1, VLPrefKeySyncSettings);
    EXPECT_EQ(prefs()->preferredSynchronizationMode(), 0);
}

TEST_F(PreferencesTest, HomePageDefaultFollowsProjectTypeAndStartPageHost)
{
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { "en" }, "AppleLanguages");
    EXPECT_EQ(VLPreferences::defaultHomePage(), "vl://home"); // tablet without a host

    // With both hosts set, the language alone decides between them: "en" leads to the first and
    // "zh-Hans" to the second.
    VLServiceSettings::setOverride("startPageHostCom", "start.example.com");
    VLServiceSettings::setOverride("startPageHostCn", "start.example.cn");
    EXPECT_EQ(VLPreferences::defaultHomePage(), "http://start.example.com/branch/pad/");
    VLUserDefaults::standardUserDefaults().setObjectForKey(QStringList { "zh-Hans" }, "AppleLanguages");
    EXPECT_EQ(VLPreferences::defaultHomePage(), "http://start.example.cn/branch/pad/");

    // Both hosts are still set, yet project type 0 keeps the built-in page.
    VLProjectConfig::setupProjectType(0);
    EXPECT_EQ(VLPreferences::defaultHomePage(), "vl://home");
}

} // namespace

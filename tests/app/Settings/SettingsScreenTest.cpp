// The settings screen of the side panel: its switches, rows, alerts, history clearing and reset.
#include "app/Base/VLButton.h"
#include "app/Settings/VLCountryCodeSettingController.h"
#include "app/Settings/VLHomePageSettingsViewController.h"
#include "app/Settings/VLSettingsTable.h"
#include "app/Settings/VLSettingsViewController.h"
#include "app/Settings/VLSwitch.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "core/Library/Database/VLDatabase.h"
#include "core/Library/Database/VLDatabaseQueue.h"
#include "core/Utils/AppUtils.h"
#include "platform/VLNotificationCenter.h"
#include "tests/app/Settings/SettingsPanelFixture.h"
#include "tests/support/VLWaitFor.h"

#include <QLabel>
#include <QSignalSpy>

namespace {

// Checks the settings screen by clicking its rows and switches, answering the alerts they raise,
// and comparing the outcome with the stored preferences, the history table and the notifications
// sent. Rows are addressed by section and row, and a switch by a tag that packs both numbers; the
// table of switches below feeds the tag test and the click test. Language and stored values have
// to be set before the screen is opened, since the tests compare its rows and switches with them.
// Actions that delete something are tried twice, first cancelled and then confirmed.
struct SwitchRow {
    int section;
    int row;
    // Refers to the key constant instead of copying it, so the constant has to outlive the table.
    const QString &key;
};

// Every switch of the screen, by its place.
const SwitchRow kSwitchRows[] = {
    { 0, 0, VLPrefKeyOpenLinkInNewTab },
    { 0, 1, VLPrefKeyKeepScreenLit },
    { 0, 2, VLPrefKeyShowLastPage },
    { 1, 0, VLPrefKeyAutoFavSyn },
    { 1, 1, VLPrefKeyAutoFileToClould },
    { 1, 2, VLPrefKeyAutoTabSyn },
    { 2, 1, VLPrefKeyTracelessBrowsing },
    { 2, 2, VLPrefKeyAcceptCookies },
    { 2, 6, VLprefKeyStatistics },
};

// Adds access to the current user's history and a counter for refresh notifications to the shared
// panel fixture.
class SettingsScreenTest : public SettingsPanelFixture {
protected:
    VLSettingsViewController *openSettings() { return open(new VLSettingsViewController); }

    std::shared_ptr<VLDatabaseQueue> store() { return VLDatabaseUtils::currentUserDatabaseQueue(); }
    // Counts in the table itself, so the result does not depend on the history code that the tests
    // exercise.
    int historyRows() { return store()->intForQuery(QStringLiteral("SELECT COUNT(*) FROM history")); }
    // The address doubles as the title. A failed ASSERT here marks the test as failed but returns
    // only from this helper, not from the test.
    void visit(const QString &url) { ASSERT_TRUE(VLBrowsingHistory::recordVisit(store(), url, url)); }
    // From now on refreshes counts the home page's requests to show the history again.
    void countHistoryRefreshes()
    {
        // The fixture's address identifies the observer. The callback writes to a member, so the
        // cleanup must unregister it before the fixture is gone.
        VLNotificationCenter::defaultCenter().addObserver(this, QStringLiteral("vl:refresh_qd_history_page"),
            [this](const VLNotification &) { ++refreshes; });
        addCleanup([this] { VLNotificationCenter::defaultCenter().removeObserver(this); });
    }

    int refreshes = 0;
};

// A tag holds the section in the bits above the low eight and the row in the low eight: section 2,
// row 6 gives 0x0206.
TEST(SettingsSwitchTags, EachTagStandsForOneSettingAndOtherTagsForNone)
{
    for (const SwitchRow &row : kSwitchRows)
        EXPECT_EQ(VLSettingsViewController::preferenceKeyForTag((row.section << 8) | row.row), row.key);
    // Rows without a switch, such as 0x0200 for the home page and 0x0300 for the reset, must give
    // a null key, as must numbers that belong to no row, such as -1.
    for (int tag : { 0x0003, 0x0103, 0x0200, 0x0203, 0x0205, 0x0300, 0x0600, -1 })
        EXPECT_TRUE(VLSettingsViewController::preferenceKeyForTag(tag).isNull()) << tag;
}

TEST_F(SettingsScreenTest, EverySwitchShowsItsSettingStoresItsStateAndTheObserversHearIt)
{
    // The statistics switch in the table exists only in this language; with another one its lookup
    // would return null and end the test.
    setLanguage("zh-Hans");
    // Two settings away from their defaults: the switches show what is stored.
    VLPreferences::sharedInstance()->setPreferenceForKey(true, VLPrefKeyKeepScreenLit);
    VLPreferences::sharedInstance()->setPreferenceForKey(false, VLPrefKeyAcceptCookies);
    VLSettingsViewController *settings = openSettings();
    for (const SwitchRow &row : kSwitchRows) {
        const int tag = (row.section << 8) | row.row;
        VLSwitch *control = settings->switchForTag(tag);
        ASSERT_NE(control, nullptr) << tag;
        // Ties the two ways of addressing together: the switch found by tag must sit in the cell
        // found by section and row.
        EXPECT_EQ(control->parentWidget(), settings->cellForRow(row.section, row.row));
        const bool before = preference(row.key).toBool();
        EXPECT_EQ(control->isOn(), before) << row.key.toStdString();

        observer.keys.clear();
        click(control);
        EXPECT_EQ(preference(row.key), QVariant(!before)) << row.key.toStdString();
        EXPECT_EQ(observer.keys, QStringList { row.key });
        // The second click puts the setting back, so each row leaves the preferences as it found
        // them. The recorded keys are not cleared in between, which is why the key is expected
        // twice.
        click(control);
        EXPECT_EQ(preference(row.key), QVariant(before)) << row.key.toStdString();
        // The parentheses keep the comma inside the braces from splitting the macro's arguments.
        EXPECT_EQ(observer.keys, (QStringList { row.key, row.key }));
    }
}

TEST_F(SettingsScreenTest, TheStatisticsSwitchIsOfferedForSimplifiedChineseOnly)
{
    const struct {
        const char *language;
        int privacyRows;
    } cases[] = { { "zh-Hans", 7 }, { "en", 6 }, { "zh-Hant", 6 } };
    // The language is set before each new screen is opened, and opening replaces the previous
    // stack, so no rows carry over from the last case.
    for (const auto &c : cases) {
        setLanguage(c.language);
        VLSettingsViewController *settings = openSettings();
        EXPECT_EQ(settings->numberOfRowsInSection(VLSettingsViewController::BrowserSection), 3);
        EXPECT_EQ(settings->numberOfRowsInSection(VLSettingsViewController::AdvanceSection), 4);
        EXPECT_EQ(settings->numberOfRowsInSection(VLSettingsViewController::PrivacySection), c.privacyRows)
            << c.language;
        EXPECT_EQ(settings->numberOfRowsInSection(VLSettingsViewController::ResetSection), 1);
        // The switch must be there exactly when the seventh row is: neither a row without its
        // switch nor a switch without its row.
        EXPECT_EQ(settings->switchForTag(0x0206) != nullptr, c.privacyRows == 7) << c.language;
    }
}

TEST_F(SettingsScreenTest, RowsTakeThePictureOfTheirPlaceAndTheirAccessory)
{
    // In English the privacy section has six rows, so row 5 is its last and takes the bottom
    // picture. With the statistics row present it would no longer be the last.
    setLanguage("en");
    VLSettingsViewController *settings = openSettings();
    const struct {
        int section;
        int row;
        const char *background;
        bool splitLine;
        const char *accessory; // object name, or the switch's
    } cases[] = {
        { 0, 0, "Settings_Top_Cell", true, "switch_0000" },
        { 0, 1, "Settings_Middle_Cell", true, "switch_0001" },
        { 0, 2, "Settings_Bottom_Cell", false, "switch_0002" },
        { 1, 3, "Settings_Bottom_Cell", false, "arrowAccessory" },
        { 2, 0, "Settings_Top_Cell", true, "arrowAccessory" },
        { 2, 3, "Settings_Middle_Cell", true, nullptr },
        { 2, 5, "Settings_Bottom_Cell", false, nullptr },
        { 3, 0, "Settings_Reset_Btn", false, nullptr },
    };
    for (const auto &c : cases) {
        VLSettingsCell *cell = settings->cellForRow(c.section, c.row);
        ASSERT_NE(cell, nullptr) << c.section << "," << c.row;
        EXPECT_EQ(cell->backgroundName(), c.background) << c.section << "," << c.row;
        EXPECT_EQ(cell->hasSplitLine(), c.splitLine) << c.section << "," << c.row;
        // No accessory and a null table entry both become an empty string, so rows with and
        // without one go through the same comparison.
        EXPECT_EQ(cell->accessoryView() ? cell->accessoryView()->objectName() : QString(),
            c.accessory ? QString::fromLatin1(c.accessory) : QString())
            << c.section << "," << c.row;
    }
    EXPECT_EQ(settings->cellForRow(3, 0)->text(), tr("settings_reset"));
    // Only the plain rows and the rows that open a screen look pressed under the finger.
    EXPECT_FALSE(settings->cellForRow(0, 0)->isSelectable());
    EXPECT_TRUE(settings->cellForRow(2, 3)->isSelectable());
    auto *footer = settings->findChild<QLabel *>(QStringLiteral("versionFooter"));
    ASSERT_NE(footer, nullptr);
    EXPECT_TRUE(footer->text().contains(AppUtils::currentVersion()));
}

TEST_F(SettingsScreenTest, ResetAsksFirstThenRestoresEveryDefaultAndRedrawsTheSwitches)
{
    // Needed for the last check, which looks at the statistics switch.
    setLanguage("zh-Hans");
    VLPreferences *store = VLPreferences::sharedInstance();
    // Both switch values are the opposite of their defaults, so the reset has to turn one switch
    // off and the other on.
    store->setPreferenceForKey(true, VLPrefKeyOpenLinkInNewTab);
    store->setPreferenceForKey(false, VLprefKeyStatistics);
    store->setPreferenceForKey(QStringLiteral("vl://home"), VLPrefKeyHomePage);
    VLSettingsViewController *settings = openSettings();
    EXPECT_TRUE(settings->switchForTag(0x0000)->isOn());

    click(settings->cellForRow(3, 0));
    EXPECT_EQ(answerAlerts(tr("cancel")),
        QStringList { tr("settings_reset") + "|" + tr("settings_reset_alert_message") });
    EXPECT_EQ(preference(VLPrefKeyOpenLinkInNewTab), QVariant(true));

    observer.keys.clear();
    click(settings->cellForRow(3, 0));
    EXPECT_EQ(answerAlerts(tr("ok")).size(), 1);
    // Compares the whole set of preferences, which also covers the home page stored above.
    EXPECT_EQ(store->preferencesDic(), store->defaultPreferences());
    // Observers hear of the reset as a single change that carries no key, not as one change per
    // setting.
    EXPECT_EQ(observer.keys, QStringList { QString() });
    // Looks the switch up again instead of keeping a pointer from before the reset, and allows for
    // a moment in which no switch has this tag.
    ASSERT_TRUE(VLWait::waitFor([&] { return settings->switchForTag(0x0000) != nullptr; }));
    EXPECT_FALSE(settings->switchForTag(0x0000)->isOn());
    EXPECT_TRUE(settings->switchForTag(0x0206)->isOn());
}

TEST_F(SettingsScreenTest, ClearingHistoryAsksFirstThenEmptiesTheUsersHistoryAndTellsTheHomePage)
{
    setLanguage("en");
    visit(QStringLiteral("http://a.test/"));
    visit(QStringLiteral("http://b.test/"));
    // Starts after the visits are recorded, so the counter can only reflect what happens from
    // opening the screen onwards.
    countHistoryRefreshes();
    VLSettingsViewController *settings = openSettings();

    click(settings->cellForRow(2, 3));
    EXPECT_EQ(answerAlerts(tr("cancel")),
        QStringList { tr("settings_clear_history") + "|" + tr("settings_clear_history_alert_message") });
    EXPECT_EQ(historyRows(), 2);
    EXPECT_EQ(refreshes, 0);

    click(settings->cellForRow(2, 3));
    answerAlerts(tr("ok"));
    // Read without waiting: the history has to be empty by the time the answered alert returns.
    EXPECT_EQ(historyRows(), 0);
    EXPECT_EQ(refreshes, 1);
    EXPECT_TRUE(answerAlerts(QString()).isEmpty()); // no failure to report
}

TEST_F(SettingsScreenTest, AHistoryThatCannotBeClearedIsReportedAndTheHomePageStillTold)
{
    setLanguage("en");
    visit(QStringLiteral("http://a.test/"));
    // Without its table the history cannot be emptied, which forces the failure that the screen
    // has to report.
    store()->inDatabase(
        [](VLDatabase *db) { ASSERT_TRUE(db->executeUpdate(QStringLiteral("DROP TABLE history"))); });
    countHistoryRefreshes();
    VLSettingsViewController *settings = openSettings();

    click(settings->cellForRow(2, 3));
    answerAlerts(tr("ok"));
    // The failure alert needs a second call: answerAlerts takes its list of windows before it
    // presses a button, so an alert raised by that press is not in the first result.
    EXPECT_EQ(
        answerAlerts(QString()), QStringList { tr("error") + "|" + tr("settings_clear_history_failed") });
    // The refresh is sent once even though nothing was cleared.
    EXPECT_EQ(refreshes, 1);
}

TEST_F(SettingsScreenTest, TheHomePageAndCountryRowsOpenTheirScreensOnThePanel)
{
    setLanguage("en");
    VLSettingsViewController *settings = openSettings();
    click(settings->cellForRow(2, 0));
    EXPECT_NE(qobject_cast<VLHomePageSettingsViewController *>(nav->topViewController()), nullptr);
    EXPECT_EQ(nav->titleLabel()->text(), tr("settings_homepage"));
    // Leaving by the screen's own back button must uncover the same settings screen, not a new
    // one, before the next row is clicked.
    click(qobject_cast<VLHomePageSettingsViewController *>(nav->topViewController())->backButton());
    EXPECT_EQ(nav->topViewController(), settings);

    click(settings->cellForRow(1, 3));
    EXPECT_NE(qobject_cast<VLCountryCodeSettingController *>(nav->topViewController()), nullptr);
    EXPECT_EQ(nav->titleLabel()->text(), tr("cloud_push_country_setting"));
    // The plain rows of the other sections open nothing.
    click(qobject_cast<VLCountryCodeSettingController *>(nav->topViewController())->backButton());
    // Clicks the cell itself and not the switch inside it, so neither a new screen nor an alert
    // may follow.
    click(settings->cellForRow(0, 0));
    EXPECT_EQ(nav->topViewController(), settings);
    EXPECT_TRUE(answerAlerts(QString()).isEmpty());
}

TEST_F(SettingsScreenTest, TheVersionCheckAsksTheBrowserToCloseThePanel)
{
    setLanguage("en");
    VLSettingsViewController *settings = openSettings();
    // The spy has to exist before the click, because the signal may be emitted while the click is
    // still being handled.
    QSignalSpy dismissed(settings, &VLSettingsViewController::dismissRequested);
    click(settings->cellForRow(2, 5));
    // The count is checked first because wait only notices a new emission; if the signal had
    // already come, waiting would time out and fail.
    EXPECT_TRUE(dismissed.size() == 1 || dismissed.wait(2000));
    EXPECT_EQ(dismissed.size(), 1);
}

} // namespace

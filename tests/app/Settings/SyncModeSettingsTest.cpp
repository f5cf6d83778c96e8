// The pick-one lists of the settings panel: the bookmark sync mode and the country code.
#include "app/Base/VLButton.h"
#include "app/Settings/VLCountryCodeSettingController.h"
#include "app/Settings/VLSettingsTable.h"
#include "app/Settings/VLSyncModeSettingsViewController.h"
#include "tests/app/Settings/SettingsPanelFixture.h"

#include <QLabel>

namespace {

// Shown above a root page, as the settings screen pushes them.
class PickOneListTest : public SettingsPanelFixture {
protected:
    // Returns the screen under its own type, so a test can reach saveButton() or tableView()
    // without a cast. The root label beneath gives the stack something to show once the screen is
    // popped, which the tests check by comparing topViewController() with the returned pointer.
    template <typename Screen> Screen *push(Screen *screen)
    {
        auto *root = new QLabel(QStringLiteral("root"));
        open(root);
        nav->pushViewController(screen);
        return screen;
    }
    // Reads the cells anew on each call, one flag per row of section 0 from the top. Comparing the
    // whole list also catches a second check left behind.
    template <typename Screen> static QList<bool> checks(Screen *screen)
    {
        QList<bool> checked;
        for (int row = 0; row < screen->tableView()->numberOfRowsInSection(0); ++row)
            checked << screen->tableView()->cellForRow(0, row)->hasCheckmark();
        return checked;
    }
    template <typename Screen> void choose(Screen *screen, int row)
    {
        click(screen->tableView()->cellForRow(0, row));
    }
};

TEST_F(PickOneListTest, TheStoredSyncModeIsCheckedAndSaveWaitsForAnotherChoice)
{
    // Stored numbers 0 to 2 check the row of the same index. A number outside that range, or text,
    // checks no row and still leaves save disabled.
    const struct {
        QVariant stored;
        QList<bool> checked;
    } cases[] = {
        { qlonglong(0), { true, false, false } },
        { qlonglong(1), { false, true, false } },
        { qlonglong(2), { false, false, true } },
        { qlonglong(5), { false, false, false } },
        { qlonglong(-1), { false, false, false } },
        { QStringLiteral("wifi"), { false, false, false } },
    };
    for (const auto &c : cases) {
        // Stored before the screen is made, so that it opens on this case's value.
        VLPreferences::sharedInstance()->setPreferenceForKey(c.stored, VLPrefKeySyncSettings);
        auto *screen = push(new VLSyncModeSettingsViewController);
        EXPECT_EQ(checks(screen), c.checked) << c.stored.toString().toStdString();
        EXPECT_FALSE(screen->saveButton()->isEnabled());
        // Drops what the store above may have recorded, so a key seen later can only come from the
        // click.
        observer.keys.clear();
        click(screen->saveButton()); // not offered: nothing is stored, the list stays
        EXPECT_TRUE(observer.keys.isEmpty());
        EXPECT_EQ(nav->topViewController(), screen);
    }
}

TEST_F(PickOneListTest, AnotherSyncModeMovesTheCheckAndSaveStoresItsNumber)
{
    // No mode is stored first: the test counts on 1, the wifi-only row, being the starting value.
    auto *screen = push(new VLSyncModeSettingsViewController);
    EXPECT_EQ(nav->titleLabel()->text(), tr("settings_sync_mode"));
    // Ties each label to its row, and so to the number that save stores for it.
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(screen->tableView()->cellForRow(0, row)->text(),
            tr(std::array { "settings_sync_mode_manually", "settings_sync_mode_wifi_only",
                "settings_sync_mode_auto" }[row]));
    choose(screen, 1); // the checked row again: nothing changes
    EXPECT_FALSE(screen->saveButton()->isEnabled());
    EXPECT_EQ(checks(screen), (QList<bool> { false, true, false }));

    choose(screen, 2);
    EXPECT_TRUE(screen->saveButton()->isEnabled());
    EXPECT_EQ(checks(screen), (QList<bool> { false, false, true }));
    // A second choice before saving replaces the first: the check goes from row 1 to 2 to 0, and
    // only 0 is stored.
    choose(screen, 0);
    EXPECT_EQ(checks(screen), (QList<bool> { true, false, false }));
    EXPECT_TRUE(observer.keys.isEmpty()); // only save stores
    click(screen->saveButton());
    EXPECT_EQ(preference(VLPrefKeySyncSettings), QVariant(qlonglong(0)));
    // QVariant compares numbers across integer types, so the equality above would also pass for an
    // int; the stored type needs its own check.
    EXPECT_EQ(preference(VLPrefKeySyncSettings).typeId(), QMetaType::LongLong);
    EXPECT_EQ(observer.keys, QStringList { VLPrefKeySyncSettings });
    EXPECT_NE(nav->topViewController(), screen);

    // Back leaves without storing.
    screen = push(new VLSyncModeSettingsViewController);
    // Row 2 differs from the stored 0, so a store on the way back would show.
    choose(screen, 2);
    click(screen->backButton());
    EXPECT_EQ(preference(VLPrefKeySyncSettings), QVariant(qlonglong(0)));
    EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(PickOneListTest, AChosenCountryStoresItsCodeAtOnceAndMovesTheCheck)
{
    VLPreferences::sharedInstance()->setPreferenceForKey(QStringLiteral("44"), VLPrefKeyCountryCode);
    auto *screen = push(new VLCountryCodeSettingController);
    observer.keys.clear();
    const auto countries = VLCountryCodeSettingController::countryCodes();
    // Stops the test on another size, since the fixed rows and the 20 flags below depend on it.
    ASSERT_EQ(countries.size(), 20);
    ASSERT_EQ(screen->tableView()->numberOfRowsInSection(0), 20);
    QList<bool> expected(20, false);
    expected[5] = true; // United Kingdom
    EXPECT_EQ(checks(screen), expected);
    EXPECT_EQ(screen->tableView()->cellForRow(0, 5)->text(), "United Kingdom");

    choose(screen, 0);
    EXPECT_EQ(preference(VLPrefKeyCountryCode), QStringLiteral("1"));
    EXPECT_EQ(observer.keys, QStringList { VLPrefKeyCountryCode });
    expected[5] = false;
    expected[0] = true;
    EXPECT_EQ(checks(screen), expected);
    EXPECT_EQ(nav->topViewController(), screen); // the list stays until back
    click(screen->backButton());
    EXPECT_NE(nav->topViewController(), screen);
}

TEST_F(PickOneListTest, ChinaIsNamedInTheSystemsLanguage)
{
    const struct {
        const char *language;
        const char *name;
    } cases[] = { { "zh-Hans", "中国大陆" }, { "en", "China" }, { "zh-Hant", "China" } };
    for (const auto &c : cases) {
        setLanguage(c.language);
        // The list is asked for again after each language change, so the name must follow the
        // current language. China stays last with code 86, and only zh-Hans gives the Chinese
        // name.
        EXPECT_EQ(VLCountryCodeSettingController::countryCodes().last(),
            qMakePair(QString::fromUtf8(c.name), QStringLiteral("86")))
            << c.language;
    }
}

} // namespace

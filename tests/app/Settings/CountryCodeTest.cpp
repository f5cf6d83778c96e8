// The country list the people form pushes: the stored code's row checked, a choice stored at once
// with the list staying open, a code from elsewhere kept, China named in the system's language;
// and the one country table behind it, the settings panel's look and the sign-up screen's picker.
#include "app/Account/VLRegisterPhoneViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLCountryCodeController.h"
#include "app/Settings/VLCountryCodeSettingController.h"
#include "app/Settings/VLSettingsTable.h"
#include "tests/app/Settings/SettingsPanelFixture.h"

#include <QLabel>
#include <QListWidget>

namespace {

// Helpers that read the list through its widget, so the tests see the rows as they are shown.
class CountryCodeTest : public SettingsPanelFixture {
protected:
    // Pushed over a form, as the people form does.
    VLCountryCodeController *push()
    {
        // The label is the screen underneath, which gives the back button somewhere to return to.
        open(new QLabel(QStringLiteral("people form")));
        auto *list = new VLCountryCodeController;
        nav->pushViewController(list);
        return list;
    }
    static QStringList names(const VLCountryCodeController *list)
    {
        QStringList shown;
        for (int row = 0; row < list->listView()->count(); ++row)
            shown << list->listView()->item(row)->text();
        return shown;
    }
    // The rows that show the check mark.
    static QStringList checked(const VLCountryCodeController *list)
    {
        QStringList rows;
        for (int row = 0; row < list->listView()->count(); ++row) {
            // A row without this role yields an invalid variant, which reads as false and so
            // counts as unchecked.
            if (list->listView()->item(row)->data(VLCountryCodeController::CheckMarkRole).toBool())
                rows << list->listView()->item(row)->text();
        }
        return rows;
    }
    static void choose(VLCountryCodeController *list, const QString &name)
    {
        QListWidget *view = list->listView();
        // value(0) gives null when no row has the name, so a wrong name fails the assertion below
        // instead of crashing. That assertion leaves this helper but not the calling test.
        QListWidgetItem *item = view->findItems(name, Qt::MatchExactly).value(0);
        ASSERT_NE(item, nullptr) << name.toStdString();
        // The row may lie outside the visible part, where a click would miss it. Scrolling comes
        // first because visualItemRect is measured in the viewport's current coordinates.
        view->scrollToItem(item);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualItemRect(item).center());
    }
};

TEST_F(CountryCodeTest, AChoiceIsStoredAtOnceAndTheCheckFollowsIt)
{
    // The language is set before the list is built, since the names depend on it.
    setLanguage("en");
    VLCountryCodeController *list = push();
    EXPECT_EQ(nav->titleLabel()->text(), tr("cloud_push_country_setting"));
    ASSERT_EQ(list->listView()->count(), 20);
    EXPECT_EQ(names(list).mid(0, 3), QStringList({ "United States", "India", "Germany" }));
    EXPECT_EQ(names(list).last(), "China");
    EXPECT_TRUE(checked(list).isEmpty()) << "nothing stored";

    // Dropping the keys noted during setup leaves those caused by the choice.
    observer.keys.clear();
    choose(list, "Japan");
    EXPECT_EQ(preference(VLPrefKeyCountryCode), QStringLiteral("81"));
    // One key in the record means that the choice wrote one preference, once.
    EXPECT_EQ(observer.keys, QStringList { VLPrefKeyCountryCode });
    EXPECT_EQ(checked(list), QStringList { "Japan" });
    choose(list, "Poland");
    EXPECT_EQ(preference(VLPrefKeyCountryCode), QStringLiteral("48"));
    // The mark has moved from Japan to Poland; a leftover mark would show up as a second name.
    EXPECT_EQ(checked(list), QStringList { "Poland" });
    EXPECT_EQ(nav->topViewController(), list) << "the list stays until back";
    QTest::mouseClick(list->backButton(), Qt::LeftButton);
    EXPECT_NE(nav->topViewController(), list);
}

TEST_F(CountryCodeTest, ACodeStoredElsewhereChecksTheMatchingRowOrNoneAndIsKept)
{
    // An unknown code and a blank one match no row, and the list must open without a check instead
    // of falling back to some country.
    const struct {
        const char *stored;
        QStringList checked;
    } cases[] = {
        { "999", {} },
        { " ", {} },
        { "86", { "China" } },
        { "44", { "United Kingdom" } },
    };
    setLanguage("en");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        VLPreferences::sharedInstance()->setPreferenceForKey(
            QString::fromLatin1(c.stored), VLPrefKeyCountryCode);
        // Storing the code above may itself be noted, so the record is emptied before the list
        // opens.
        observer.keys.clear();
        VLCountryCodeController *list = push();
        EXPECT_EQ(checked(list), c.checked);
        EXPECT_TRUE(observer.keys.isEmpty()) << "opening the list stores nothing";
        // Even a code that matches no row stays exactly as it was stored.
        EXPECT_EQ(preference(VLPrefKeyCountryCode), QString::fromLatin1(c.stored));
    }
}

TEST_F(CountryCodeTest, ChinaIsNamedInTheSystemsLanguageAndStores86)
{
    // The mainland name belongs to Simplified Chinese; Traditional Chinese gets the same name as
    // English.
    const struct {
        const char *language;
        const char *name;
    } cases[] = { { "zh-Hans", "中国大陆" }, { "en", "China" }, { "zh-Hant", "China" } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language);
        setLanguage(c.language);
        // An invalid variant clears the 86 left by the previous round, so the code checked below
        // must come from this round's choice.
        VLPreferences::sharedInstance()->setPreferenceForKey(QVariant(), VLPrefKeyCountryCode);
        VLCountryCodeController *list = push();
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(names(list).last(), name);
        choose(list, name);
        EXPECT_EQ(preference(VLPrefKeyCountryCode), QStringLiteral("86"));
        EXPECT_EQ(checked(list), QStringList { name });
    }
}

// The settings panel's list and the sign-up screen's picker show the same countries in the same
// order, each with the same code.
TEST_F(CountryCodeTest, EveryScreenShowsTheOneCountryTable)
{
    for (const char *language : { "en", "zh-Hans" }) {
        SCOPED_TRACE(language);
        setLanguage(language);
        // Fetched after the language is set, because the last country's name changes with it.
        const auto table = VLCountryCodeController::countryCodes();
        // Compares whole entries, so names, codes and order must all agree.
        EXPECT_EQ(VLRegisterPhoneViewController::countryTable(), table);
        auto *panel = new VLCountryCodeSettingController;
        open(panel);
        // The sizes must match before the loop uses one row number for both; a mismatch ends the
        // test here.
        ASSERT_EQ(panel->tableView()->numberOfRowsInSection(0), table.size());
        for (int row = 0; row < table.size(); ++row)
            EXPECT_EQ(panel->tableView()->cellForRow(0, row)->text(), table.at(row).first) << row;
    }
}

} // namespace

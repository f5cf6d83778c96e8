// The home-page editor of the settings panel: what it opens with, which addresses it takes, its
// suggestions and how it leaves.
#include "app/Base/VLButton.h"
#include "app/Settings/VLHomePageSettingsViewController.h"
#include "app/Settings/VLSettingsViewController.h"
#include "core/Databases/VLDatabaseUtils.h"
#include "core/History/VLBrowsingHistory.h"
#include "tests/app/Settings/SettingsPanelFixture.h"

#include <QLineEdit>
#include <QListWidget>

namespace {

// Drives the home-page editor with real clicks and keystrokes and checks its field, its save
// button, its suggestion list and the stored preference. A test prepares preferences or history
// first, because the editor is compared with what was stored before it opened. openEditor then
// reaches it through the settings screen, and type replaces the field's text. The results are read
// from three places: the widgets, the fixture's recording observer, and the top of the navigation
// stack, which tells whether the editor has left. The address rule itself is also tested alone,
// without a screen.
class HomePageSettingsTest : public SettingsPanelFixture {
protected:
    // The editor as the settings screen pushes it.
    VLHomePageSettingsViewController *openEditor()
    {
        open(new VLSettingsViewController);
        // The cast is unchecked: it relies on the line above having just made the settings screen
        // the root of a new stack. Section 2, row 0 is the row that opens the editor.
        click(static_cast<VLSettingsViewController *>(nav->topViewController())->cellForRow(2, 0));
        auto *editor = qobject_cast<VLHomePageSettingsViewController *>(nav->topViewController());
        // A fatal ASSERT cannot be used in a function that returns a value, so a wrong screen is
        // recorded here and null goes back to the caller.
        EXPECT_NE(editor, nullptr);
        return editor;
    }
    static void type(VLHomePageSettingsViewController *editor, const QString &text)
    {
        editor->urlTextField()->selectAll();
        QTest::keyClick(editor->urlTextField(), Qt::Key_Backspace);
        QTest::keyClicks(editor->urlTextField(), text);
    }
};

TEST(HomePageAddresses, WebAddressesAndTheBrowsersOwnPagesAreAcceptable)
{
    const struct {
        const char *text;
        bool acceptable;
    } cases[] = {
        { "vl://home", true },
        { "about:blank", true },
        { "http://example.com/start", true },
        { "example.com", true },
        { "https://192.168.1.20:8080/", true },
        { "hello", false },
        { "http://", false },
        { "", false },
        { "ftp://", false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(VLHomePageSettingsViewController::isAcceptableHomePage(c.text), c.acceptable) << c.text;
}

TEST_F(HomePageSettingsTest, ItOpensWithTheStoredPageOrAnAddressStartThatCannotBeSaved)
{
    const struct {
        QVariant stored; // null: none stored
        const char *shown;
        bool saveOffered;
    } cases[] = {
        { QStringLiteral("http://start.example.com/"), "http://start.example.com/", true },
        { QStringLiteral("  "), "http://", false },
        { QVariant(), "http://", false },
    };
    for (const auto &c : cases) {
        if (c.stored.isNull())
            VLPreferences::sharedInstance()->removePreferenceForKey(VLPrefKeyHomePage);
        else
            VLPreferences::sharedInstance()->setPreferenceForKey(c.stored, VLPrefKeyHomePage);
        VLHomePageSettingsViewController *editor = openEditor();
        EXPECT_EQ(editor->urlTextField()->text(), c.shown);
        EXPECT_EQ(editor->urlTextField()->height(), 43);
        EXPECT_EQ(editor->saveButton()->isEnabled(), c.saveOffered) << c.shown;
    }
}

TEST_F(HomePageSettingsTest, SaveFollowsTheTextAndStoresItAsTyped)
{
    VLHomePageSettingsViewController *editor = openEditor();
    const struct {
        const char *typed;
        bool saveOffered;
    } steps[] = { { "hello", false }, { "vl://home", true }, { "hello world", false },
        { "about:blank", true }, { " vl://home", false } };
    for (const auto &step : steps) {
        type(editor, step.typed);
        EXPECT_EQ(editor->saveButton()->isEnabled(), step.saveOffered) << step.typed;
    }

    // The return key with text that is no address changes nothing and stays.
    type(editor, "hello");
    QTest::keyClick(editor->urlTextField(), Qt::Key_Return);
    EXPECT_EQ(nav->topViewController(), editor);
    // Also proves that the acceptable texts typed above were not stored merely by being typed.
    EXPECT_FALSE(observer.keys.contains(VLPrefKeyHomePage));

    // A blank inside the path is allowed, unlike in "hello world", and must reach the store
    // unchanged, neither escaped nor given a scheme.
    type(editor, "example.com/a b");
    observer.keys.clear();
    click(editor->saveButton());
    EXPECT_EQ(preference(VLPrefKeyHomePage), QStringLiteral("example.com/a b"));
    EXPECT_EQ(observer.keys, QStringList { VLPrefKeyHomePage });
    // The editor has left the stack by now, so its pointer is only compared and not used.
    EXPECT_NE(nav->topViewController(), editor);
}

TEST_F(HomePageSettingsTest, TheReturnKeySavesAnAddressAndBackLeavesWithoutSaving)
{
    const QVariant before = preference(VLPrefKeyHomePage);
    VLHomePageSettingsViewController *editor = openEditor();
    // An address that could be saved, so an unchanged preference can only come from leaving by the
    // back button.
    type(editor, "vl://home");
    click(editor->backButton());
    EXPECT_EQ(preference(VLPrefKeyHomePage), before);
    EXPECT_NE(nav->topViewController(), editor);

    editor = openEditor();
    type(editor, "vl://lastPage");
    QTest::keyClick(editor->urlTextField(), Qt::Key_Return);
    EXPECT_EQ(preference(VLPrefKeyHomePage), QStringLiteral("vl://lastPage"));
    EXPECT_NE(nav->topViewController(), editor);
}

TEST_F(HomePageSettingsTest, TypingListsAtMostTwentyMatchingAddressesAndAChoiceFillsTheField)
{
    const auto history = VLDatabaseUtils::currentUserDatabaseQueue();
    for (int i = 0; i < 25; ++i)
        ASSERT_TRUE(VLBrowsingHistory::recordVisit(
            history, QStringLiteral("http://site%1.com/").arg(i), QStringLiteral("Site %1").arg(i)));
    // One address that does not contain "site", so the lists below have something to leave out.
    ASSERT_TRUE(VLBrowsingHistory::recordVisit(
        history, QStringLiteral("http://other.com/"), QStringLiteral("Other")));
    VLHomePageSettingsViewController *editor = openEditor();
    EXPECT_EQ(editor->urlsTableView()->count(), 0);

    type(editor, "site1");
    // site1 and site10 to site19.
    EXPECT_EQ(editor->urlsTableView()->count(), 11);
    // Matches all 25 recorded sites, so the limit is what decides the count, both in the data and
    // in the visible list.
    type(editor, "site");
    EXPECT_EQ(editor->suggestions().size(), VLHomePageSettingsViewController::kMaximumSuggestions);
    EXPECT_EQ(editor->urlsTableView()->count(), VLHomePageSettingsViewController::kMaximumSuggestions);
    // "site" is no address, so the button is off here and its being on after the choice comes from
    // the filled-in text.
    EXPECT_FALSE(editor->saveButton()->isEnabled());

    QListWidget *list = editor->urlsTableView();
    // Item views take mouse events on their viewport, and visualItemRect gives its rectangle in
    // the same coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    // The suggestions are read after the click, so this also needs the chosen address to be still
    // in third place.
    EXPECT_EQ(editor->urlTextField()->text(), editor->suggestions().at(2).url);
    EXPECT_TRUE(editor->urlTextField()->text().startsWith("http://site"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());
    EXPECT_EQ(nav->topViewController(), editor); // a choice only fills the field
}

} // namespace

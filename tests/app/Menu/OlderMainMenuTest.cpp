// The older main menu, library code without a caller: the account row's binding and the entry
// rows.
#include "app/Base/UserLevelView.h"
#include "app/Menu/UserInformationView.h"
#include "app/Menu/VLMainMenu.h"
#include "app/Menu/VLMenuAccountItemDelegate.h"
#include "core/Account/VLAccountManager.h"
#include "core/Account/VLUser.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLCoreTestHome.h"

#include <QCoreApplication>
#include <QLabel>
#include <QTableWidget>

namespace {

using OlderMainMenuTest = VLCoreTestHome;

// The uid is the same 7 for every user made here, so two bindings differ only in the name, the
// nickname or the grade passed in.
VLUser user(const QString &name, const QString &nickName, int grade)
{
    VLUser u;
    u.uid = 7;
    u.userName = name;
    u.nickName = nickName;
    u.grade = grade;
    return u;
}

TEST_F(OlderMainMenuTest, TheAccountRowShowsTheNameAndKeepsABadgeWhoseGradeDidNotChange)
{
    UserInformationView row(QRect(0, 0, 300, 57));
    EXPECT_EQ(row.titleView()->text(), "Sign in");
    // Both labels start at 71 and reach the row's right edge: 71 + 229 = 300.
    EXPECT_EQ(row.titleView()->geometry(), QRect(71, 13, 229, 20));
    EXPECT_EQ(row.subTitleView()->geometry(), QRect(71, 34, 229, 20));

    // A nickname that is empty or holds only white space counts as missing, and the user name is
    // shown in its place.
    const struct {
        const char *nickName;
        const char *shown;
    } names[] = { { "Nick", "Nick" }, { " \n\t", "someone" }, { "", "someone" } };
    for (const auto &n : names) {
        row.bindUserData(user("someone", QString::fromUtf8(n.nickName), 21));
        EXPECT_EQ(row.titleView()->text(), n.shown) << n.nickName;
    }
    UserLevelView *badge = row.userLevelView();
    ASSERT_NE(badge, nullptr);
    EXPECT_EQ(badge->level(), 21);
    // The badge stands where the subtitle was, so the subtitle has to be hidden while a user is
    // bound.
    EXPECT_EQ(badge->pos(), row.subTitleView()->pos());
    EXPECT_TRUE(row.subTitleView()->isHidden());
    row.bindUserData(user("someone", "Nick", 21));
    EXPECT_EQ(row.userLevelView(), badge); // same grade: the same badge
    row.bindUserData(user("someone", "Nick", 22));
    EXPECT_NE(row.userLevelView(), badge);
    EXPECT_EQ(row.userLevelView()->level(), 22);

    // No user means the guest: the badge goes and the subtitle comes back.
    row.bindUserData(std::nullopt);
    EXPECT_EQ(row.titleView()->text(), "Sign in");
    EXPECT_EQ(row.userLevelView(), nullptr);
    EXPECT_FALSE(row.subTitleView()->isHidden());
}

TEST_F(OlderMainMenuTest, EntriesFollowTheAccountRowAndRunTheirActions)
{
    QObject target;
    QStringList ran;
    // The title is captured by value because the action runs after this helper has returned; ran
    // is shared by reference and keeps the order of the calls.
    auto item = [&](const QString &title) {
        return VLMenuItem::itemWithTitleTargetAction(
            title, &target, [&ran, title](VLMenuItem *) { ran << title; });
    };
    // Declared before the menu, so it outlives the menu that is given its address.
    struct Account : VLMenuAccountItemDelegate {
        int taps = 0;
        void didSelectAccountMenuItem() override { ++taps; }
    } account;
    VLMainMenu menu({ item("one"), item("two"), item("two") });
    menu.setAccountDelegate(&account);
    menu.resize(280, 300);
    menu.show();
    // The account row is row 0 and the three entries follow, so entry i sits in row i + 1.
    EXPECT_EQ(menu.numberOfRows(), 4);
    EXPECT_EQ(menu.tableView()->item(2, 0)->text(), "    two");
    // 57 for the account row, 48 for each of three entries and 16 more: 217 high.
    EXPECT_EQ(menu.contentSize(), QSize(280, 57 + 3 * 48 + 16));
    // The width loses 8 on either side (280 - 16 = 264); the height loses 6 above and 10 below
    // (300 - 16 = 284).
    EXPECT_EQ(menu.maskView()->geometry(), QRect(8, 6, 264, 284));

    // Row 2 is the second entry; row 0 goes to the account delegate and adds nothing to ran.
    menu.didSelectRowAtIndex(2);
    menu.didSelectRowAtIndex(0);
    EXPECT_EQ(ran, QStringList({ "two" }));
    EXPECT_EQ(account.taps, 1);

    // Removal by title takes both entries named "two": four rows become two.
    menu.removeItemByTitle("two");
    EXPECT_EQ(menu.numberOfRows(), 2);
    menu.removeItemByTitle("none");
    EXPECT_EQ(menu.numberOfRows(), 2);
    // The index counts entries, not rows: inserted at 0, "zero" is found in row 1.
    menu.insertMenuItemAtIndex(item("zero"), 0);
    menu.didSelectRowAtIndex(1);
    EXPECT_EQ(ran, QStringList({ "two", "zero" }));

    // A change of account rebinds the row at once (here: back to the guest).
    menu.userInfoView()->bindUserData(user("someone", "Nick", 3));
    EXPECT_EQ(menu.userInfoView()->titleView()->text(), "Nick");
    VLNotificationCenter::defaultCenter().post(VLAccountChangedNotification);
    EXPECT_EQ(menu.userInfoView()->titleView()->text(), "Sign in");
    // Bound again because the first notice has already reset the title; without this the last
    // check would pass whatever the second notice did.
    menu.userInfoView()->bindUserData(user("someone", "Nick", 3));
    VLNotificationCenter::defaultCenter().post(VLAccountProfileUpdatedNotification);
    EXPECT_EQ(menu.userInfoView()->titleView()->text(), "Sign in");
}

} // namespace

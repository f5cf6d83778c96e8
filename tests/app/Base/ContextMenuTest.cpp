/*
 * Drives a context menu as its owner would: it builds items, opens the menu over a real window,
 * chooses an entry or dismisses it, and compares what was heard. Item actions and delegate calls
 * go into one log, so the tests check their order as well as whether they happened. The open menu
 * is reached through its action sheet, which is there from showing until dismissal. Since the Qt
 * menu may be deleted afterwards, tests that look at it later hold it in a QPointer.
 */
#include "app/Base/VLContextMenu.h"
#include "app/Base/VLContextMenuDelegate.h"
#include "app/Base/VLMenuItem.h"
#include "platform/VLActionSheet.h"
#include "tests/support/VLTestHome.h"

#include "tests/support/VLWaitFor.h"
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A browser-like owner: the target of the items and the menu's delegate, writing down what it
// hears in order.
class Owner : public QObject, public VLContextMenuDelegate {
public:
    QStringList heard;

    // The item comes along as the argument, so one method can serve several entries and the title
    // tells which of them ran.
    void closeOthers(VLMenuItem *item) { heard << "run " + item->title(); }

    void contextMenuWillPresent(VLContextMenu *) override { heard << "will present"; }
    void contextMenuDidPresent(VLContextMenu *) override { heard << "did present"; }
    void contextMenuWillDismiss(VLContextMenu *) override { heard << "will dismiss"; }
    void contextMenuDidDismiss(VLContextMenu *menu) override
    {
        // Notes whether the sheet still exists during the call itself. The tests expect it to be
        // gone, so a delegate cannot reach the sheet from here.
        heard << QString("did dismiss, sheet %1").arg(menu->actionSheet() ? "kept" : "gone");
    }
};

// An object that exists only for its menu entry.
class SendTarget {
public:
    // The log is borrowed and must outlive the target, whose destructor still writes to it.
    explicit SendTarget(QStringList *log)
        : m_log(log)
    { }
    ~SendTarget() { *m_log << "send target gone"; }
    void send() { *m_log << "sent"; }

private:
    QStringList *m_log;
};

QStringList titles(const VLContextMenu &menu)
{
    QStringList result;
    for (const auto &item : menu.menuItems())
        result << item->title();
    return result;
}

class ContextMenuTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        view = std::make_unique<QWidget>();
        view->resize(400, 300);
        view->show();
        // A fatal failure here makes the test framework skip the test's body, so no test clicks in
        // a window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Chooses the entry as a person would: a click on it in the open menu.
    static void choose(VLContextMenu &menu, const QString &title)
    {
        // The menu has to be showing, because the sheet is used without a check.
        QMenu *shown = menu.actionSheet()->menu();
        for (QAction *action : shown->actions()) {
            // The heading is a separator that carries text, so a title equal to the heading must
            // not match it. Among entries with equal titles the first one is taken.
            if (!action->isSeparator() && action->text() == title) {
                // The click can close the menu, so nothing in it is touched afterwards.
                QTest::mouseClick(shown, Qt::LeftButton, {}, shown->actionGeometry(action).center());
                return;
            }
        }
        // This ends just the helper: the test is marked as failed but carries on after the call.
        FAIL() << "no entry " << title.toStdString();
    }

    // Belongs to the fixture and so outlives the menus, which are local to the tests and point to
    // it as their delegate.
    Owner owner;
    std::unique_ptr<QWidget> view;
};

TEST_F(ContextMenuTest, ItemsAreAppendedInsertedAndRemovedByTitle)
{
    auto item = [this](const QString &title) {
        return VLMenuItem::itemWithTitleTargetAction(title, &owner, &Owner::closeOthers);
    };
    VLContextMenu menu("Tab", { item("a"), item("b") });
    // Equal titles are allowed; this second "a" is there for the removal further down.
    menu.appendMenuItem(item("a"));
    menu.appendMenuItemsFromArray({ item("c") });
    menu.insertMenuItemAtIndex(item("first"), 0);
    // The menu holds five items by now, so 5 is the place just after the last and is accepted.
    // That makes six, so the 7 below lies outside.
    menu.insertMenuItemAtIndex(item("last"), 5);
    menu.insertMenuItemAtIndex(item("nowhere"), 7); // beyond the end: refused
    menu.insertMenuItemAtIndex(item("nowhere"), -1);
    EXPECT_EQ(titles(menu), (QStringList { "first", "a", "b", "a", "c", "last" }));

    // Takes out both items of that title, not just the first one found.
    menu.removeItemByTitle("a");
    EXPECT_EQ(titles(menu), (QStringList { "first", "b", "c", "last" }));
    menu.removeItemByTitle("unknown");
    EXPECT_EQ(titles(menu), (QStringList { "first", "b", "c", "last" }));
}

TEST_F(ContextMenuTest, ATargetGetsTheItemAndARetainedTargetLivesAsLongAsItsItem)
{
    QStringList log;
    auto target = std::make_unique<Owner>();
    auto plain = VLMenuItem::itemWithTitleTargetAction("Close other tabs", target.get(), &Owner::closeOthers);
    plain->performSelector();
    EXPECT_EQ(target->heard, QStringList { "run Close other tabs" });
    EXPECT_EQ(plain->target(), target.get());
    // The item does not own this target; it has to notice that the target was destroyed, or the
    // next call would go to a dead object.
    target.reset();
    plain->performSelector(); // its target is gone: nothing happens

    // The shared pointer is handed over as a temporary, so the item is left as the only holder.
    // Resetting the item below therefore destroys the target, which the log shows.
    auto retained = VLMenuItem::itemWithTitleRetainedTargetAction(
        "Send to", std::make_shared<SendTarget>(&log), &SendTarget::send);
    retained->performSelector();
    EXPECT_EQ(log, QStringList { "sent" });
    retained.reset();
    EXPECT_EQ(log, (QStringList { "sent", "send target gone" }));

    VLMenuItem neither("Nothing", nullptr, {});
    // With neither a target nor an action, coming back from the call is all that is tested.
    neither.performSelector();
}

TEST_F(ContextMenuTest, ChoosingAnEntryRunsItThenTheDelegateHearsTheDismissal)
{
    VLContextMenu menu("Tab",
        { VLMenuItem::itemWithTitleTargetAction("Close other tabs", &owner, &Owner::closeOthers),
            VLMenuItem::itemWithTitleTargetAction("Close all tabs", &owner, &Owner::closeOthers) });
    menu.setDelegate(&owner);
    menu.showAtPointInViewAnimated(QPoint(50, 60), view.get(), true);
    ASSERT_TRUE(menu.isVisible());
    // Guarded, because the menu may be deleted once the entry has been chosen.
    QPointer<QMenu> shown = menu.actionSheet()->menu();
    EXPECT_EQ(shown->pos(), view->mapToGlobal(QPoint(50, 60)));
    EXPECT_EQ(owner.heard, (QStringList { "will present", "did present" }));

    choose(menu, "Close all tabs");
    // The entry's action runs before the first word of the dismissal, so a delegate that tidies up
    // on dismissal does so after the action has done its work.
    EXPECT_EQ(owner.heard,
        (QStringList { "will present", "did present", "run Close all tabs", "will dismiss",
            "did dismiss, sheet gone" }));
    // The Qt menu may be hidden at once and deleted later, so either state counts as closed.
    EXPECT_TRUE(VLWait::waitFor([&] { return shown.isNull() || !shown->isVisible(); }));
    EXPECT_EQ(menu.actionSheet(), nullptr);

    // Shown again, its entries are matched by position at the time of the choice.
    owner.heard.clear();
    menu.showAtPointInViewAnimated(QPoint(10, 10), view.get(), false);
    // The open menu keeps its old texts. "Close other tabs" is entry 0 there, and item 0 is
    // "Replaced" by the time of the click, so that is the one that runs.
    menu.setMenuItems({ VLMenuItem::itemWithTitleTargetAction("Replaced", &owner, &Owner::closeOthers) });
    choose(menu, "Close other tabs");
    EXPECT_TRUE(owner.heard.contains("run Replaced"));
}

TEST_F(ContextMenuTest, DismissingRunsNoEntryButTheDelegateHearsBothDismissals)
{
    VLContextMenu menu;
    menu.appendMenuItem(VLMenuItem::itemWithTitleTargetAction("Open", &owner, &Owner::closeOthers));
    menu.setDelegate(&owner);
    menu.dismissMenuAnimated(true); // not shown: nothing
    EXPECT_TRUE(owner.heard.isEmpty());

    menu.showAtPointInViewAnimated(QPoint(0, 0), view.get(), true);
    // Drops the two lines from presenting, so the comparison covers the dismissal alone.
    owner.heard.clear();
    menu.dismissMenuAnimated(true);
    EXPECT_EQ(owner.heard, (QStringList { "will dismiss", "did dismiss, sheet gone" }));

    // Escape closes it the same way.
    menu.showAtPointInViewAnimated(QPoint(0, 0), view.get(), true);
    owner.heard.clear();
    QTest::keyClick(menu.actionSheet()->menu(), Qt::Key_Escape);
    // Escape closes the menu from Qt's side, and the delegate may hear of it later. Waiting for at
    // least two lines leaves a surplus one to be caught by the exact comparison.
    EXPECT_TRUE(VLWait::waitFor([&] { return owner.heard.size() >= 2; }));
    EXPECT_EQ(owner.heard, (QStringList { "will dismiss", "did dismiss, sheet gone" }));

    // A delegate that implements nothing is simply not told.
    VLContextMenuDelegate silent;
    menu.setDelegate(&silent);
    menu.showAtPointInViewAnimated(QPoint(0, 0), view.get(), true);
    menu.dismissMenuAnimated(false);
    EXPECT_FALSE(menu.isVisible());
}

TEST_F(ContextMenuTest, AnEmptyMenuShowsItsTitleAndAMenuDestroyedWhileShownGoesQuietly)
{
    auto menu = VLContextMenu::menuWithTitleItems("Only a title", {});
    menu->setDelegate(&owner);
    menu->showAtPointInViewAnimated(QPoint(5, 5), view.get(), true);
    QPointer<QMenu> shown = menu->actionSheet()->menu();
    // With no items, the heading is the single action, and as a separator it cannot be chosen.
    ASSERT_EQ(shown->actions().size(), 1);
    EXPECT_TRUE(shown->actions().first()->isSeparator());
    EXPECT_EQ(shown->actions().first()->text(), "Only a title");

    owner.heard.clear();
    menu.reset(); // the delegate may be going too: it hears nothing
    EXPECT_TRUE(owner.heard.isEmpty());
    // The Qt menu must not stay on the screen after the object that showed it has gone.
    EXPECT_TRUE(VLWait::waitFor([&] { return shown.isNull() || !shown->isVisible(); }));
}

// A long address as the heading of a link's menu: the menu shows it shortened in the middle with
// an ellipsis, within the menu's width, and whole in its tool tip; a short one stays whole.
TEST_F(ContextMenuTest, ALongHeadingIsShortenedWithAnEllipsisWithinTheMenu)
{
    const QString address
        = QStringLiteral("https://www.example.com/a/very/long/path/to/an/article/"
                         "with-many-words-in-its-name-and-more/index.html?from=list&page=12");
    for (const QString &heading : { address, QStringLiteral("http://a.test/") }) {
        SCOPED_TRACE(heading.toStdString());
        auto menu = VLContextMenu::menuWithTitleItems(heading,
            { VLMenuItem::itemWithTitleTargetAction(QStringLiteral("Open"), nullptr, [](VLMenuItem *) {}) });
        menu->showAtPointInViewAnimated(QPoint(5, 5), view.get(), true);
        QMenu *shown = menu->actionSheet()->menu();
        // The width is read below, so the menu has to be laid out and on the screen first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(shown));
        QAction *section = shown->actions().first();
        ASSERT_TRUE(section->isSeparator());
        // A style may draw the heading in bold, which usually takes more room, so the wider case
        // is measured.
        QFont bold = shown->font();
        bold.setBold(true);
        // What the heading needs, bold or not, fits in the menu.
        EXPECT_LE(QFontMetrics(bold).horizontalAdvance(section->text()), shown->width() - 8)
            << section->text().toStdString() << " in " << shown->width();
        if (heading == address) {
            // 0x2026 is the single ellipsis character; three full stops would not pass.
            EXPECT_TRUE(section->text().contains(QChar(0x2026))) << section->text().toStdString();
            EXPECT_EQ(section->toolTip(), address);
        } else {
            EXPECT_EQ(section->text(), heading);
        }
        // Closes this round's menu before its owner goes out of scope and the next heading is
        // shown.
        shown->hide();
    }
}

} // namespace

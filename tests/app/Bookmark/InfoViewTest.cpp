/*
 * Checks a banner that shows a text over a parent widget: how long a text stays, what a newer text
 * does to it, and what happens when the parent is gone. Each test starts with a shown parent and a
 * hidden banner attached to it, then drives the banner and polls isShown() while its timer runs.
 */
#include "app/Bookmark/InfoView.h"
#include "tests/support/VLTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

class InfoViewTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        parent.resize(311, 700);
        parent.show();
        banner = new InfoView(QRect(30, 148, 260, 100));
        banner->setParentView(&parent);
    }
    void TearDown() override
    {
        // The parent is a member that outlives this call. Deleting the banner first takes it out
        // of the parent's children, so it is not deleted a second time with the parent.
        delete banner;
        VLTestHome::TearDown();
    }

    QWidget parent;
    InfoView *banner = nullptr;
};

TEST_F(InfoViewTest, NewTextReplacesTheShownOneAndRestartsTheTwoSeconds)
{
    banner->addInfo(QStringLiteral("first"));
    EXPECT_TRUE(banner->isShown());
    EXPECT_EQ(banner->parentWidget(), &parent);
    EXPECT_EQ(banner->geometry(), QRect(30, 148, 260, 100));
    QTest::qWait(500);
    banner->addInfo(QStringLiteral("second"));
    EXPECT_EQ(banner->label()->text(), QStringLiteral("second"));
    // It goes two seconds after the second text, not after the first (a coarse timer may fire
    // 5 % early; a busy machine only makes it later).
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    ASSERT_TRUE(VLWait::waitFor([&] { return !banner->isShown(); }, 20000));
    // 1900 is 2000 less 5 %. Had the first text's time kept running, the banner would have gone
    // about 1500 ms after the second text.
    EXPECT_GE(sinceSecond.elapsed(), 1900);
}

TEST_F(InfoViewTest, StickyTextStaysUntilTheNextText)
{
    banner->addInfoShouldBlock(QStringLiteral("sticky"), true);
    // A timeout is the wanted result: 2300 ms is past the two seconds an ordinary text gets.
    EXPECT_FALSE(VLWait::waitFor([&] { return !banner->isShown(); }, 2300));
    banner->addInfo(QStringLiteral("next"));
    QElapsedTimer sinceNext;
    sinceNext.start();
    ASSERT_TRUE(VLWait::waitFor([&] { return !banner->isShown(); }, 20000));
    EXPECT_GE(sinceNext.elapsed(), 1900);
}

TEST_F(InfoViewTest, DisappearWhenHiddenDoesNothingAndMarkupShowsAsText)
{
    banner->disappear();
    EXPECT_FALSE(banner->isShown());
    const QString markup = QStringLiteral("<b>a</b> & <i>b</i>");
    banner->addInfo(markup);
    EXPECT_EQ(banner->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(banner->label()->text(), markup);
    banner->disappear();
    banner->disappear();
    EXPECT_FALSE(banner->isShown());
}

TEST_F(InfoViewTest, ParentViewGoneBeforeTheTextStaysHidden)
{
    auto *other = new QWidget(&parent);
    banner->setParentView(other);
    delete other;
    EXPECT_EQ(banner->parentView(), nullptr);
    banner->addInfo(QStringLiteral("y"));
    EXPECT_FALSE(banner->isShown());
}

} // namespace

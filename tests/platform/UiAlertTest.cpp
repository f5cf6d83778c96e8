/*
 * Drives alerts and action sheets with real clicks and key presses and checks which index comes
 * back. An alert answers in one of two ways: show() returns at once and reports to a callback,
 * while runModal() blocks and returns the index. Index 0 of an alert is its cancel button and the
 * others follow in order, whereas an action sheet counts its entries from 0. Alerts depend on
 * their owner widget: when it is destroyed, a blocking wait ends without an answer and a callback
 * is not called.
 */
#include "platform/VLActionSheet.h"
#include "platform/VLAlertView.h"
#include "tests/support/VLTestHome.h"

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Compares the whole label exactly and returns null when no button carries it.
QPushButton *buttonTitled(QMessageBox *box, const QString &title)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == title)
            return qobject_cast<QPushButton *>(b);
    return nullptr;
}

class UiAlertTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        owner = std::make_unique<QWidget>();
        owner->resize(400, 300);
        owner->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(owner.get()));
    }
    // Held by pointer so that a test can destroy the owner while an alert is still open.
    std::unique_ptr<QWidget> owner;
};

TEST_F(UiAlertTest, ClickingAButtonAnswersItsIndexOnce)
{
    auto *alert = new VLAlertView(owner.get(), QStringLiteral("Save page?"), QStringLiteral("It is large."),
        QStringLiteral("Cancel"), { QStringLiteral("Save"), QStringLiteral("Open") });
    alert->setTag(4096);
    // A list instead of a single variable, so that a second answer to the same click would be
    // noticed.
    std::vector<std::pair<int, int>> answers;
    alert->show([&answers, alert](int index) { answers.emplace_back(alert->tag(), index); });
    QMessageBox *box = alert->dialog();
    ASSERT_TRUE(box && box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Save page?"));
    EXPECT_EQ(box->informativeText(), QStringLiteral("It is large."));
    EXPECT_EQ(alert->numberOfButtons(), 3);

    QTest::mouseClick(buttonTitled(box, QStringLiteral("Open")), Qt::LeftButton);
    ASSERT_EQ(answers.size(), 1u);
    // Cancel is 0, Save 1 and Open 2; the tag is read inside the callback, so the alert must still
    // exist while it answers.
    EXPECT_EQ(answers[0], std::make_pair(4096, 2));
    EXPECT_FALSE(box->isVisible());
}

TEST_F(UiAlertTest, EscapeAnswersTheCancelButton)
{
    auto *alert = new VLAlertView(
        owner.get(), QStringLiteral("Title"), QString(), QStringLiteral("Cancel"), { QStringLiteral("OK") });
    int answer = -1;
    alert->show([&answer](int index) { answer = index; });
    QTest::keyClick(alert->dialog(), Qt::Key_Escape);
    EXPECT_EQ(answer, alert->cancelButtonIndex());
    EXPECT_EQ(answer, 0);
}

TEST_F(UiAlertTest, BlockingAlertWaitsForTheClick)
{
    auto *alert = new VLAlertView(owner.get(), QStringLiteral("Sign in"), QString(), QStringLiteral("Cancel"),
        { QStringLiteral("Log In") });
    QPointer<VLAlertView> watch(alert);
    // runModal() does not return until the alert is answered, so the click is queued beforehand
    // and runs in the event loop inside that call.
    QTimer::singleShot(
        0, [alert] { QTest::mouseClick(buttonTitled(alert->dialog(), "Log In"), Qt::LeftButton); });
    EXPECT_EQ(alert->runModal(), 1);
    // Deferred deletions wait for an event loop, and the test body runs in none; sending them by
    // hand lets the pointer turn null now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watch); // the alert cleans itself up
}

TEST_F(UiAlertTest, OwnerGoingEndsTheWaitUnanswered)
{
    auto *alert = new VLAlertView(owner.get(), QStringLiteral("Download?"), QString(),
        QStringLiteral("Cancel"), { QStringLiteral("Download") });
    // The owner is destroyed while the alert is waiting inside runModal(), which must still return
    // instead of blocking for good.
    QTimer::singleShot(0, [this] { owner.reset(); });
    EXPECT_EQ(alert->runModal(), VLAlertViewNoAnswer);

    // Asynchronous: the callback of an alert whose owner went is never called.
    owner = std::make_unique<QWidget>();
    auto *second = new VLAlertView(owner.get(), QStringLiteral("Again"), QString(), QStringLiteral("Cancel"));
    bool called = false;
    second->show([&called](int) { called = true; });
    owner.reset();
    // Gives a queued answer the chance to arrive, so the check does not pass merely because it
    // came too early.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

TEST_F(UiAlertTest, ActionSheetAtAPointAnswersTheChosenEntry)
{
    auto *sheet = new VLActionSheet(QStringLiteral("Link"),
        { QStringLiteral("Open"), QStringLiteral("Open in New Tab"), QStringLiteral("Copy") });
    int chosen = -1;
    sheet->showFromPointInView(QPoint(120, 80), owner.get(), [&chosen](int index) { chosen = index; });
    QMenu *menu = sheet->menu();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    // The menu has to open at the given point in screen coordinates, with up to two pixels of
    // difference in x and y together.
    EXPECT_LE((menu->pos() - owner->mapToGlobal(QPoint(120, 80))).manhattanLength(), 2);

    QAction *copy = menu->actions().last();
    ASSERT_EQ(copy->text(), QStringLiteral("Copy"));
    // Menu entries are not widgets of their own, so the click goes to the menu at the centre of
    // the entry's rectangle.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(copy).center());
    QCoreApplication::processEvents();
    // "Copy" is the third entry, so the answer is 2; the title "Link" does not count.
    EXPECT_EQ(chosen, 2);
}

TEST_F(UiAlertTest, ActionSheetClosedWithoutAChoiceAnswersNoEntry)
{
    auto *sheet = new VLActionSheet(QString(), { QStringLiteral("Open") });
    std::vector<int> answers;
    sheet->showFromPointInView(
        QPoint(10, 10), owner.get(), [&answers](int index) { answers.push_back(index); });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet->menu()));
    QTest::keyClick(sheet->menu(), Qt::Key_Escape);
    QCoreApplication::processEvents();
    // A second pass also handles what the first one posted, so a late or repeated answer would be
    // in the list before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, std::vector<int>({ VLAlertViewNoAnswer }));
}

} // namespace

#include "app/Base/FlankTableViewCell.h"
#include "app/Base/FlankTableViewController.h"
#include "tests/support/VLTestHome.h"

#include "tests/support/VLWaitFor.h"
#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kRowHeight = 50;

// A list like the file lists: five rows, a swipe view with a delete button, hooks written down.
class FileList : public FlankTableViewController {
public:
    QStringList hooks;
    QListWidget *list = nullptr;
    QPushButton *deleteButton = nullptr;

    FileList()
    {
        list = new QListWidget(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list);
        for (int i = 0; i < 5; ++i) {
            auto *item = new QListWidgetItem(list);
            item->setSizeHint(QSize(300, kRowHeight));
            auto *cell = new FlankTableViewCell;
            auto *title = new QLabel(QString("file %1").arg(i), cell);
            title->setGeometry(10, 10, 200, 30);
            list->setItemWidget(item, cell);
        }
        auto *swipeView = new QWidget;
        deleteButton = new QPushButton("Delete", swipeView);
        deleteButton->setGeometry(5, 5, 120, 40);
        setTableView(list);
        setFlankView(swipeView);
        viewDidLoad();
    }

    QWidget *cell(int row) const { return list->itemWidget(list->item(row)); }
    QString titleOf(QWidget *cell) const { return cell ? cell->findChild<QLabel *>()->text() : "none"; }

protected:
    void tableInEdit() override { hooks << "in"; }
    void tableInEdit(QWidget *cell) override { hooks << "in " + titleOf(cell); }
    void tableOutEdit() override { hooks << "out"; }
    void tableOutEdit(QWidget *cell) override { hooks << "out " + titleOf(cell); }
};

// Remembers every x the watched row passes through.
class MoveRecorder : public QObject {
public:
    QList<int> xs;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Move)
            xs << static_cast<QWidget *>(watched)->x();
        return false;
    }
};

class SwipeTableTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        screen = std::make_unique<FileList>();
        screen->resize(300, 400);
        screen->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
    }

    // A quick sideways drag across the row, as a finger or the mouse would make it.
    void swipe(int row, int dx)
    {
        QWidget *viewport = screen->list->viewport();
        const QPoint start(200 - dx / 2, row * kRowHeight + kRowHeight / 2);
        QWidget *target = viewport->childAt(start) ? viewport->childAt(start) : viewport;
        QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(viewport, start));
        QTest::mouseMove(target, target->mapFrom(viewport, start + QPoint(dx / 2, 0)));
        QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(viewport, start + QPoint(dx, 0)), 50);
    }

    // Until the rows come to rest (a bounce runs several animations one after the other).
    static void settle() { EXPECT_TRUE(VLWait::waitForAnimations()); }

    std::unique_ptr<FileList> screen;
};

TEST_F(SwipeTableTest, ASwipeSlidesTheRowAsideOverTheSwipeView)
{
    swipe(1, 100);
    EXPECT_EQ(screen->hooks, (QStringList { "in", "in file 1" }));
    EXPECT_TRUE(screen->animatingFlank());
    settle();
    EXPECT_FALSE(screen->animatingFlank());
    EXPECT_EQ(screen->cell(1)->x(), 130);
    EXPECT_EQ(screen->flankCell(), screen->cell(1));
    EXPECT_EQ(screen->flankDirection(), 1u);
    QWidget *flank = screen->flankView();
    EXPECT_TRUE(flank->isVisible());
    EXPECT_EQ(flank->geometry(), QRect(0, screen->cell(1)->y(), screen->cell(1)->width(), kRowHeight));
    // The swipe view's button lies uncovered where the row was.
    EXPECT_EQ(screen->list->viewport()->childAt(60, kRowHeight + 25), screen->deleteButton);
    EXPECT_TRUE(screen->list->selectedItems().isEmpty()); // the swipe chose nothing

    // The other way round on another row: the first snaps back at once, without its out hooks.
    screen->hooks.clear();
    swipe(3, -100);
    EXPECT_EQ(screen->cell(1)->x(), 0);
    EXPECT_EQ(screen->hooks, (QStringList { "in", "in file 3" }));
    settle();
    EXPECT_EQ(screen->cell(3)->x(), -130);
}

// How quick a drag was is read from its events' times, not from when the main thread handled
// them: a quick swipe that waited behind a busy main thread (a second in a sync of a busy disk)
// still slides its row, and a drag that took a second does not.
TEST_F(SwipeTableTest, ASwipeIsJudgedByItsEventsTimesNotByWhenTheyWereHandled)
{
    QWidget *viewport = screen->list->viewport();
    const QPoint start(150, kRowHeight + kRowHeight / 2);
    QWidget *target = viewport->childAt(start) ? viewport->childAt(start) : viewport;
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(viewport, start));
    // The main thread is busy before it handles the release (as in a sync of a busy disk).
    QTest::qSleep(1000);
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(viewport, start + QPoint(100, 0)), 50);
    EXPECT_EQ(screen->hooks, (QStringList { "in", "in file 1" }));
    settle();
    EXPECT_EQ(screen->flankCell(), screen->cell(1));

    // A slow drag by the events' own clock is no swipe.
    screen->hooks.clear();
    const QPoint other(150, 3 * kRowHeight + kRowHeight / 2);
    target = viewport->childAt(other) ? viewport->childAt(other) : viewport;
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFrom(viewport, other));
    QTest::mouseRelease(target, Qt::LeftButton, {}, target->mapFrom(viewport, other + QPoint(100, 0)), 1000);
    EXPECT_FALSE(screen->hooks.contains("in file 3"));
}

TEST_F(SwipeTableTest, ASwipeOnTheRevealedRowBouncesItBackThenTheOutHooksRunOnce)
{
    swipe(2, 100);
    settle();
    MoveRecorder recorder;
    screen->cell(2)->installEventFilter(&recorder);
    screen->hooks.clear();
    swipe(2, 100);
    EXPECT_TRUE(screen->hooks.isEmpty());
    settle();
    EXPECT_EQ(screen->hooks, (QStringList { "out", "out file 2" }));
    EXPECT_EQ(screen->cell(2)->x(), 0);
    EXPECT_EQ(screen->flankCell(), nullptr);
    EXPECT_FALSE(screen->flankView()->isVisible());
    // Down to 5, out to 10, home to 0.
    const int five = int(recorder.xs.indexOf(5));
    const int ten = int(recorder.xs.lastIndexOf(10)); // the way down may pass 10 too
    ASSERT_GE(five, 0);
    EXPECT_GT(ten, five);
    EXPECT_EQ(recorder.xs.last(), 0);
}

TEST_F(SwipeTableTest, ChoosingScrollingOrEmptySpaceHidesTheRevealedRow)
{
    swipe(0, 100);
    settle();
    // A click on another row: hidden with the bounce, and the row is chosen.
    QWidget *viewport = screen->list->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(150, 3 * kRowHeight + 25));
    EXPECT_EQ(screen->list->currentRow(), 3);
    EXPECT_TRUE(screen->animatingFlank());
    settle();
    EXPECT_EQ(screen->cell(0)->x(), 0);
    EXPECT_EQ(screen->hooks.last(), "out file 0");

    // The wheel.
    swipe(1, -100);
    settle();
    QWheelEvent wheel(QPointF(150, 100), viewport->mapToGlobal(QPointF(150, 100)), QPoint(), QPoint(0, -120),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
    settle();
    EXPECT_EQ(screen->cell(1)->x(), 0);

    // Below the last row: hidden at once, nothing revealed.
    swipe(4, 100);
    settle();
    screen->hooks.clear();
    swipe(6, 100);
    EXPECT_EQ(screen->cell(4)->x(), 0);
    EXPECT_EQ(screen->flankCell(), nullptr);
    EXPECT_TRUE(screen->hooks.isEmpty());

    // Scrolling to the top: hidden at once.
    swipe(2, 100);
    settle();
    EXPECT_TRUE(screen->scrollViewShouldScrollToTop());
    EXPECT_EQ(screen->cell(2)->x(), 0);
}

TEST_F(SwipeTableTest, HistoryAndSyncedListsDoNotSwipeAndBusyAnimationsDropRequests)
{
    swipe(1, 100);
    settle();
    screen->setIsFav(2);
    swipe(1, 100);
    swipe(2, 100);
    settle();
    EXPECT_EQ(screen->cell(1)->x(), 130); // not even hidden
    EXPECT_EQ(screen->cell(2)->x(), 0);
    screen->setIsFav(0);
    screen->setIsSynFav(true);
    swipe(2, 100);
    EXPECT_EQ(screen->cell(2)->x(), 0);
    screen->setIsSynFav(false);

    // A hide asked for during a reveal is dropped: the row stays revealed.
    swipe(1, 100);
    settle();
    swipe(3, 100);
    screen->removeFlankView(true);
    settle();
    EXPECT_EQ(screen->cell(3)->x(), 130);

    // A short press is a click, not a swipe.
    QWidget *viewport = screen->list->viewport();
    screen->hooks.clear();
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(150, 25));
    EXPECT_EQ(screen->list->currentRow(), 0);
}

TEST_F(SwipeTableTest, RotationRulesAndARowThatRefusesEditing)
{
    EXPECT_EQ(screen->supportedInterfaceOrientations(), 30);
    EXPECT_FALSE(screen->shouldAutorotateToInterfaceOrientation(VLInterfaceOrientationLandscapeLeft));
    auto *cell = static_cast<FlankTableViewCell *>(screen->cell(0));
    EXPECT_EQ(FlankTableViewCell::getTableView(cell), screen->list);
    cell->setSupressDeleteButton(true);
    screen->list->setProperty("editing", true);
    cell->setEditingAnimated(true, false);
    EXPECT_FALSE(cell->isEditing());
    EXPECT_FALSE(screen->list->property("editing").toBool());
}

} // namespace

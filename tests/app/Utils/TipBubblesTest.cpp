// First-use tips: how often each may be seen, where a bubble lands against its container, which
// tips refuse to come while another is up, and the browser's tips.
#include "app/Utils/VLPopTipViewDateBase.h"
#include "app/Utils/VLTipView.h"
#include "app/Utils/VLTipViewManager.h"
#include "platform/VLFileWriter.h"
#include "platform/VLPropertyList.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/support/VLCoreTestHome.h"
#include "tests/support/VLWaitFor.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>

#include <algorithm>

#include <gtest/gtest.h>

namespace {

// Tips that end within a few turns of the event loop.
class TipTest : public VLCoreTestHome {
protected:
    void SetUp() override
    {
        VLCoreTestHome::SetUp();
        saved = VLTipView::durations();
        VLTipView::setDurations({ 40, 40 });
        VLPopTipView::setDismissDurationMs(10);
        container.resize(1024, 768);
        container.show();
    }
    void TearDown() override
    {
        VLTipViewManager::cleanup();
        VLTipView::setDurations(saved);
        VLPopTipView::setDismissDurationMs(300);
        VLCoreTestHome::TearDown();
    }
    // The counts a run left on disk: what the tips stored meanwhile is on disk first (the file
    // writer puts their counts there), so that it does not land over these.
    static void writeCounts(const QVariantMap &counts)
    {
        ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
        QDir().mkpath(QFileInfo(VLPopTipViewDateBase::filePath()).path());
        ASSERT_TRUE(VLPropertyList::write(counts, VLPopTipViewDateBase::filePath()));
    }
    VLTipView *gestureTip(int type, const QPoint &point = QPoint(512, 700))
    {
        return VLTipViewManager::sharedInstance()
            ->createTipViewWithGestureMsg2Msg3Msg4Msg5AtPointInViewTipViewType(QStringLiteral("Draw"),
                QStringLiteral("new"), QStringLiteral("close"), QStringLiteral("next"),
                QStringLiteral("previous"), point, &container, type);
    }
    static bool timerTipsGone()
    {
        return VLWait::waitFor([] { return !VLTipViewManager::sharedInstance()->tipTimerView(); }, 5000);
    }

    QWidget container;
    VLTipView::Durations saved;
};

TEST_F(TipTest, CountsAreKeptPerTypeAndOnlyForTheCountedTypes)
{
    struct Case {
        int type;
        const char *key;
        int afterOneEnd;
    };
    const Case cases[] = {
        { 0, "guideview", 1 },
        { 1, "poptipviewaccountview", 3 }, // seen once: stores the limit at once
        { 2, "helptimeraddview", 1 },
        { 3, "helptimercloseview", 1 },
        { 4, "helptimernexttagview", 1 },
        { 5, "helptimerprevioustagview", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(VLPopTipViewDateBase::keyName(c.type), QLatin1String(c.key));
        EXPECT_EQ(VLPopTipViewDateBase::readNumber(c.type), 0);
        VLPopTipViewDateBase::storeNumber(c.type);
        EXPECT_EQ(VLPopTipViewDateBase::readNumber(c.type), c.afterOneEnd);
    }
    const QVariantMap stored = VLPropertyList::read(VLPopTipViewDateBase::filePath()).toMap();
    EXPECT_EQ(stored.size(), 6);
    EXPECT_EQ(stored.value(QStringLiteral("helptimeraddview")).toInt(), 1);
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    EXPECT_EQ(QFile::permissions(VLPopTipViewDateBase::filePath()) & 0x0077, 0);

    // Text-only tips and unknown types have no key: never counted, never written.
    QFile::remove(VLPopTipViewDateBase::filePath());
    for (int type : { 6, 7, 9, -1 }) {
        SCOPED_TRACE(type);
        EXPECT_TRUE(VLPopTipViewDateBase::keyName(type).isNull());
        EXPECT_EQ(VLPopTipViewDateBase::readNumber(type), -1);
        VLPopTipViewDateBase::storeNumber(type);
    }
    EXPECT_FALSE(QFile::exists(VLPopTipViewDateBase::filePath()));
}

TEST_F(TipTest, AnUnreadableCountFileReadsAsZeroAndIsMovedAsideNotOverwritten)
{
    QDir().mkpath(QFileInfo(VLPopTipViewDateBase::filePath()).path());
    QFile file(VLPopTipViewDateBase::filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a property list");
    file.close();

    EXPECT_EQ(VLPopTipViewDateBase::readNumber(2), 0);
    VLPopTipViewDateBase::storeNumber(2);
    EXPECT_EQ(VLPopTipViewDateBase::readNumber(2), 1);
    const QStringList aside = QDir(QFileInfo(VLPopTipViewDateBase::filePath()).path())
                                  .entryList({ QStringLiteral("helpviewdata.plist.unreadable-*") });
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QFileInfo(VLPopTipViewDateBase::filePath()).path() + QLatin1Char('/') + aside.first());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not a property list"));
}

TEST_F(TipTest, EachGestureTipIsSeenToItsEndAtMostThreeTimes)
{
    // A stored count decides; the count grows only when a tip reaches its end.
    struct Case {
        int type;
        int stored;
        bool shown;
    };
    const Case cases[] = { { 2, 0, true }, { 3, 2, true }, { 4, 3, false }, { 5, 7, false } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        writeCounts({ { VLPopTipViewDateBase::keyName(c.type), c.stored } });
        VLTipView *tip = gestureTip(c.type);
        EXPECT_EQ(tip != nullptr, c.shown);
        EXPECT_EQ(VLTipViewManager::sharedInstance()->tipTimerView(), tip);
        if (!tip)
            continue;
        EXPECT_TRUE(timerTipsGone());
        EXPECT_EQ(VLPopTipViewDateBase::readNumber(c.type), c.stored + 1);
    }

    // From a fresh file: three ends, then no more.
    ASSERT_TRUE(VLFileWriter::flush(QDeadlineTimer(20000)));
    QFile::remove(VLPopTipViewDateBase::filePath());
    for (int seen = 0; seen < 3; ++seen) {
        ASSERT_NE(gestureTip(2), nullptr) << seen;
        ASSERT_TRUE(timerTipsGone());
    }
    EXPECT_EQ(gestureTip(2), nullptr);
    EXPECT_EQ(VLPopTipViewDateBase::readNumber(2), 3);
    // Another gesture has its own count.
    EXPECT_NE(gestureTip(3), nullptr);
}

TEST_F(TipTest, WhileATimerTipIsUpOnlyTheDownloadAndPlainTipsCome)
{
    VLTipViewManager *tips = VLTipViewManager::sharedInstance();
    VLTipView *gesture = gestureTip(2);
    ASSERT_NE(gesture, nullptr);
    EXPECT_EQ(gestureTip(3), nullptr);
    EXPECT_EQ(tips->createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
                  QStringLiteral("close all"), QPoint(150, 20), &container),
        nullptr);
    VLTipView *download = tips->createTipTimerViewWithDownloadAtPointInView(
        QStringLiteral("Downloading a.zip"), QPoint(1001, 35), &container);
    ASSERT_NE(download, nullptr);
    EXPECT_EQ(tips->tipDownloadView(), download);
    VLTipView *plain = tips->createTipTimerViewWithStringsOnlyAtPointInView(
        QStringLiteral("plain"), QPoint(300, 300), &container);
    EXPECT_EQ(tips->tipTimerStringsView(), plain);
    EXPECT_EQ(tips->tipTimerView(), gesture);

    // The first timer to end forgets every timed tip; a later close-all tip comes again.
    EXPECT_TRUE(timerTipsGone());
    EXPECT_EQ(tips->tipDownloadView(), nullptr);
    EXPECT_EQ(tips->tipTimerStringsView(), nullptr);
    EXPECT_TRUE(VLWait::waitFor([&] { return container.findChildren<VLTipView *>().isEmpty(); }));
    VLTipView *closeAll = tips->createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
        QStringLiteral("close all"), QPoint(150, 20), &container);
    ASSERT_NE(closeAll, nullptr);
    EXPECT_EQ(tips->tipCloseAllTagsView(), closeAll);
    EXPECT_EQ(gestureTip(2), nullptr);
    // Text tips are not counted; every tip goes once faded.
    QPointer<VLTipView> gone(closeAll);
    EXPECT_TRUE(timerTipsGone());
    EXPECT_TRUE(VLWait::waitFor([&] { return !gone; }));
    EXPECT_EQ(VLPopTipViewDateBase::readNumber(6), -1);
}

TEST_F(TipTest, ATipGoingWithItsContainerIsForgotten)
{
    auto *other = new QWidget(&container);
    other->resize(400, 300);
    ASSERT_NE(
        VLTipViewManager::sharedInstance()->createTipTimerViewWithStringsOnlyAlternativeGestureAtPointInView(
            QStringLiteral("close all"), QPoint(150, 20), other),
        nullptr);
    delete other;
    EXPECT_EQ(VLTipViewManager::sharedInstance()->tipTimerView(), nullptr);
    EXPECT_NE(gestureTip(2), nullptr);
}

TEST_F(TipTest, ABubbleLandsNearItsTargetAndInsideItsContainer)
{
    // The container lies 100 points down its parent, as the browser's page area lies under its bars.
    QWidget parent;
    parent.resize(1024, 868);
    auto *view = new QWidget(&parent);
    view->setGeometry(0, 100, 1024, 768);
    parent.show();

    struct Case {
        const char *name;
        QPoint point;
        VLPopTipView::PointDirection direction;
        int tipY; // -1: the point's own height less the tip's height (above the point)
    };
    const Case cases[] = {
        { "above the container", QPoint(400, 50), VLPopTipView::PointUp, 2 },
        { "upper half", QPoint(400, 300), VLPopTipView::PointUp, 302 },
        { "lower half", QPoint(400, 600), VLPopTipView::PointDown, -1 },
        { "below the container", QPoint(400, 900), VLPopTipView::PointDown, -2 },
        { "right edge", QPoint(1020, 300), VLPopTipView::PointUp, 302 },
        { "left edge", QPoint(3, 600), VLPopTipView::PointDown, -1 },
    };
    const QString text = QStringLiteral("Tip: press and hold a tab for more ways to close tabs");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VLTipView *tip = VLTipView::initTipViewWithStrings(text);
        tip->showClippedTipAtPointInView(c.point, view);
        const int r = tip->cornerRadius();
        const int p = tip->pointerSize();
        const QSize textSize = QFontMetrics(tip->textFont())
                                   .boundingRect(QRect(0, 0, 1024 - 2 * r, 100000), Qt::TextWordWrap, text)
                                   .size();
        EXPECT_EQ(tip->bubbleSize(), textSize + QSize(2 * r, 2 * r));
        const int height = p + tip->bubbleSize().height() + 10;
        EXPECT_EQ(tip->height(), height);
        EXPECT_EQ(tip->pointDirection(), c.direction);
        const int expectedY = c.tipY == -1 ? c.point.y() - height : c.tipY == -2 ? 768 - height : c.tipY;
        EXPECT_EQ(tip->y(), expectedY);
        // Wholly inside the container's width, the bubble 2 points from either edge at most.
        EXPECT_GE(tip->x(), 0);
        EXPECT_LE(tip->geometry().right(), 1023);
        const QRect bubble = tip->bubbleFrame().translated(tip->pos());
        EXPECT_GE(bubble.left(), 2);
        EXPECT_LE(bubble.left() + bubble.width(), 1024 - 2);
        // The pointer's tip meets the target's height and stays clear of the bubble's corners.
        const QPoint pointer = tip->targetPoint();
        EXPECT_EQ(pointer.y(), c.direction == VLPopTipView::PointUp ? 0 : height - 2);
        EXPECT_GE(pointer.x(), r + p);
        EXPECT_LE(pointer.x(), tip->bubbleSize().width() - r - p);
        // The bubble sits on the pointer's side of the target.
        const QRect frame = tip->bubbleFrame();
        EXPECT_EQ(c.direction == VLPopTipView::PointUp ? frame.top() : frame.top() + frame.height() + p,
            c.direction == VLPopTipView::PointUp ? p : height - 2);
        delete tip;
    }

    // Near the right edge: the bubble ends 2 points inside, the pointer as far right as it goes.
    VLTipView *tip = VLTipView::initTipViewWithStrings(QStringLiteral("Downloading a.zip"));
    tip->showClippedTipAtPointInView(QPoint(1020, 35), view);
    const int bubbleWidth = tip->bubbleSize().width();
    EXPECT_EQ(tip->x() + 2, 1024 - bubbleWidth - 2);
    EXPECT_EQ(tip->targetPoint().x(), bubbleWidth - tip->cornerRadius() - tip->pointerSize());
    // In the middle, the pointer is at the target (the bubble's margin aside).
    tip->showClippedTipAtPointInView(QPoint(500, 35), view);
    EXPECT_EQ(tip->x() + tip->targetPoint().x(), 500 - tip->sidePadding());
    delete tip;
}

TEST_F(TipTest, TextTipsLetTapsThroughAndGestureTipsLineUpIconsAndTexts)
{
    VLTipView *text = VLTipViewManager::sharedInstance()->createTipTimerViewWithDownloadAtPointInView(
        QStringLiteral("Downloading a.zip"), QPoint(1001, 35), &container);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->tipViewType(), VLTipView::TextType);
    EXPECT_TRUE(text->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(text->disableTapToDismiss());
    EXPECT_EQ(text->textFont().pixelSize(), 15);
    EXPECT_TRUE(text->textFont().bold());
    EXPECT_DOUBLE_EQ(text->fillAlpha(), 0.65);
    EXPECT_TRUE(text->isVisible());

    VLTipView *gesture = gestureTip(4);
    ASSERT_NE(gesture, nullptr);
    QWidget *content = gesture->customView();
    ASSERT_NE(content, nullptr);
    QList<QLabel *> labels = content->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    QStringList texts;
    QList<QLabel *> icons;
    for (QLabel *label : labels) {
        if (label->pixmap().isNull())
            texts << label->text();
        else
            icons << label;
    }
    EXPECT_EQ(texts, QStringList({ QStringLiteral("Draw"), QStringLiteral("next") }));
    ASSERT_EQ(icons.size(), 2); // both pictures ship
    // Icon, text, icon, text from left to right, inside the content.
    std::sort(labels.begin(), labels.end(), [](QLabel *a, QLabel *b) { return a->x() < b->x(); });
    for (int i = 1; i < labels.size(); ++i)
        EXPECT_LE(labels[i - 1]->geometry().right(), labels[i]->x()) << i;
    EXPECT_EQ(labels.first()->x(), 2);
    EXPECT_LE(labels.last()->geometry().right(), content->width());
    EXPECT_EQ(content->geometry(), gesture->contentFrame());
}

TEST_F(TipTest, TheAccountTipIsSeenOnceAndSitsAtItsPoint)
{
    VLTipViewManager *tips = VLTipViewManager::sharedInstance();
    VLTipView *tip
        = tips->createTipViewWithAccountAtPointInView(QStringLiteral("Sign in"), QPoint(40, 60), &container);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->pos(), QPoint(40, 60));
    EXPECT_EQ(tip->height(), 80);
    EXPECT_EQ(tips->tipAccountView(), tip);
    tip->dissmissPopTipView();
    EXPECT_EQ(tips->tipAccountView(), nullptr);
    EXPECT_EQ(VLPopTipViewDateBase::readNumber(VLTipView::AccountType), 3);
    EXPECT_EQ(
        tips->createTipViewWithAccountAtPointInView(QStringLiteral("Sign in"), QPoint(40, 60), &container),
        nullptr);
}

TEST_F(TipTest, ATipOutlivingTheManagerDoesNotCallIt)
{
    QPointer<VLTipView> tip = gestureTip(2);
    ASSERT_TRUE(tip);
    VLTipViewManager::cleanup();
    // Its time runs out with nobody to tell; it still counts and goes.
    EXPECT_TRUE(VLWait::waitFor([&] { return !tip; }, 5000));
    EXPECT_EQ(VLPopTipViewDateBase::readNumber(2), 1);
}

class BrowserTipTest : public BrowserControllerTest {
protected:
    void TearDown() override
    {
        VLTipViewManager::cleanup();
        BrowserControllerTest::TearDown();
    }
};

TEST_F(BrowserTipTest, AHandedOverDownloadPointsAtTheRightEndOfTheBars)
{
    startBrowser();
    // The page controllers find the browser's download tip by name.
    EXPECT_GE(browser->metaObject()->indexOfMethod("createTopTipTimerViewWithDownload(QString)"), 0);
    QMetaObject::invokeMethod(browser, "createTopTipTimerViewWithDownload", Qt::DirectConnection,
        Q_ARG(QString, QStringLiteral("Downloading a.zip")));
    VLTipView *tip = VLTipViewManager::sharedInstance()->tipDownloadView();
    ASSERT_NE(tip, nullptr);
    QWidget *mainView = browser->mainView();
    EXPECT_EQ(tip->parentWidget(), mainView);
    EXPECT_EQ(tip->message(), QStringLiteral("Downloading a.zip"));
    // Its pointer at the right end (held clear of the bubble's corner), the bubble inside the view.
    EXPECT_NEAR(tip->x() + tip->targetPoint().x(), mainView->width() - 23, 3);
    EXPECT_LE(tip->geometry().right(), mainView->width() - 1);
    // A second download does not wait for the first tip.
    QMetaObject::invokeMethod(browser, "createTopTipTimerViewWithDownload", Qt::DirectConnection,
        Q_ARG(QString, QStringLiteral("Downloading b.zip")));
    EXPECT_EQ(VLTipViewManager::sharedInstance()->tipDownloadView()->message(),
        QStringLiteral("Downloading b.zip"));
}

} // namespace

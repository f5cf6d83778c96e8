// The message bar: where it comes in, how its queue answers the close button, how a long text is
// laid out, "view" opening the address, and the browser announcing feedback replies with it.
#include "app/Message/VLMessageBar.h"
#include "app/Message/VLUnderLineLabel.h"
#include "app/Utils/VLFeedBack.h"
#include "platform/VLServiceSettings.h"
#include "tests/app/Support/BrowserControllerFixture.h"
#include "tests/fakes/VLFakeFeedbackService.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Hosts the bar in a plain 1024 by 768 widget, so most tests can check exact geometry without
// starting a browser. Tests that need a real main view pass their own to show().
class MessageBarTest : public BrowserControllerTest {
protected:
    void SetUp() override
    {
        BrowserControllerTest::SetUp();
        host = std::make_unique<QWidget>();
        host->resize(1024, 768);
        host->show();
    }
    void TearDown() override
    {
        // Runs while host is still alive, because bars shown without an explicit main view sit
        // inside it.
        VLMessageBar::initWithMainViewBrowserControllerAnimeType(nullptr, nullptr, 1);
        host.reset();
        // The override is set through a static call and outlives the test object, so an invalid
        // QVariant is put in its place for the next test.
        VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), QVariant());
        BrowserControllerTest::TearDown();
    }
    void show(const QString &text, QWidget *mainView = nullptr, int type = 1)
    {
        VLMessageBar::showMessageTextUrlMainViewBrowserControllerAnimeType(QPixmap(), text,
            QStringLiteral("http://127.0.0.1:1/") + text, mainView ? mainView : host.get(), browser, type);
    }
    std::unique_ptr<QWidget> host;
};

TEST_F(MessageBarTest, TheBarSlidesInAndItsQueueAnswersTheCloseButton)
{
    show("A");
    VLMessageBar *bar = VLMessageBar::currentBar();
    ASSERT_NE(bar, nullptr);
    // The 80 offset belongs to the holder. The bar's own geometry is relative to that holder, so
    // its resting place is y 0.
    EXPECT_EQ(bar->parentWidget()->geometry(), QRect(0, 80, 1024, 44));
    EXPECT_EQ(bar->property("tag").toInt(), 100000);
    EXPECT_LT(bar->y(), 0); // on its way down from above
    ASSERT_TRUE(waitFor([&] { return bar->geometry() == QRect(0, 0, 1024, 44); }, 2000));

    // Further messages take the bar at once, without animation.
    show("B");
    show("C");
    EXPECT_EQ(VLMessageBar::currentBar(), bar);
    EXPECT_EQ(bar->geometry(), QRect(0, 0, 1024, 44));
    EXPECT_EQ(bar->messages().size(), 3);
    EXPECT_EQ(bar->link()->text(), "C");

    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    // A new message is displayed on arrival, but closing removes the oldest and displays the next
    // oldest. The queue goes from A, B, C to B, C, showing B, and then to C alone.
    EXPECT_EQ(bar->link()->text(), "B");
    EXPECT_EQ(bar->info().url, "http://127.0.0.1:1/B");
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_EQ(bar->link()->text(), "C");
    EXPECT_EQ(bar->messages().size(), 1);

    // The last close slides it up and takes the holder away; the next message builds a new bar.
    QPointer<QWidget> container = bar->parentWidget();
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    // The current bar is cleared within the click itself, while the holder lives on until the
    // slide ends. Hence the wait on the QPointer, which turns null when the widget is destroyed.
    EXPECT_EQ(VLMessageBar::currentBar(), nullptr);
    ASSERT_TRUE(waitFor([&] { return container.isNull(); }, 2000));
    show("D");
    ASSERT_NE(VLMessageBar::currentBar(), nullptr);
    EXPECT_EQ(VLMessageBar::currentBar()->messages().size(), 1);
}

TEST_F(MessageBarTest, TheOtherAnimationGrowsTheBarFromNothing)
{
    show("A", nullptr, 2);
    VLMessageBar *bar = VLMessageBar::currentBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->y(), 0);
    // Checked before any wait, while the height is still growing towards 44.
    EXPECT_LT(bar->height(), 44);
    EXPECT_TRUE(waitFor([&] { return bar->height() == 44; }, 2000));
}

TEST_F(MessageBarTest, ALongTextEndsWhereTheRoomEndsAndTheViewButtonFollowsIt)
{
    show("short");
    VLMessageBar *bar = VLMessageBar::currentBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return bar->y() == 0; }, 2000));
    // Measured rather than fixed, as the button's width depends on its text and font.
    const int viewWidth = bar->viewInfo()->width();
    EXPECT_EQ(bar->viewInfo()->geometry().y(), 6);
    EXPECT_EQ(bar->viewInfo()->height(), 35);
    EXPECT_EQ(bar->link()->x(), 46);
    EXPECT_EQ(bar->viewInfo()->x(), bar->link()->x() + bar->link()->width() + 10);
    EXPECT_EQ(bar->closeButton()->geometry(), QRect(1024 - 43, 0, 43, 43));

    show(QString(300, QLatin1Char('w')));
    // Room for the text: 10 before the view button, which ends 10 before the close button.
    const int room = 1024 - 46 - 43 - viewWidth - 20;
    // With a view button 60 wide, room is 855: the text spans 46 to 901, the button 911 to 971,
    // and the close button starts at 981.
    EXPECT_EQ(bar->link()->width(), room);
    EXPECT_TRUE(bar->link()->text().endsWith(QChar(0x2026))) << bar->link()->text().toStdString();
    EXPECT_EQ(bar->viewInfo()->x(), 46 + room + 10);
    // QRect::right() is x + width - 1, so 1 is added to get the true edge.
    EXPECT_EQ(bar->viewInfo()->geometry().right() + 1, bar->closeButton()->x() - 10);

    // A close drops the oldest (the short one) and lays the long one out again.
    QTest::mouseClick(bar->closeButton(), Qt::LeftButton);
    EXPECT_EQ(bar->messages().size(), 1);
    // Only the label is shortened with an ellipsis; the queued message keeps its full text.
    EXPECT_EQ(bar->info().text, QString(300, QLatin1Char('w')));
    EXPECT_EQ(bar->viewInfo()->x(), bar->link()->x() + bar->link()->width() + 10);

    // The bar keeps the main view's width.
    host->resize(768, 1024);
    EXPECT_EQ(bar->width(), 768);
    EXPECT_EQ(bar->closeButton()->x(), 768 - 43);
}

TEST_F(MessageBarTest, ViewOpensTheAddressInTheSelectedTabAndCloses)
{
    // Must come before show(), which needs the browser and its main view.
    startBrowser();
    show("page", browser->mainView());
    VLMessageBar *bar = VLMessageBar::currentBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(waitFor([&] { return bar->y() == 0; }, 2000));
    QTest::mouseClick(bar->viewInfo(), Qt::LeftButton);
    // A single entry shows that the address went into the existing tab and no second one was
    // opened.
    EXPECT_EQ(tabUrls(), QStringList({ "http://127.0.0.1:1/page" }));
    EXPECT_EQ(VLMessageBar::currentBar(), nullptr);
}

TEST_F(MessageBarTest, TheBrowserAnnouncesFeedbackRepliesOnly)
{
    VLFakeFeedbackService service;
    ASSERT_TRUE(service.start());
    VLServiceSettings::setOverride(QStringLiteral("feedbackHost"), service.baseUrl());
    for (int replies : { 0, 2 }) {
        service.setUnreadMessages(replies);
        // Resets the count so that the wait below sees this round's request, not the previous
        // one's.
        service.clearRequests();
        startBrowser();
        ASSERT_TRUE(waitFor([&] { return service.requestCount(VLFakeFeedbackService::path) == 1; }));
        if (replies == 0) {
            // An absent bar gives nothing to wait for, and a counted request doesn't mean its
            // answer has been handled, so some time is allowed first.
            QTest::qWait(300);
            EXPECT_EQ(browser->mainView()->findChild<VLMessageBar *>(), nullptr);
        } else {
            VLMessageBar *bar = nullptr;
            ASSERT_TRUE(waitFor([&] { return (bar = browser->mainView()->findChild<VLMessageBar *>()); }));
            EXPECT_EQ(bar->info().text, "You have 2 new replies to your feedback.");
            EXPECT_EQ(bar->info().url, VLFeedBack::feedbackUrl(2));
            EXPECT_EQ(bar->type(), 1);
        }
        closeBrowser();
    }
}

TEST(UnderLineLabelTest, TheLineRunsUnderTheCentredText)
{
    // The text starts at (200 - 80) / 2 = 60 and ends at 140; its bottom is (40 - 16) / 2 + 16 =
    // 28.
    EXPECT_EQ(VLUnderLineLabel::underline(QSize(200, 40), QSize(80, 16)), QLine(60, 28, 140, 28));
    VLUnderLineLabel label(QStringLiteral("underlined"));
    label.setAlignment(Qt::AlignCenter);
    label.resize(300, 30);
    const QLine line = label.underline();
    const int textWidth = QFontMetrics(label.font()).horizontalAdvance(label.text());
    // Half the width, rounded down, goes to each side of the centre, so an odd width loses a
    // pixel: 61 gives a line from 120 to 180.
    EXPECT_EQ(line.dx(), textWidth - textWidth % 2);
    EXPECT_EQ(line.x1(), 150 - textWidth / 2);
    EXPECT_EQ(line.y1(), line.y2());
}

} // namespace

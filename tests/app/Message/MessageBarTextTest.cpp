// How much of its text the message bar shows: all of a text that fits, an elided end only for a
// text longer than the room the bar has.
#include "app/Message/VLMessageBar.h"
#include "tests/support/VLWaitFor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <memory>

namespace {

class MessageBarTextTest : public testing::Test {
protected:
    void SetUp() override
    {
        mainView = std::make_unique<QWidget>();
        mainView->resize(1024, 768);
        mainView->show();
        VLMessageBar::initWithMainViewBrowserControllerAnimeType(mainView.get(), nullptr, 1);
    }
    void TearDown() override
    {
        VLMessageBar::initWithMainViewBrowserControllerAnimeType(nullptr, nullptr, 1);
        mainView.reset();
    }
    std::unique_ptr<QWidget> mainView;
};

TEST_F(MessageBarTextTest, ATextThatFitsIsShownWholeAndOnlyALongerOneIsElided)
{
    const QString replies = QStringLiteral("You have 3 new replies to your feedback");
    VLMessageBar::showMessageTextUrl(QPixmap(), replies, QStringLiteral("http://127.0.0.1:1/replies"));
    VLMessageBar *bar = VLMessageBar::currentBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_TRUE(VLWait::waitFor([&] { return bar->y() == 0; }, 2000));
    EXPECT_EQ(bar->width(), 1024);
    EXPECT_EQ(bar->link()->text(), replies);
    EXPECT_FALSE(bar->link()->text().contains(QChar(0x2026)));
    // The label is wide enough for the whole text, so nothing of it is clipped either.
    EXPECT_GE(bar->link()->width(), QFontMetricsF(bar->link()->font()).horizontalAdvance(replies));

    // Texts of every length that fit are shown whole, whatever fraction their advance ends in.
    const int room = 1024 - 46 - 43 - bar->viewInfo()->width() - 20;
    QString grown;
    for (const QChar c : QStringLiteral("Your reply arrived, so please, have a look at it now ")) {
        grown.append(c);
        if (QFontMetricsF(bar->link()->font()).horizontalAdvance(grown) > room)
            break;
        VLMessageBar::showMessageTextUrl(QPixmap(), grown, QStringLiteral("http://127.0.0.1:1/g"));
        bar->closeByItself(); // the earlier message goes, this one stays up
        ASSERT_EQ(bar->messages().size(), 1);
        EXPECT_EQ(bar->link()->text(), grown);
    }

    // A text longer than the bar is elided to the room.
    const QString longText = replies.repeated(8);
    VLMessageBar::showMessageTextUrl(QPixmap(), longText, QStringLiteral("http://127.0.0.1:1/long"));
    EXPECT_NE(bar->link()->text(), longText);
    EXPECT_TRUE(bar->link()->text().endsWith(QChar(0x2026))) << bar->link()->text().toStdString();
    EXPECT_EQ(bar->link()->width(), room);
}

} // namespace

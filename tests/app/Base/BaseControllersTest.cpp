/*
 * Checks which orientations screens and tables allow, what a navigation stack makes a screen do
 * when it is covered or popped, and how the bar's buttons, titles and relief labels look and
 * answer clicks. The fixture listens for the autorotate notification and keeps the orientation
 * from each notice, so a test can compare it with the window's size at that moment. Small
 * subclasses let a test set the rotation hook or see a screen's callbacks. Drawing is judged by
 * pixels from a grabbed picture, with loose limits where edges are blended. The project type is
 * static state that outlives a test, so the fixture sets it back.
 */
#include "app/Base/VL4Label.h"
#include "app/Base/VLBaseTableViewController.h"
#include "app/Base/VLBaseViewController.h"
#include "app/Base/VLButton.h"
#include "app/Base/VLNavigationBarUtils.h"
#include "app/Base/VLRotationRules.h"
#include "core/Utils/VLProjectConfig.h"
#include "platform/VLNavigationController.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLTestHome.h"

#include "tests/support/VLWaitFor.h"
#include <QCoreApplication>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A screen that holds something for its view, as the bookmark editors and account screens do.
class HoldingScreen : public VLBaseViewController {
public:
    // Both pointers are borrowed and must outlive the screen. The counter is written without a
    // null check; the log may be null, and then the disappearance goes unrecorded.
    explicit HoldingScreen(int *cleared, QStringList *order = nullptr)
        : m_cleared(cleared)
        , m_order(order)
    { }
    void clearViewData() override { ++*m_cleared; }
    void viewWillDisappear(bool animated) override
    {
        // The base runs first, so a notice it posts lands in the log before the line below.
        // Swapping the two would reverse the order that the push test expects.
        VLBaseViewController::viewWillDisappear(animated);
        if (m_order)
            *m_order << "screen handled its disappearance";
    }

private:
    int *m_cleared;
    QStringList *m_order;
};

class TurningScreen : public VLBaseViewController {
public:
    // Stands in for the answer of a screen's own hook, which refuses to turn until a test sets
    // this.
    bool turns = false;
    bool canAutorotate() const override { return turns; }
};

class TurningTable : public VLBaseTableViewController {
public:
    bool turns = false;
    bool canAutorotate() const override { return turns; }
};

class BaseControllersTest : public VLTestHome {
protected:
    void SetUp() override
    {
        VLTestHome::SetUp();
        // Registered with the fixture as the key, which TearDown uses to remove it again; the
        // callback writes into the fixture and must not be called after it is gone.
        VLNotificationCenter::defaultCenter().addObserver(this, VLAutorotateNotification,
            [this](const VLNotification &n) { notices << n.userInfo.value(VLOrientationKey).toInt(); });
    }
    void TearDown() override
    {
        VLNotificationCenter::defaultCenter().removeObserver(this);
        // The rotation test leaves the type at 0, which would otherwise carry over into whichever
        // test runs next in this process.
        VLProjectConfig::setupProjectType(1);
        VLTestHome::TearDown();
    }

    // Orientations as integers, in the order the notices arrived.
    QList<int> notices;
};

TEST_F(BaseControllersTest, RotationRulesOnTheTabletAndElsewhere)
{
    struct Case {
        bool pad;
        bool canAutorotate;
        int mask;
        bool portrait;
        bool upsideDown;
        bool landscape;
    };
    // The mask 30 is 2 + 4 + 8 + 16, and 26 is the same without 4, which matches upside down being
    // refused in the last row. In the third row the mask is 2, yet even portrait is answered with
    // false, so the mask and the yes-or-no question have to be checked separately.
    const Case cases[] = {
        { true, false, 30, true, true, true },
        { true, true, 30, true, true, true },
        { false, false, 2, false, false, false },
        { false, true, 26, true, false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString("pad %1, hook %2").arg(c.pad).arg(c.canAutorotate).toStdString());
        EXPECT_EQ(VLRotationRules::supportedInterfaceOrientations(c.pad, c.canAutorotate), c.mask);
        EXPECT_EQ(VLRotationRules::shouldAutorotateToInterfaceOrientation(
                      VLInterfaceOrientationPortrait, c.pad, c.canAutorotate),
            c.portrait);
        EXPECT_EQ(VLRotationRules::shouldAutorotateToInterfaceOrientation(
                      VLInterfaceOrientationPortraitUpsideDown, c.pad, c.canAutorotate),
            c.upsideDown);
        EXPECT_EQ(VLRotationRules::shouldAutorotateToInterfaceOrientation(
                      VLInterfaceOrientationLandscapeLeft, c.pad, c.canAutorotate),
            c.landscape);
    }

    // The screens ask the project type; the table twin knows no tablet.
    TurningScreen screen;
    TurningTable table;
    VLProjectConfig::setupProjectType(1);
    // The screen's hook still says no, but type 1 counts as the tablet, so it gets the 30 of the
    // first row. The table with the same answer gets the 2 of the third row.
    EXPECT_EQ(screen.supportedInterfaceOrientations(), 30);
    EXPECT_EQ(table.supportedInterfaceOrientations(), 2);
    table.turns = true;
    EXPECT_EQ(table.supportedInterfaceOrientations(), 26);
    EXPECT_FALSE(table.shouldAutorotateToInterfaceOrientation(VLInterfaceOrientationPortraitUpsideDown));
    VLProjectConfig::setupProjectType(0);
    // The same screen, with its hook untouched, falls from 30 to 2 because the type is asked for
    // at each call and not remembered.
    EXPECT_EQ(screen.supportedInterfaceOrientations(), 2);
    EXPECT_FALSE(screen.shouldAutorotateToInterfaceOrientation(VLInterfaceOrientationLandscapeRight));
    EXPECT_TRUE(screen.shouldAutorotate());
}

TEST_F(BaseControllersTest, AScreenGivesTheBarItsBackgroundAndAnnouncesTheOrientationWhenItGoes)
{
    int cleared = 0;
    // The counter and the log are declared before the navigation controller, so they are still
    // there for anything written while it is destroyed.
    QStringList order;
    VLNotificationCenter::defaultCenter().addObserver(
        this, VLAutorotateNotification, [&order](const VLNotification &) { order << "notice"; });
    auto *first = new HoldingScreen(&cleared, &order);
    first->setWindowTitle("Folders");
    auto nav = std::make_unique<VLNavigationController>(first);
    nav->resize(768, 1024); // portrait
    // Taken before the window is shown, as the colour to compare the painted bar with.
    const QColor plain = nav->navigationBar()->grab().toImage().pixelColor(4, 20);
    nav->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
    // The bar now shows the light "AddressBar_Bg" picture beneath its widgets.
    const QColor painted = nav->navigationBar()->grab().toImage().pixelColor(4, 20);
    EXPECT_NE(painted, plain);
    EXPECT_GT(painted.lightness(), 200);

    nav->pushViewController(new HoldingScreen(&cleared));
    // One push gives exactly one notice, from the screen being covered; 768 by 1024 is higher than
    // wide, hence portrait.
    EXPECT_EQ(notices, QList<int> { VLInterfaceOrientationPortrait });
    EXPECT_EQ(order, (QStringList { "notice", "screen handled its disappearance" }));

    // The size has to change before the pop, since the orientation is worked out when the screen
    // goes.
    nav->resize(1024, 768);
    nav->popViewController(); // the pushed screen goes: landscape now
    EXPECT_EQ(notices.last(), int(VLInterfaceOrientationLandscapeRight));
    // Both screens add to the same counter, so 1 means that just one of them has let go of its
    // data. The wait allows for a release that comes later than the pop.
    EXPECT_TRUE(VLWait::waitFor([&] { return cleared == 1; })); // released its data on its way out
    EXPECT_EQ(cleared, 1);
}

TEST_F(BaseControllersTest, BarButtonsAndReliefTitles)
{
    int clicks = 0;
    QObject context;
    std::unique_ptr<VLButton> back(
        VLNavigationBarUtils::createBackButtonWithTargetClickAction(&context, [&clicks] { ++clicks; }));
    std::unique_ptr<VLButton> forward(
        VLNavigationBarUtils::createGoOnButtonWithTargetClickAction(&context, [&clicks] { clicks += 10; }));
    EXPECT_EQ(back->size(), QSize(36, 36));
    ASSERT_FALSE(back->imageForState(VLButton::Normal).isNull());
    EXPECT_FALSE(back->backgroundImageForState(VLButton::Highlighted).isNull());
    // The forward arrow is the back arrow turned half a turn: its ink leans the other way.
    auto inkCentre = [](const QImage &image) {
        // Finds the mean horizontal position of the ink as a fraction of the width, each pixel
        // weighted by its alpha. A single opaque pixel in column 0 of a picture 4 wide gives 0.5 /
        // 4 = 0.125, left of the middle at 0.5. A picture without ink gives 0 / 0, which is not a
        // number and fails both comparisons below.
        qreal sum = 0, weight = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const qreal a = image.pixelColor(x, y).alphaF();
                sum += a * (x + 0.5) / image.width();
                weight += a;
            }
        return sum / weight;
    };
    EXPECT_LT(inkCentre(back->imageForState(VLButton::Normal).image()), 0.5);
    EXPECT_GT(inkCentre(forward->imageForState(VLButton::Normal).image()), 0.5);
    // Clicks arrive through the window, as real input does: the buttons need one.
    back->show();
    forward->show();
    QTest::mouseClick(back.get(), Qt::LeftButton);
    QTest::mouseClick(forward.get(), Qt::LeftButton);
    // Back adds 1 and forward adds 10, so the sum shows that each button ran its own action once.
    EXPECT_EQ(clicks, 11);

    std::unique_ptr<QWidget> done(VLNavigationBarUtils::getRightButtonWithTitleTargetClickAction(
        "Done", &context, [&clicks] { clicks = 0; }));
    EXPECT_EQ(done->geometry(), QRect(0, 6, 52, 32));
    auto *label = done->findChild<VL4Label *>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Done");
    EXPECT_EQ(label->geometry(), QRect(1, 1, 48, 30));
    EXPECT_EQ(label->textColor(), QColor(71, 71, 71));
    done->show();
    // The point is the middle of the 52 by 32 area, given in the inner button's own coordinates.
    // The action sets the count from 11 to 0, so the check below cannot pass without it.
    QTest::mouseClick(done.get()->findChild<VLButton *>(), Qt::LeftButton, {}, QPoint(26, 16));
    EXPECT_EQ(clicks, 0);

    auto *page = new QWidget;
    VLNavigationController nav(page);
    VL4Label *title = VLNavigationBarUtils::setNavigationBarWithTitle(page, "Sign in");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), "Sign in");
    EXPECT_EQ(page->windowTitle(), "Sign in");
    EXPECT_EQ(title->font().pixelSize(), 20);
    // A second call changes the title through the label already there, so a pointer from the first
    // call stays good.
    EXPECT_EQ(VLNavigationBarUtils::setNavigationBarWithTitle(page, "Account"), title);
}

TEST_F(BaseControllersTest, ColoursBlendAndTheReliefLabelDrawsItsBands)
{
    // White at half alpha over black gives 0.5 * 1 + 0.5 * 0 = 0.5 in each channel, and the result
    // is opaque.
    const QColor half = VL4Label::colorBlendedWithColor(QColor::fromRgbF(1, 1, 1, 0.5f), Qt::black);
    EXPECT_NEAR(half.redF(), 0.5, 0.01);
    EXPECT_NEAR(half.alphaF(), 1.0, 0.01);
    EXPECT_EQ(VL4Label::colorBlendedWithColor(Qt::red, Qt::blue), QColor(Qt::red));
    // An invalid colour counts as opaque black.
    EXPECT_EQ(VL4Label::getComponentsForColor(QColor()), (std::array<qreal, 4> { 0, 0, 0, 1 }));

    // A big red "I" on grey: a dark band at the top of the stem, red below it, a light shadow
    // under its foot.
    QWidget backdrop;
    backdrop.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    backdrop.setPalette(palette);
    backdrop.resize(120, 120);
    VL4Label *label = VL4Label::reliefLabelWithFrameAndFontSizeAndTextColor(
        QRect(0, 0, 120, 120), 90, Qt::red, &backdrop);
    label->setAlpha(1);
    label->setText("I");
    backdrop.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&backdrop));
    const QImage image = backdrop.grab().toImage();

    // The stem's middle column: the first and last rows that are clearly red.
    int x = -1;
    // Row 60 is half way down. Grey at 128 fails the red limit and white fails the green one, so
    // the first hit is the stem's left edge; 3 columns further in avoids its blended pixels.
    for (int cx = 0; cx < image.width() && x < 0; ++cx)
        if (image.pixelColor(cx, 60).red() > 180 && image.pixelColor(cx, 60).green() < 80)
            x = cx + 3;
    ASSERT_GE(x, 0) << "no red stem";
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const QColor c = image.pixelColor(x, y);
        if (c.red() > 180 && c.green() < 80) {
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    // The inner shadow: the row above the red is the black band laid over the glyph's top edge.
    const QColor band = image.pixelColor(x, top - 1);
    EXPECT_LT(band.red(), 180) << "the inner shadow at the top of the glyph";
    // The grey backdrop would pass the red check above with its 128, but not this one, so the row
    // must really be dark.
    EXPECT_LT(band.green(), 60);
    EXPECT_LT(image.pixelColor(x, top - 2).lightness(), 120); // darker than the grey around
    const QColor under = image.pixelColor(x, bottom + 1);
    EXPECT_GT(under.lightness(), 150) << "the white outer shadow under the glyph";

    // Without any effect the text is still drawn, plainly in its colour.
    VL4Label plain(QRect(0, 0, 120, 120), &backdrop);
    // The same font, rectangle and centring put this stem where the other one was, so column x can
    // be used again.
    plain.setFont(label->font());
    plain.setTextColor(Qt::red);
    plain.setAlignment(Qt::AlignCenter);
    plain.setText("I");
    plain.show();
    const QImage plainImage = plain.grab().toImage();
    EXPECT_EQ(plainImage.pixelColor(x, 60), QColor(Qt::red));
}

} // namespace

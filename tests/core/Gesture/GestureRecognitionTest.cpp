/*
 * Checks how a drawn stroke becomes a posted command, first in pieces and then as a whole. A text
 * such as "D-R" is parsed into direction numbers, a GestureConfig looks a list of numbers up, and
 * a GestureCaptureView fed with made-up touches records the numbers and posts the matching command
 * when the finger lifts. The view tests call the touch handlers directly, in the order began,
 * moved, then ended or cancelled, without showing a window. Commands travel as notifications,
 * which PostedCommands collects for comparison.
 */
#include "core/Gesture/GestureCaptureView.h"
#include "core/Gesture/GestureConfig.h"
#include "platform/VLNotificationCenter.h"
#include "tests/support/VLCoreTestHome.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the value for one gesture in the map GestureConfig takes. The gesture's name is not in
// it: the name is the key the value is stored under.
QVariantMap entry(const QString &command, const QString &strokes)
{
    return { { QStringLiteral("cmd"), command }, { QStringLiteral("gesture"), strokes } };
}

// The commands posted while a test runs.
class PostedCommands {
public:
    PostedCommands()
    {
        // The callback captures this, so the destructor has to remove the observer before names
        // goes away.
        m_token = VLNotificationCenter::defaultCenter().addObserver(
            this, QString(), [this](const VLNotification &n) {
                if (n.name.startsWith(QLatin1String("vlcmd:")))
                    names.append(n.name);
            });
    }
    ~PostedCommands() { VLNotificationCenter::defaultCenter().removeObserver(m_token); }
    QStringList names;

private:
    VLNotificationCenter::Token m_token;
};

TEST(GestureTest, StrokesTextBecomesDirections)
{
    // U, D, L and R become 1, 2, 3 and 4. Other pieces are dropped without spoiling the rest:
    // "U-x-L-r-" keeps U and L and loses the x, the lower-case r and the empty piece after the
    // last dash.
    const struct {
        QString text;
        QList<int> strokes;
    } cases[] = {
        { QStringLiteral("D-R"), { 2, 4 } },
        { QStringLiteral("U-L-D-R"), { 1, 3, 2, 4 } },
        { QStringLiteral("U-x-L-r-"), { 1, 3 } },
        { QString(), {} },
        { QStringLiteral(""), {} },
    };
    for (const auto &c : cases) {
        const Gesture g
            = Gesture::gestureWithNameCommandStrokes(QStringLiteral("G"), QStringLiteral("cmd"), c.text);
        EXPECT_EQ(g.gestureStrokes(), c.strokes) << qPrintable(c.text);
        EXPECT_EQ(g.name(), QStringLiteral("G"));
        EXPECT_EQ(g.command(), QStringLiteral("cmd"));
    }
}

TEST(GestureConfigTest, ShippedConfigurationCoversTheBrowsersCommands)
{
    const GestureConfig config;
    QStringList commands;
    for (const Gesture &g : config.gestures()) {
        commands.append(g.command());
        EXPECT_GE(g.gestureStrokes().size(), 2) << qPrintable(g.name());
        // Looks each gesture up by its own strokes. As the first match wins, a later gesture with
        // the same strokes would get the earlier one's command back and fail here.
        EXPECT_EQ(config.recoginze(g.gestureStrokes())->command(), g.command()) << "strokes used twice";
    }
    // Sorted so that the comparison does not depend on the order in which the configuration lists
    // its gestures.
    commands.sort();
    EXPECT_EQ(commands,
        QStringList({ "vlcmd:tab_colseselected", "vlcmd:tab_new", "vlcmd:tab_next", "vlcmd:tab_prev",
            "vlcmd:tab_undocolse" }));
    EXPECT_EQ(config.recoginze({ 2, 4 })->command(), QStringLiteral("vlcmd:tab_new"));
    // A lookup needs the complete list in the right order: neither the first half of D-R nor its
    // reverse finds a gesture.
    EXPECT_FALSE(config.recoginze({ 2 }));
    EXPECT_FALSE(config.recoginze({ 4, 2 }));
    // An empty map stays empty; the shipped gestures are not filled in for it.
    EXPECT_TRUE(GestureConfig(QVariantMap()).gestures().isEmpty());
}

TEST(GestureConfigTest, FirstMatchingGestureWins)
{
    // A QVariantMap is walked in key order, so A comes before B however the entries are written
    // here.
    const GestureConfig config(
        { { QStringLiteral("A"), entry(QStringLiteral("vlcmd:a"), QStringLiteral("D-R")) },
            { QStringLiteral("B"), entry(QStringLiteral("vlcmd:b"), QStringLiteral("D-R")) } });
    EXPECT_EQ(config.recoginze({ 2, 4 })->name(), QStringLiteral("A"));
}

// A stroke: where the finger starts, then the corners it moves through in a straight line, in
// steps of 10 points (as a finger's move events come).
struct StrokeCase {
    const char *what;
    std::vector<QPointF> corners;
    QList<int> strokes; // recorded before the finger lifts
    QStringList posted;
};

class CaptureViewTest : public VLCoreTestHome {
protected:
    // D-R is also the beginning of D-R-D, so drawing down, right, down shows that the command is
    // chosen from the whole list at the lift, not at the first match on the way.
    GestureConfig config {
        { { QStringLiteral("NewTab"), entry(QStringLiteral("vlcmd:tab_new"), QStringLiteral("D-R")) },
            { QStringLiteral("Other"), entry(QStringLiteral("vlcmd:other"), QStringLiteral("D-R-D")) },
            { QStringLiteral("Blank"), entry(QStringLiteral(" \n"), QStringLiteral("U-L")) } }
    };

    // Touches carry global positions, while the corners in these tests are in the view's own
    // coordinates.
    VLTouchEvent at(GestureCaptureView &view, VLTouchEvent::Phase phase, QPointF p)
    {
        return VLTouchEvent { phase, { view.mapToGlobal(p) }, 0 };
    }

    // Sends one Began and then evenly spaced Moved events, and returns the strokes with the finger
    // still down, so the caller has to end or cancel. The longer axis sets the number of moves:
    // from (100, 100) to (220, 160) it is 120 / 10 = 12 moves of (10, 5). Each position is worked
    // out from the last corner rather than added up, so the final move lands on the corner. The
    // list of corners must not be empty.
    QList<int> drag(GestureCaptureView &view, const std::vector<QPointF> &corners)
    {
        QPointF p = corners.front();
        view.touchesBeganWithEvent(at(view, VLTouchEvent::Began, p));
        for (size_t i = 1; i < corners.size(); ++i) {
            const QPointF step = corners[i] - p;
            const int n = int(std::ceil(std::max(std::abs(step.x()), std::abs(step.y())) / 10));
            const QPointF from = p;
            for (int k = 1; k <= n; ++k)
                view.touchesMovedWithEvent(at(view, VLTouchEvent::Moved, from + step * k / n));
            p = corners[i];
        }
        return view.gestureStrokes();
    }
};

TEST_F(CaptureViewTest, StrokesAreRecognisedFromDirections)
{
    // The slanted cases enclose the tolerance: 30 down over 120 right, about 14 degrees, still
    // counts as right, while 60 over 120, about 27 degrees, counts as nothing. Going on in the
    // same direction adds no second stroke, so 300 points down give a single 2.
    const std::vector<StrokeCase> cases = {
        { "200 down, 200 right", { { 500, 100 }, { 500, 300 }, { 700, 300 } }, { 2, 4 },
            { "vlcmd:tab_new" } },
        { "150 down, 150 right: the corner segment runs off its axis",
            { { 500, 100 }, { 500, 250 }, { 650, 250 } }, { 2 }, {} },
        { "300 straight down", { { 500, 100 }, { 500, 400 } }, { 2 }, {} },
        { "120 right, 60 down: 27 degrees off", { { 100, 100 }, { 220, 160 } }, {}, {} },
        { "120 right, 30 down: 14 degrees off", { { 100, 100 }, { 220, 130 } }, { 4 }, {} },
        { "equal components: 45 degrees", { { 100, 100 }, { 180, 180 } }, {}, {} },
        { "down, right, down", { { 500, 100 }, { 500, 300 }, { 700, 300 }, { 700, 550 } }, { 2, 4, 2 },
            { "vlcmd:other" } },
        { "down, down, right", { { 500, 100 }, { 500, 400 }, { 700, 400 } }, { 2, 4 }, { "vlcmd:tab_new" } },
        { "up, left: a blank command posts nothing", { { 500, 500 }, { 500, 300 }, { 300, 300 } }, { 1, 3 },
            {} },
        { "up, right: no such gesture", { { 500, 500 }, { 500, 300 }, { 700, 300 } }, { 1, 4 }, {} },
    };
    for (const StrokeCase &c : cases) {
        SCOPED_TRACE(c.what);
        GestureCaptureView view(config);
        view.resize(1024, 700);
        PostedCommands posted;
        EXPECT_EQ(drag(view, c.corners), c.strokes);
        // True even for the cases that recorded no stroke: a touch in progress is enough.
        EXPECT_TRUE(view.gesturing());
        view.touchesEndedWithEvent(at(view, VLTouchEvent::Ended, c.corners.back()));
        EXPECT_EQ(posted.names, c.posted);
        EXPECT_FALSE(view.gesturing());
        EXPECT_TRUE(view.gestureStrokes().isEmpty());
        EXPECT_TRUE(view.points().isEmpty());
    }
}

TEST_F(CaptureViewTest, TrailGrowsOnlyAwayFromTheAnchor)
{
    GestureCaptureView view(config);
    view.resize(600, 600);
    // A single move of 5 points on each axis is too close to the start to be recorded. The second
    // drag sets a new start, and each of its moves of 10 points adds a point.
    drag(view, { { 100, 100 }, { 105, 105 } });
    EXPECT_TRUE(view.points().isEmpty());
    drag(view, { { 100, 100 }, { 100, 150 } });
    EXPECT_EQ(view.points().size(), 5); // 110 to 150
    EXPECT_EQ(view.points().last(), QPointF(100, 150));
}

TEST_F(CaptureViewTest, TwoFingersAndCancelledStrokesPostNothing)
{
    GestureCaptureView view(config);
    view.resize(1024, 700);
    PostedCommands posted;
    const QPointF other = view.mapToGlobal(QPointF(10, 10));
    view.touchesBeganWithEvent(
        VLTouchEvent { VLTouchEvent::Began, { view.mapToGlobal(QPointF(500, 100)), other }, 0 });
    // The first finger travels 200 points straight down, which would give a stroke if the second
    // finger were not in each event.
    for (int y = 110; y <= 300; y += 10)
        view.touchesMovedWithEvent(
            VLTouchEvent { VLTouchEvent::Moved, { view.mapToGlobal(QPointF(500, y)), other }, 0 });
    EXPECT_TRUE(view.gestureStrokes().isEmpty());
    view.touchesEndedWithEvent(VLTouchEvent { VLTouchEvent::Ended, {}, 0 });

    drag(view, { { 500, 100 }, { 500, 300 }, { 700, 300 } });
    view.touchesCancelledWithEvent(VLTouchEvent { VLTouchEvent::Cancelled, {}, 0 });
    EXPECT_TRUE(view.gestureStrokes().isEmpty());
    // The drag had recorded D-R, which has a command. The cancel dropped it, so an end that comes
    // afterwards finds nothing to post.
    view.touchesEndedWithEvent(at(view, VLTouchEvent::Ended, { 700, 300 }));
    EXPECT_TRUE(posted.names.isEmpty());
}

} // namespace

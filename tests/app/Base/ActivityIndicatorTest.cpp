#include "app/Base/VLActivityIndicatorView.h"

#include "tests/support/VLWaitFor.h"

#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage picture(VLActivityIndicatorView *view)
{
    return view->grab().toImage();
}

// Waits until the indicator shows another spoke than in the picture given.
bool stepsFrom(VLActivityIndicatorView *view, const QImage &before)
{
    return VLWait::waitFor([&] { return picture(view) != before; });
}

} // namespace

// Indicators started at different moments turn together: a window's strip of loading tabs is
// repainted once a step, not once for each tab's own timer. One that goes while turning leaves
// the others turning.
TEST(ActivityIndicatorTest, IndicatorsStartedApartTurnInStepAndOneDeletedLeavesTheOthersTurning)
{
    QWidget window;
    window.resize(200, 100);
    auto *first = new VLActivityIndicatorView(&window);
    auto *second = new VLActivityIndicatorView(&window);
    for (VLActivityIndicatorView *view : { first, second }) {
        view->setGeometry(view == first ? 0 : 100, 0, 40, 40);
        view->setColor(Qt::black);
    }
    window.show();

    first->startAnimating();
    ASSERT_TRUE(stepsFrom(first, picture(first)));
    ASSERT_TRUE(stepsFrom(first, picture(first)));
    second->startAnimating();
    EXPECT_TRUE(picture(first) == picture(second)) << "the indicators show different spokes";
    const QImage together = picture(second);
    ASSERT_TRUE(stepsFrom(second, together));
    EXPECT_TRUE(picture(first) == picture(second)) << "the indicators show different spokes";

    delete first;
    ASSERT_TRUE(stepsFrom(second, picture(second)));
    second->stopAnimating();
    EXPECT_FALSE(second->isVisible());
    EXPECT_FALSE(second->isAnimating());
}

// The checking builds' assertions, compiled here whatever the build type.
#ifndef VL_ENABLE_ASSERTS
#define VL_ENABLE_ASSERTS
#endif
#include "platform/VLAssert.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// A named function because the death test looks for this name in the abort message.
void touchMainThreadState()
{
    VL_ASSERT_MAIN_THREAD();
}

TEST(AssertTest, MainThreadAssertionPassesOnTheMainThreadAndAbortsElsewhere)
{
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    touchMainThreadState();
    // The threadsafe style runs the test binary afresh for the child, which matters as the
    // statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        std::thread(touchMainThreadState).join(), "touchMainThreadState.*runs on the main thread only");
}

} // namespace

#include "tests/support/VLTestHome.h"

#include "platform/VLAppHome.h"
#include "platform/VLUserDefaults.h"

namespace {

std::vector<std::function<void()>> &globalResets()
{
    static std::vector<std::function<void()>> resets;
    return resets;
}

void runGlobalResets()
{
    VLUserDefaults::resetStandardUserDefaults();
    for (const auto &reset : globalResets())
        reset();
}

} // namespace

void VLTestHome::addGlobalReset(std::function<void()> reset)
{
    globalResets().push_back(std::move(reset));
}

void VLTestHome::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Through the home's own setting, never the environment: the writer, the queues and the web
    // engine run on other threads meanwhile and read the environment without a lock.
    m_previousHome = VLAppHome::rootForTesting();
    VLAppHome::setRootForTesting(m_dir.path());
    runGlobalResets();
}

void VLTestHome::TearDown()
{
    for (auto it = m_cleanups.rbegin(); it != m_cleanups.rend(); ++it)
        (*it)();
    m_cleanups.clear();
    runGlobalResets();
    VLAppHome::setRootForTesting(m_previousHome);
}

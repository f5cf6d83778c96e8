#include "tests/support/VLTestHome.h"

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
    m_previousHome = qgetenv("VL_HOME");
    qputenv("VL_HOME", m_dir.path().toUtf8());
    runGlobalResets();
}

void VLTestHome::TearDown()
{
    for (auto it = m_cleanups.rbegin(); it != m_cleanups.rend(); ++it)
        (*it)();
    m_cleanups.clear();
    runGlobalResets();
    if (m_previousHome.isNull())
        qunsetenv("VL_HOME");
    else
        qputenv("VL_HOME", m_previousHome);
}

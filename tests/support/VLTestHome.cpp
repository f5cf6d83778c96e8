#include "tests/support/VLTestHome.h"

#include "platform/VLAppHome.h"
#include "platform/VLFileWriter.h"
#include "platform/VLUserDefaults.h"
#include "platform/VLWorker.h"

namespace {

// The longest a case's end waits for the writes into its home before the case fails.
constexpr int kHomeFlushMs = 30000;

std::vector<std::function<void()>> &globalResets()
{
    static std::vector<std::function<void()>> resets;
    return resets;
}

void runGlobalResets()
{
    VLUserDefaults::resetStandardUserDefaults();
    // A case that played the quit leaves the workers that drop closed: the next case is a new run.
    VLWorker::reopenAllForTesting();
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
    // The home goes with the fixture: what the case handed to the file writer reaches it first,
    // or a write would fail into a folder that is gone (and land in the next case's log). A hold a
    // failed case left does not stop the writer for the next one.
    VLFileWriter::setHeldForTesting(false);
    if (!VLFileWriter::flush(QDeadlineTimer(kHomeFlushMs)))
        ADD_FAILURE() << "the file writer did not finish the case's writes within " << kHomeFlushMs << " ms";
    VLAppHome::setRootForTesting(m_previousHome);
}

// clang-format off
// A probe, spelled as it is on purpose.
// The one file allowed to start a thread.
#include <thread>

void startWorker()
{
    std::thread([] { }).detach();
}

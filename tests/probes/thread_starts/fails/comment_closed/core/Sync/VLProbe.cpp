// clang-format off
// A probe, spelled as it is on purpose.
#include <thread>

void probe()
{
    /* beside the page */ std::thread([] { }).detach();
}

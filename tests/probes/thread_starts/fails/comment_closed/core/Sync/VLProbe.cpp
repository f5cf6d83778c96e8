// clang-format off: a probe is spelled as it is on purpose.
#include <thread>

void probe()
{
    /* beside the page */ std::thread([] { }).detach();
}

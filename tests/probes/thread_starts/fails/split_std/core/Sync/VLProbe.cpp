// clang-format off: a probe is spelled as it is on purpose.
#include <thread>

void probe()
{
    std::
        thread([] { }).detach();
}

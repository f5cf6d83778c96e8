// clang-format off
// A probe, spelled as it is on purpose.
#include <thread>

inline void probe()
{
    std::thread([] { }).detach();
}

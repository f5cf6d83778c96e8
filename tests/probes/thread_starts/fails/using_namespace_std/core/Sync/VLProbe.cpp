// clang-format off
// A probe, spelled as it is on purpose.
#include <thread>

using namespace std;

void probe()
{
    thread t([] { });
    t.join();
}

// clang-format off
// A probe, spelled as it is on purpose.
#include <QThread>
#include <memory>

void probe()
{
    auto thread = std::make_unique<QThread>();
    thread->start();
}

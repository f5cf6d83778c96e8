// clang-format off: a probe is spelled as it is on purpose.
#include <QThread>
#include <memory>

void probe()
{
    auto thread = std::make_unique<QThread>();
    thread->start();
}

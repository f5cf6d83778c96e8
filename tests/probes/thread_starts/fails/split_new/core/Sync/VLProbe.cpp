// clang-format off
// A probe, spelled as it is on purpose.
#include <QThread>

void probe(QObject *parent)
{
    auto *thread = new
        QThread(parent);
    thread->start();
}

// clang-format off
// A probe, spelled as it is on purpose.
// What names a thread without starting one: std::thread t; is only in this comment, /* and
// QThread thread; in this one */
#include <QThread>
#include <atomic>
#include <thread>

class QThread;

namespace {

const char *const kNote = "std::thread([] {}).detach(); new QThread";
const char *const kRaw = R"x(QtConcurrent::run("a"); QThreadPool)x";
const char kQuote = '"';
const int kMany = 1'000'000;

} // namespace

bool onThread(QObject *object, const QThread &other, QThread const *maybe)
{
    std::atomic<std::thread::id> owner { std::this_thread::get_id() };
    QThread *current = QThread::currentThread(); // std::thread again, in a comment \
        and still the comment: QThread held;
    QThread::msleep(kMany > 0 && kQuote && kNote && kRaw ? 0 : 1);
    return object->thread() == current && &other != maybe && owner.load() == std::thread::id();
}

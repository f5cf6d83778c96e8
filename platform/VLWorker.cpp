#include "platform/VLWorker.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <pthread.h>

namespace {

Q_LOGGING_CATEGORY(lcWorker, "vl.platform.worker")

const QString kDroppedAtQuit = QStringLiteral("dropped at the quit");
// A worker's quit that takes this long is logged.
constexpr qint64 kSlowQuitMs = 100;

// The pool the Runner::Pool workers share. Never destroyed: a worker made as a static may still
// hand it work while the process's statics go.
QThreadPool &sharedPool()
{
    static QThreadPool *const pool = new QThreadPool;
    return *pool;
}

} // namespace

struct VLWorker::State {
    struct Item {
        Work work;
        Failed failed; // null for post()
    };

    explicit State(Declaration d)
        : declaration(std::move(d))
    { }

    const Declaration declaration;
    std::atomic<bool> quitting { false };

    std::mutex lock;
    std::condition_variable changed; // on every change below
    std::deque<Item> pending; // guarded by lock
    quint64 posted = 0; // guarded by lock: items posted since the worker was made
    quint64 settled = 0; // guarded by lock: items that ran or were dropped
    bool held = false; // guarded by lock
    bool busy = false; // guarded by lock: an item is under way
    // Guarded by lock. Pool: a task of the pool works through pending. OwnThread: the thread runs.
    bool running = false;
    std::thread::id runner; // guarded by lock: the thread working through pending, while running
    bool gone = false; // guarded by lock: the worker was destroyed; its own thread ends when idle
    bool closed = false; // guarded by lock: a Drop worker past its quit takes no more work
    bool lateLogged = false; // guarded by lock: the first post refused since it closed was logged

    // Under lock: on the thread that runs the items (in one, or destroying what one held).
    bool onRunnerThread() const { return running && runner == std::this_thread::get_id(); }

    std::chrono::milliseconds stallBound() const
    {
        return declaration.quitBoundMs > 0 ? std::chrono::milliseconds(declaration.quitBoundMs)
                                           : kQuitStallBound;
    }

    // Queues the item, or answers it at once when the worker was quit and takes no more work.
    void take(const std::shared_ptr<State> &self, Item item, const char *file, int line)
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!closed) {
                pending.push_back(std::move(item));
                ++posted;
                wake(self);
                changed.notify_all();
                return;
            }
            if (!lateLogged) {
                lateLogged = true;
                qCInfo(lcWorker).noquote().nospace()
                    << "worker " << declaration.name
                    << " was quit: it dropped an item posted after its quit at "
                    << QFileInfo(QString::fromUtf8(file)).fileName() << ':' << line
                    << " (the first such post; later ones are not logged)";
            }
        }
        answerFailure(item, kDroppedAtQuit);
    }

    // Under lock: starts what runs the items, if it is needed and not running.
    void wake(const std::shared_ptr<State> &self)
    {
        if (running)
            return;
        if (declaration.runner == Runner::OwnThread) {
            running = true;
            runner = std::thread::id();
            std::thread([self] { self->runOwnThread(); }).detach();
        } else if (!held && !pending.empty()) {
            running = true;
            runner = std::thread::id();
            sharedPool().start([self] { self->runOnPool(); });
        }
    }

    // Runs the first pending item with lock released; guard holds lock before and after.
    void runFront(std::unique_lock<std::mutex> &guard)
    {
        Item item = std::move(pending.front());
        pending.pop_front();
        busy = true;
        guard.unlock();
        runItem(item);
        // The captures go here, off the lock: their destructors may post again, or destroy the
        // worker's owner and with it the worker.
        item = Item();
        guard.lock();
        busy = false;
        ++settled;
        changed.notify_all();
    }

    void runItem(const Item &item) const
    {
        QString failure;
        try {
            item.work();
            return;
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        } catch (...) {
            failure = QStringLiteral("an exception of an unknown type");
        }
        qCWarning(lcWorker).noquote() << "worker" << declaration.name << ": an item failed:" << failure;
        answerFailure(item, failure);
    }

    void answerFailure(const Item &item, const QString &failure) const
    {
        if (!item.failed)
            return;
        try {
            item.failed(failure);
        } catch (...) {
            qCWarning(lcWorker).noquote()
                << "worker" << declaration.name << ": a failure could not be answered";
        }
    }

    void runOnPool()
    {
        std::unique_lock<std::mutex> guard(lock);
        runner = std::this_thread::get_id();
        while (!pending.empty() && !held)
            runFront(guard);
        running = false;
        runner = std::thread::id();
        changed.notify_all();
    }

    void runOwnThread()
    {
        // The kernel keeps 15 characters of a thread's name.
        const QByteArray threadName = declaration.name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), threadName.constData());
        std::unique_lock<std::mutex> guard(lock);
        runner = std::this_thread::get_id();
        for (;;) {
            changed.wait(guard, [this] { return gone || (!pending.empty() && !held); });
            if (pending.empty() || held)
                break; // gone, with nothing it may run
            runFront(guard);
        }
        running = false;
        changed.notify_all();
    }

    bool drain(QDeadlineTimer deadline)
    {
        std::unique_lock<std::mutex> guard(lock);
        if (onRunnerThread()) {
            qCWarning(lcWorker).noquote() << "worker" << declaration.name << "was asked to wait for itself";
            return false;
        }
        const quint64 target = posted;
        while (settled < target) {
            if (deadline.isForever()) {
                changed.wait(guard);
                continue;
            }
            const qint64 left = deadline.remainingTime();
            if (left <= 0)
                return false;
            changed.wait_for(guard, std::chrono::milliseconds(left));
        }
        return true;
    }

    bool drainUnlessStalled(std::chrono::milliseconds stallBound)
    {
        using Clock = std::chrono::steady_clock;
        std::unique_lock<std::mutex> guard(lock);
        if (onRunnerThread()) {
            qCWarning(lcWorker).noquote() << "worker" << declaration.name << "was asked to wait for itself";
            return false;
        }
        const quint64 target = posted;
        quint64 seen = settled;
        Clock::time_point progress = Clock::now();
        while (settled < target) {
            if (settled != seen) {
                seen = settled;
                progress = Clock::now();
            }
            if (Clock::now() - progress >= stallBound)
                return false;
            changed.wait_until(guard, progress + stallBound);
        }
        return true;
    }

    bool hasWork()
    {
        std::lock_guard<std::mutex> guard(lock);
        return settled < posted;
    }

    // Drops every item not started; how many.
    int dropPending()
    {
        std::deque<Item> dropped;
        {
            std::lock_guard<std::mutex> guard(lock);
            dropped.swap(pending);
            settled += dropped.size();
            changed.notify_all();
        }
        for (const Item &item : dropped)
            answerFailure(item, kDroppedAtQuit);
        return int(dropped.size());
    }

    // Whether no item is under way by then.
    bool waitUntilIdle(std::chrono::milliseconds bound)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, bound, [this] { return !busy; });
    }

    // The first half of quit(): what it does at once. False when the worker's own item asks.
    bool beginQuit()
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (onRunnerThread()) {
                qCWarning(lcWorker).noquote()
                    << "worker" << declaration.name << "was asked to quit by its own item";
                return false;
            }
            if (declaration.atQuit == AtQuit::Drop)
                closed = true;
        }
        quitting = true;
        return true;
    }

    // The second half: the wait, logged when it was long.
    bool finishQuit()
    {
        QElapsedTimer began;
        began.start();
        bool ranAll = true;
        int dropped = 0;
        switch (declaration.atQuit) {
        case AtQuit::Finish:
            ranAll = drainUnlessStalled(stallBound());
            if (!ranAll) {
                dropped = dropPending();
                qCWarning(lcWorker).noquote()
                    << "worker" << declaration.name << "ended no item for" << stallBound().count()
                    << "ms at the quit (after" << began.elapsed() << "ms):" << dropped
                    << "items dropped; the item under way runs on while the process ends";
            }
            break;
        case AtQuit::FinishWithin:
            ranAll = drain(QDeadlineTimer(declaration.quitBoundMs));
            if (!ranAll) {
                dropped = dropPending();
                qCWarning(lcWorker).noquote()
                    << "worker" << declaration.name << "did not finish within its bound of"
                    << declaration.quitBoundMs << "ms at the quit:" << dropped
                    << "items dropped; the item under way runs on while the process ends";
            }
            break;
        case AtQuit::Drop:
            dropped = dropPending();
            ranAll = dropped == 0;
            if (dropped > 0)
                qCInfo(lcWorker).noquote()
                    << "worker" << declaration.name << "dropped" << dropped << "items at the quit";
            if (!waitUntilIdle(stallBound())) {
                ranAll = false;
                qCWarning(lcWorker).noquote()
                    << "worker" << declaration.name << ": its item under way did not end within"
                    << stallBound().count() << "ms of the quit; it runs on while the process ends";
            }
            break;
        }
        quitting = false;
        if (began.elapsed() >= kSlowQuitMs)
            qCInfo(lcWorker).noquote()
                << "worker" << declaration.name << "quit in" << began.elapsed() << "ms";
        return ranAll;
    }

    bool quit() { return beginQuit() && finishQuit(); }
};

// Every worker alive, oldest first. Never destroyed, like the pool.
struct VLWorker::Registry {
    std::mutex lock;
    std::vector<std::weak_ptr<State>> states; // guarded by lock
};

VLWorker::Registry &VLWorker::registry()
{
    static Registry *const instance = new Registry;
    return *instance;
}

std::vector<std::shared_ptr<VLWorker::State>> VLWorker::registeredStates()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    std::vector<std::shared_ptr<State>> states;
    for (const auto &weak : r.states) {
        if (auto state = weak.lock())
            states.push_back(std::move(state));
    }
    return states;
}

VLWorker::VLWorker(Declaration declaration)
    : m_state(std::make_shared<State>(std::move(declaration)))
{
    // The log's category is made before the worker, so that it outlives a worker made as a static
    // (or kept for the whole process) and the exit hooks registered after it.
    lcWorker();
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.states.push_back(m_state);
}

VLWorker::~VLWorker()
{
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> guard(r.lock);
        r.states.erase(std::remove_if(r.states.begin(), r.states.end(),
                           [this](const std::weak_ptr<State> &weak) {
                               const auto state = weak.lock();
                               return !state || state == m_state;
                           }),
            r.states.end());
    }
    bool fromItsOwnThread = false;
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        fromItsOwnThread = m_state->onRunnerThread();
    }
    // Destroyed by what its last item held, the worker has nothing left to wait for.
    if (!fromItsOwnThread)
        m_state->quit();
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->gone = true;
    m_state->changed.notify_all();
}

const QString &VLWorker::name() const
{
    return m_state->declaration.name;
}

void VLWorker::post(Work work, Failed failed, const char *file, int line)
{
    m_state->take(m_state, { std::move(work), std::move(failed) }, file, line);
}

bool VLWorker::drain(QDeadlineTimer deadline)
{
    return m_state->drain(deadline);
}

bool VLWorker::drainUnlessStalled(std::chrono::milliseconds stallBound)
{
    return m_state->drainUnlessStalled(stallBound);
}

bool VLWorker::quit()
{
    return m_state->quit();
}

bool VLWorker::isQuitting() const
{
    return m_state->quitting;
}

std::chrono::milliseconds VLWorker::quitStallBound() const
{
    return m_state->stallBound();
}

void VLWorker::setHeldForTesting(bool held)
{
    std::lock_guard<std::mutex> guard(m_state->lock);
    m_state->held = held;
    if (!held)
        m_state->wake(m_state);
    m_state->changed.notify_all();
}

bool VLWorker::quitAll()
{
    // All of them told first, then each waited for: the waits overlap rather than add up, and a
    // worker that drops takes no new work while another one finishes.
    std::vector<std::shared_ptr<State>> quitting;
    bool ranAll = true;
    for (const auto &state : registeredStates()) {
        if (state->declaration.quitByOwner)
            continue;
        if (state->beginQuit())
            quitting.push_back(state);
        else
            ranAll = false;
    }
    for (const auto &state : quitting)
        ranAll = state->finishQuit() && ranAll;
    return ranAll;
}

void VLWorker::reopenAllForTesting()
{
    for (const auto &state : registeredStates()) {
        std::lock_guard<std::mutex> guard(state->lock);
        state->closed = false;
        state->lateLogged = false;
    }
}

void VLWorker::endProcessUnlessIdle(int status)
{
    QStringList busy;
    for (const auto &state : registeredStates()) {
        if (state->hasWork())
            busy << state->declaration.name;
    }
    if (busy.isEmpty())
        return;
    qCWarning(lcWorker).noquote() << "the process ends without its static cleanup: still under way in"
                                  << busy.join(QStringLiteral(", "));
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

bool VLWorker::drainAll(QDeadlineTimer deadline)
{
    for (;;) {
        bool hadWork = false;
        for (const auto &state : registeredStates()) {
            if (!state->hasWork())
                continue;
            hadWork = true;
            if (!state->drain(deadline))
                return false;
        }
        if (!hadWork)
            return true;
    }
}

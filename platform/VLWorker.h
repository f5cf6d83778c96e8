#pragma once

#include "platform/VLDispatch.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// The one shape of work off the main thread: a named serial worker.
//
// Items run one at a time, in the order they were posted, either on a thread of the worker's own
// (Runner::OwnThread: calls that block, such as the file-sync engine's or a sync of the disk; the
// thread starts with the first item) or on the process's shared pool (Runner::Pool: short work
// that never waits for the disk or the network; the pool's workers run side by side, and one item
// that blocks there holds a thread the others need). post() returns at once. postAndReply() also
// hands the work's result (Result<void> for work that returns nothing) to a reply on the main
// thread, after whatever the main thread was given before the result, and only while the reply's
// context object lives. An item that throws loses only itself: the failure is logged with the
// worker's name, and the reply of a postAndReply() item gets it.
//
// What becomes of the work still queued at the quit is declared when the worker is made (AtQuit)
// and done by quit(): Finish runs all of it (work the person must not lose), for as long as its
// items keep ending; FinishWithin runs it up to a bound on the whole; Drop drops what has not
// started and waits for the item under way, which may end early by asking isQuitting(). A dropped
// item's reply gets a failure. No quit waits for ever: an item that does not end within the
// worker's stall bound (quitStallBound(): a disk that answers nothing) is left to run on while
// the process ends, and the rest is dropped (logged). Past its quit a Drop worker takes no more
// work: a later post() is answered "dropped at the quit" at once, and its first poster is logged;
// the other kinds go on taking work (the files and downloads handed over late still reach the
// disk). The workers register themselves: quitAll() quits every one that is not quit by its owner
// in a step of the quit of its own (Declaration::quitByOwner), all of them at once.
//
// drain() waits until every item posted before it has run (or was dropped), up to a deadline;
// drainUnlessStalled() for as long as the items keep ending.
// setHeldForTesting(true) keeps the worker from starting any item until it is released (as if the
// disk or the engine were slow). A worker stays usable after quit(), and tests that play several
// runs in one process open the quit Drop workers again (reopenAllForTesting()). Destroying a
// worker quits it (unless what its own item held destroys it: the items left then run on as they
// would have).
//
// Thread-safe. postAndReply() is called on the main thread, where the context lives. drain() and
// quit() must not be called by the worker's own items (they answer false at once: they would wait
// for themselves). An item never waits for the main thread: the quit waits there for the item.
class VLWorker {
public:
    using Work = std::function<void()>;

    enum class Runner { OwnThread, Pool };
    enum class AtQuit { Finish, FinishWithin, Drop };

    struct Declaration {
        QString name; // in the log, and (shortened) the name of its own thread
        Runner runner = Runner::Pool;
        AtQuit atQuit = AtQuit::Finish;
        // FinishWithin: the bound on the whole quit. Finish and Drop: how long the quit waits for
        // an item under way to end (0: kQuitStallBound).
        int quitBoundMs = 0;
        bool quitByOwner = false; // quitAll() leaves it to its owner's step of the quit
    };

    // What a postAndReply() item answers: the work's value, or why it has none. For work that
    // returns nothing (T void) the value is a std::monostate: it ran to its end.
    template <typename T> struct Result {
        std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>> value;
        QString failure; // the exception's text, or "dropped at the quit"
        bool ok() const { return value.has_value(); }
    };

    // How long a quit waits, by default, for a worker whose items have stopped ending.
    static constexpr std::chrono::milliseconds kQuitStallBound { 60000 };

    explicit VLWorker(Declaration declaration);
    ~VLWorker();
    VLWorker(const VLWorker &) = delete;
    VLWorker &operator=(const VLWorker &) = delete;

    const QString &name() const;

    // failed, when given, hears why the item did not run to its end: on the worker's thread when it
    // threw, on the quitting thread when it was dropped, on the posting thread when the worker was
    // quit before the post. file and line name the poster in the log of a post the quit refused.
    using Failed = std::function<void(const QString &failure)>;
    void post(
        Work work, Failed failed = {}, const char *file = __builtin_FILE(), int line = __builtin_LINE());
    template <typename T>
    void postAndReply(std::function<T()> work, std::function<void(Result<T>)> reply, QObject *context,
        const char *file = __builtin_FILE(), int line = __builtin_LINE());

    // Whether every item posted before the call has run or was dropped by the deadline.
    bool drain(QDeadlineTimer deadline);
    // drain() bounded by progress rather than by a deadline: waits for as long as some item ends
    // within stallBound of the last one (or of the call), however long the whole takes; false once
    // none has ended for stallBound (a disk that answers nothing at all).
    bool drainUnlessStalled(std::chrono::milliseconds stallBound);
    // Does what the declaration says of the quit; whether all that was queued ran.
    bool quit();
    // While quit() runs: an item under way of a worker that drops may end early.
    bool isQuitting() const;
    // How long quit() waits for an item under way to end (FinishWithin: for the whole).
    std::chrono::milliseconds quitStallBound() const;
    void setHeldForTesting(bool held);

    // quit() of every registered worker not quit by its owner, oldest first; whether all of them
    // ran what was queued.
    static bool quitAll();
    // drain() of every registered worker, until none has work left (an item may post to another
    // worker); whether they all ran dry by the deadline. For tests that wait for all background work.
    static bool drainAll(QDeadlineTimer deadline);
    // Every Drop worker quit so far takes work again: for tests that play another run.
    static void reopenAllForTesting();
    // The last call of a program, after its quit: while a worker still has an item under way (one
    // its bound gave up on, the cloud engine's on a slow disk) the process's static objects must
    // not be destroyed under it, so the process ends here at once with status, the names logged.
    // Returns (and does nothing) when every worker is idle.
    static void endProcessUnlessIdle(int status);

private:
    struct State;
    struct Registry;
    static Registry &registry();
    static std::vector<std::shared_ptr<State>> registeredStates();

    std::shared_ptr<State> m_state;
};

template <typename T>
void VLWorker::postAndReply(std::function<T()> work, std::function<void(Result<T>)> reply, QObject *context,
    const char *file, int line)
{
    // Made here, on the context's thread, and read there again: the reply is dropped once the
    // context is gone.
    const QPointer<QObject> guard(context);
    const auto answer = [guard, reply = std::move(reply)](Result<T> result) {
        VLDispatch::mainAsync([guard, reply, result = std::move(result)]() mutable {
            if (guard && reply)
                reply(std::move(result));
        });
    };
    post(
        [work = std::move(work), answer] {
            if constexpr (std::is_void_v<T>) {
                work();
                answer(Result<T> { std::monostate(), QString() });
            } else {
                answer(Result<T> { work(), QString() });
            }
        },
        [answer](const QString &failure) {
            answer(Result<T> { std::nullopt, failure });
        },
        file, line);
}

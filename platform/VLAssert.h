#pragma once

#include <QCoreApplication>
#include <QThread>
#include <QtGlobal>

// Assertions on how the program is used, for the builds made to find faults. They are compiled
// where asserts are (NDEBUG not defined) and wherever VL_ENABLE_ASSERTS is defined (the sanitizer
// build defines it); in other builds they compile to nothing and cost nothing.
//
// VL_ASSERT_MAIN_THREAD(): the code that states it keeps state that only the main (GUI) thread
// touches, without a lock. Called on any other thread while an application object exists, it
// aborts with the function's name and the two threads. Without an application object there is no
// main thread to compare with, and it passes.
#if !defined(NDEBUG) || defined(VL_ENABLE_ASSERTS)
#define VL_ASSERTS_ENABLED 1
#endif

namespace VLAssert {

inline bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return !application || QThread::currentThread() == application->thread();
}

[[noreturn]] inline void mainThreadViolated(const char *function, const char *file, int line)
{
    qFatal("%s (%s:%d) runs on the main thread only, but was called on thread %p (main thread %p)", function,
        file, line, static_cast<void *>(QThread::currentThread()),
        static_cast<void *>(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr));
}

} // namespace VLAssert

#ifdef VL_ASSERTS_ENABLED
#define VL_ASSERT_MAIN_THREAD()                                                                              \
    do {                                                                                                     \
        if (!VLAssert::onMainThread())                                                                       \
            VLAssert::mainThreadViolated(Q_FUNC_INFO, __FILE__, __LINE__);                                   \
    } while (false)
#else
#define VL_ASSERT_MAIN_THREAD()                                                                              \
    do {                                                                                                     \
    } while (false)
#endif

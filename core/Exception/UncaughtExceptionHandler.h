#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

// Keys and names of a crash.
extern const QString UncaughtExceptionHandlerAddressesKey; // the stack trace (a list of texts)
extern const QString UncaughtExceptionHandlerSignalKey; // the signal number
extern const QString UncaughtExceptionHandlerSignalExceptionName; // the name of a signal's crash

// The number of uncaught exceptions and fatal signals seen so far; only the first 10 are reported.
extern std::atomic<int> UncaughtExceptionCount;

// The crash reporter. Once installed, it turns a crash into a report of eight fields ("OS",
// "PHONE_MODEL", "LANGUAGE", "PACKAGE_NAME", "PACKAGE_VERSION", "ANDROID_VERSION", "AT_TIME",
// "STACK_TRACE"), sends it as a form to the crash-collection service (the service setting
// "crashReportHost" + "/bugcollect/bugreport.php"), keeps it as "<ms since 1970>.exception"
// (a property list) in "exceptions" of the files folder when the post fails, and then lets the
// process end the way it would have without the reporter.
//
// Two paths:
// - An uncaught C++ exception (std::terminate): the report is posted at once, on the crashing
//   thread, with a bound of 20 s, then the previous terminate handler ends the process.
// - A fatal signal (SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGALRM,
//   SIGXCPU, SIGXFSZ): a signal handler may neither allocate nor lock, so it only writes the
//   report's fields (prepared at installation) and the stack trace to "<ms>-<n>.signal" in the
//   same folder, restores the default action and raises the signal again. The next installation
//   (the next start) sends those reports, or keeps them as ".exception" files.
// SIGPIPE is left alone: a peer that drops a connection must never end the browser.
// A handler is always owned by a std::shared_ptr (std::make_shared): a post in flight holds it.
class UncaughtExceptionHandler : public std::enable_shared_from_this<UncaughtExceptionHandler> {
public:
    // A crash as the handler sees it: a name, a reason and the user info (stack trace, signal).
    struct Exception {
        QString name;
        QString reason;
        QVariantMap userInfo;
    };

    UncaughtExceptionHandler();
    ~UncaughtExceptionHandler();
    UncaughtExceptionHandler(const UncaughtExceptionHandler &) = delete;
    UncaughtExceptionHandler &operator=(const UncaughtExceptionHandler &) = delete;

    // The current thread's call stack: at most 128 frames, each frame's symbol text.
    static QStringList backtrace();

    // Reports the crash and ends the process with it (never returns): posts the report, waits
    // for the post, uninstalls the handlers, then raises the signal of a signal's crash or passes
    // a C++ exception on to the previous terminate handler.
    [[noreturn]] void handleException(const Exception &exception);
    QVariantMap exceptionInformationFromException(const Exception &exception) const;
    // Posts the report without blocking. Unless background is set, sendingRequest() stays set
    // until the post ended. A post that fails (no service, an error, no 2xx answer, 20 s passed)
    // keeps the report as a file. Background posts need a running event loop on this thread.
    void sendExceptionBackground(const QVariantMap &report, bool background);
    // The folder of kept reports, created on demand.
    static QString exceptionFilePath();
    // Writes the report as a new ".exception" file; false when the write failed.
    static bool saveException(const QVariantMap &report);
    void validateAndSaveCriticalApplicationData();
    // Sends every kept ".exception" report again in the background, deleting each file (a report
    // whose post fails is kept again under a new name).
    void sendExceptions();
    // Sends the reports that the signal handler kept in an earlier run, in the background; each
    // file goes once its post ended (kept as ".exception" when the post failed). Main thread.
    static void sendKeptSignalReports();

    // A crash dialog: "Exception Raised" with the reason and the stack trace, "Force Quick" and
    // "Continue". It sets displayingMessage(); the button at index 0 clears it.
    void showExceptionInformation(const Exception &exception);
    void alertViewClickedButtonAtIndex(int index);

    bool displayingMessage() const { return m_displayingMessage; }
    bool sendingRequest() const { return m_sendingRequest; }

private:
    // Posts the report; done runs once the post ended and a failed report was kept.
    void post(const QVariantMap &report, bool background, std::function<void()> done);

    bool m_displayingMessage = false;
    bool m_sendingRequest = false;
};

// Installs the handlers of uncaught C++ exceptions and fatal signals, and sends the reports that
// signals kept in an earlier run. Main thread, once at start-up (a second call does nothing).
void InstallUncaughtExceptionHandler();
// Gives the signals their default action again and the previous terminate handler back.
// Async-signal-safe as far as the signals go.
void UninstallUncaughtExceptionHandler();
// The uncaught-exception handler: reports the crash on the calling thread and ends the process.
// Returns only when 10 crashes were handled already.
void HandleException(const UncaughtExceptionHandler::Exception &exception);
// The signal handler: keeps the report (async-signal-safe) and ends the process with the signal.
void SignalHandler(int signal);

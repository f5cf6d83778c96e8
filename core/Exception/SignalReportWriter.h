#pragma once

#include <cstddef>

// The writer of a fatal signal's report, run inside the signal handler.
//
// ONLY ASYNC-SIGNAL-SAFE CALLS BELONG IN THIS FILE AND ITS SOURCE (see signal-safety(7)): no memory
// allocation, no lock, no Qt, no stdio, no C++ streams or exceptions. A signal may come while the
// crashing thread holds the allocator's or any other lock, and a call that takes it again hangs
// the process instead of ending it. Whatever needs more is prepared before any signal comes, by
// the caller, and handed to prepare().
//
// The report, "<folder>/<milliseconds since the epoch>-<count>.signal" (mode 0600), holds the
// prepared header, then the lines "SIGNAL=<number>", "TIME=<milliseconds>", "STACK_TRACE" and one
// line per frame as backtrace_symbols_fd() writes them. The caller loads the unwinder before the
// first signal (a first backtrace() may allocate).
namespace SignalReportWriter {

// Copies the folder and the header into static storage (a folder of PATH_MAX bytes or more leaves
// the writer without a folder: it then writes nothing; a header above 8 KiB is cut). Called at
// installation, before the handler is set, never concurrently with writeReport().
void prepare(const char *folder, size_t folderLength, const char *header, size_t headerLength);

// Writes the report of the signal, the count-th crash of this run; nothing when unprepared or the
// file cannot be created.
void writeReport(int signal, int count);

// Sets the handler for every fatal signal (SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS,
// SIGSEGV, SIGSYS, SIGALRM, SIGXCPU, SIGXFSZ; SIGPIPE stays ignored) / puts the default back.
void setSignalActions(void (*handler)(int));
void restoreDefaultSignalActions();

} // namespace SignalReportWriter

// The engine's log gate. The level writers take their messages and write nothing: the engine keeps
// no log lines of its own. The only text that reaches the output file is the HTTP layer's
// diagnostic trace, written through writeTrace. No message ever carries the session token, the
// auth key or a database key.
//
// Threads: set_log_file runs on host threads while the engine thread may be writing a trace; both
// take m_lock, so a trace never goes to a file that is being closed.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>

class GlobalLogger {
public:
    static GlobalLogger *instance();

    // Opens path for appending and reading, created 0600 (an existing file of this user is set
    // to 0600), never through a link. 0; -1 when it cannot be opened, in which case the previous
    // file and threshold stay.
    int set_log_file(int level, const char *path);

    void error(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void warn(const char *format, ...) __attribute__((format(printf, 2, 3)));
    void debug(const char *format, ...) __attribute__((format(printf, 2, 3)));

    // Appends raw trace bytes to the output file and flushes them.
    void writeTrace(const char *data, size_t length);
    int threshold();

private:
    GlobalLogger();

    std::mutex m_lock;
    FILE *m_file;
    int m_level;
};

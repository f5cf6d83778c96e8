// Only async-signal-safe calls belong here: see the header before adding anything.
#include "core/Exception/SignalReportWriter.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

namespace {

// Turns a fatal signal into a small text file without touching the heap. prepare() fills
// g_signalState ahead of time; writeReport() later builds the path in that same state and writes
// the stored header, the signal lines and the stack. The append helpers advance the caller's
// length and keep the buffer terminated, so calls chain without measuring the text again.
constexpr int kMaxFrames = 128;

// The fatal signals. SIGPIPE is not among them: it stays ignored. This system has no SIGEMT.
const int kSignals[]
    = { SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGFPE, SIGBUS, SIGSEGV, SIGSYS, SIGALRM, SIGXCPU, SIGXFSZ };

// Everything the signal handler needs, prepared at installation in static storage, so that the
// handler neither allocates nor locks.
struct SignalReportState {
    char folder[PATH_MAX] = {};
    size_t folderLength = 0;
    char header[8192] = {};
    size_t headerLength = 0;
    void *frames[kMaxFrames] = {};
    // Beyond the folder, the name needs at most 49 bytes: "/", 20 digits, "-", 20 digits and
    // ".signal".
    char path[PATH_MAX + 64] = {};
};
SignalReportState g_signalState;

void appendBytes(char *buffer, size_t capacity, size_t &length, const char *bytes, size_t count)
{
    if (length >= capacity)
        return;
    // One byte is held back for the terminator: capacity 64 and length 60 leave room for 3. The
    // check above keeps this unsigned subtraction from wrapping.
    const size_t room = capacity - 1 - length;
    const size_t n = count < room ? count : room;
    memcpy(buffer + length, bytes, n);
    length += n;
    buffer[length] = '\0';
}

void appendNumber(char *buffer, size_t capacity, size_t &length, unsigned long long value)
{
    char digits[24];
    size_t count = 0;
    do {
        // Digits fill the array from its end: 507 puts '7' at index 23, '0' at 22 and '5' at 21,
        // so the text starts at 24 - 3. The do-while lets 0 still yield one digit.
        digits[sizeof digits - 1 - count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    appendBytes(buffer, capacity, length, digits + sizeof digits - count, count);
}

void writeAll(int fd, const char *bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= size_t(written);
    }
}

} // namespace

void SignalReportWriter::prepare(
    const char *folder, size_t folderLength, const char *header, size_t headerLength)
{
    SignalReportState &s = g_signalState;
    // Zero marks "no folder" for writeReport() and stays when the folder does not fit.
    s.folderLength = 0;
    if (folderLength < sizeof s.folder) {
        memcpy(s.folder, folder, folderLength);
        s.folder[folderLength] = '\0';
        s.folderLength = folderLength;
    }
    s.headerLength = 0;
    appendBytes(s.header, sizeof s.header, s.headerLength, header, headerLength);
}

void SignalReportWriter::setSignalActions(void (*handler)(int))
{
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = handler;
    // With no extra mask or flags, the handled signal stays blocked while its handler runs, so the
    // one SignalHandler raises again arrives after it returns.
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        sigaction(signal, &action, nullptr);
}

void SignalReportWriter::restoreDefaultSignalActions()
{
    setSignalActions(SIG_DFL);
}

void SignalReportWriter::writeReport(int signal, int count)
{
    SignalReportState &s = g_signalState;
    if (s.folderLength == 0)
        return;
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    const unsigned long long ms
        = (unsigned long long)now.tv_sec * 1000ULL + (unsigned long long)now.tv_nsec / 1000000ULL;

    size_t length = 0;
    appendBytes(s.path, sizeof s.path, length, s.folder, s.folderLength);
    appendBytes(s.path, sizeof s.path, length, "/", 1);
    appendNumber(s.path, sizeof s.path, length, ms);
    appendBytes(s.path, sizeof s.path, length, "-", 1);
    appendNumber(s.path, sizeof s.path, length, (unsigned long long)count);
    appendBytes(s.path, sizeof s.path, length, ".signal", 7);
    // O_EXCL refuses an existing file, so an earlier report is never overwritten.
    const int fd = open(s.path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return;

    char line[64];
    writeAll(fd, s.header, s.headerLength);
    size_t lineLength = 0;
    appendBytes(line, sizeof line, lineLength, "SIGNAL=", 7);
    appendNumber(line, sizeof line, lineLength, (unsigned long long)signal);
    appendBytes(line, sizeof line, lineLength, "\nTIME=", 6);
    appendNumber(line, sizeof line, lineLength, ms);
    // This must stay the last field: reportFromSignalFile() takes each later non-empty line as a
    // frame.
    appendBytes(line, sizeof line, lineLength, "\nSTACK_TRACE\n", 13);
    writeAll(fd, line, lineLength);
    // backtrace() was called once at installation, so its library is loaded and it allocates no
    // more; backtrace_symbols_fd writes the symbols without allocating.
    const int frames = ::backtrace(s.frames, kMaxFrames);
    backtrace_symbols_fd(s.frames, frames, fd);
    close(fd);
}

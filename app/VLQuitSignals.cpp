/*
 * Turns SIGTERM and SIGINT into a Qt signal by way of a pipe: the handler writes the signal's
 * number as one byte, and a socket notifier has readSignal() fetch it in the event loop, where
 * ordinary code may run. The pipe is process-wide, so a signal that arrives after catchEarly() but
 * before the object exists waits in it.
 */
#include "app/VLQuitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcQuitSignals, "vl.app.signals")

int g_pipe[2] = { -1, -1 };
const int kSignals[] = { SIGTERM, SIGINT };

// Async-signal-safe: one write, errno kept.
void onSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

void VLQuitSignals::catchEarly()
{
    if (g_pipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in
    // readSignal() ends once the pipe is empty.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcQuitSignals) << "no pipe for the quit signals:" << strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signalNumber : kSignals)
        sigaction(signalNumber, &action, nullptr);
}

VLQuitSignals::VLQuitSignals(QObject *parent)
    : QObject(parent)
{
    catchEarly();
    if (g_pipe[0] < 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &VLQuitSignals::readSignal);
}

VLQuitSignals::~VLQuitSignals()
{
    if (!m_notifier)
        return;
    // The default actions come back first, so that no handler writes to a closed descriptor.
    for (int signalNumber : kSignals)
        std::signal(signalNumber, SIG_DFL);
    // The notifier goes before the descriptor it watches.
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    // With -1 here, a later catchEarly() makes a new pipe.
    g_pipe[0] = g_pipe[1] = -1;
}

void VLQuitSignals::readSignal()
{
    unsigned char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1) {
        qCInfo(lcQuitSignals) << "quitting on signal" << byte;
        m_received = true;
        emit quitRequested(byte);
    }
}

// SIGTERM, SIGHUP and SIGINT end the program. The signal handler only writes
// a byte into a socket pair; a watcher thread waiting on it asks the event
// loop to end the program and, when the loop does not answer in time, ends
// the process itself.
#include "platform/process_signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace kodrel {

namespace {
int signalPipe[2] = {-1, -1};

void OnTerminationSignal(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

// Blocks until a termination signal arrives; false when the pipe fails.
bool AwaitTerminationSignal()
{
    char byte = 0;
    for (;;) {
        const auto got = ::read(signalPipe[0], &byte, 1);
        if (got == 1)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}
} // namespace

void EndOnTerminationSignals(QObject* owner, std::function<void()> end, std::function<void()> lastResort,
                             std::chrono::milliseconds grace)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return;
    std::thread([owner, end = std::move(end), lastResort = std::move(lastResort), grace] {
        if (!AwaitTerminationSignal())
            return;
        QMetaObject::invokeMethod(owner, end, Qt::QueuedConnection);
        std::this_thread::sleep_for(grace);
        lastResort();
        std::_Exit(0);
    }).detach();
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGHUP, SIGINT})
        sigaction(signal, &action, nullptr);
}

} // namespace kodrel

// Runs a piece of a test in a child process: for limits that must not touch
// the test process (file-size limit), for a user without root's rights, and
// for several copies of the program writing the same files at once.
#pragma once

#include <csignal>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kodrel::test {

// A user and group that own nothing here.
inline constexpr uid_t kNobody = 65534;

// Starts the body in a child process; its result (0 to 255) becomes the
// child's exit code.
inline pid_t StartChild(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        int result = 255;
        try {
            result = body();
        } catch (...) {
        }
        std::_Exit(result);
    }
    return child;
}

// Waits for a child; its exit code, or -1 when a signal ended it.
inline int WaitForChild(pid_t child)
{
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int RunInChild(const std::function<int()>& body)
{
    return WaitForChild(StartChild(body));
}

// Runs the body as a user without root's rights, so that access rights count
// (the test process itself may run as root).
inline int RunAsOrdinaryUser(const std::function<int()>& body)
{
    return RunInChild([&body] {
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            return 254;
        return body();
    });
}

// Runs the body with a file-size limit, the limit's signal ignored as the
// program ignores it.
inline int RunWithFileSizeLimit(rlim_t bytes, const std::function<int()>& body)
{
    return RunInChild([bytes, &body] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return 254;
        return body();
    });
}

} // namespace kodrel::test

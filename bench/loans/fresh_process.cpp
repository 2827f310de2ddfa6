/*
 * Forks and execs a program with its standard output on a pipe and parses what it prints into
 * numbers; the platform set during preparation reaches the samples because children inherit the
 * environment.
 */
#include "fresh_process.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kodrel::bench {

std::vector<double> RunFreshProcess(const std::string& program, const std::vector<std::string>& arguments,
                                    long& peakKilobytes)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    std::string output;
    char buffer[256];
    // Drains the pipe before waiting, since a child with more output than the pipe holds would
    // block and never exit.
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<size_t>(n));
    ::close(pipeEnds[0]);
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    // A failed exec also ends here, through exit code 127, and leaves the peak untouched.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    peakKilobytes = std::max(peakKilobytes, usage.ru_maxrss);
    std::vector<double> values;
    std::istringstream words(output);
    for (double value = 0; words >> value;)
        values.push_back(value);
    return values;
}

// Sorts its own copy and needs at least one value: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string PrepareSamplesOfThisProgram()
{
    // The final 0 keeps a platform already set in the environment.
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr)
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    char self[4096];
    // readlink adds no terminating zero, so the returned length bounds the string.
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    return length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
}

} // namespace kodrel::bench

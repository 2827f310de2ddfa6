// A termination signal ends the program from its event loop, and also when a
// command keeps the loop from answering. Each case runs in a child process.
#include "platform/process_signals.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

using namespace kodrel;
using namespace std::chrono_literals;

namespace {

void Say(const char* text)
{
    std::fputs(text, stderr);
    std::fflush(stderr);
}

// Installs the handling in a fresh application, raises the signal, then
// runs the event loop or stays busy without it.
void RunUntilSignalled(int signal, bool loopAnswers)
{
    int argc = 1;
    char name[] = "kodrel";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    EndOnTerminationSignals(
        &application, [] { Say("ended by the event loop\n"), std::_Exit(0); },
        [] { Say("lights restored without the event loop\n"); }, 200ms);
    ::kill(::getpid(), signal);
    if (loopAnswers) {
        application.exec();
    } else {
        std::this_thread::sleep_for(5s); // a long command that handles no messages
    }
    std::_Exit(3);
}

TEST(TerminationSignalsDeathTest, EachSignalEndsTheProgramFromItsEventLoop)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        EXPECT_EXIT(RunUntilSignalled(signal, true), testing::ExitedWithCode(0),
                    "^ended by the event loop\n$")
            << signal;
    }
}

TEST(TerminationSignalsDeathTest, AProgramBusyInACommandStillEndsWithTheLightsRestored)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunUntilSignalled(SIGTERM, false), testing::ExitedWithCode(0),
                "^lights restored without the event loop\n$");
}

} // namespace

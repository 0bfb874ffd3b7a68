#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <thread>

#include "cli/run_bound_linux.h"

namespace {

using namespace std::chrono_literals;

// Stands for a library call that never returns.
[[noreturn]] void BlockForever() {
    for (;;) {
        std::this_thread::sleep_for(1h);
    }
}

struct BoundCase {
    const char* name;
    bool stateRead;
    EndpointVolumeState state;
    int status;
};

TEST(RunWatchdogTest, EndsARunThatOutlastsItsBoundWithWhatWasRead) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase cases[] = {
        {"nothing read yet", false, {}, 255},
        {"not muted", true, {80, false}, 180},
        {"muted", true, {30, true}, 30},
        {"muted at full", true, {100, true}, 201},
    };
    for (const BoundCase& boundCase : cases) {
        SCOPED_TRACE(boundCase.name);
        EXPECT_EXIT(
            {
                RunWatchdog watchdog(RunClock::now() + 50ms);
                if (boundCase.stateRead) {
                    watchdog.StateRead(boundCase.state);
                }
                BlockForever();
            },
            testing::ExitedWithCode(boundCase.status), "");
    }
}

// A caller can start the tool with every signal blocked and SIGALRM ignored; both are inherited.
TEST(RunWatchdogTest, HoldsWhateverTheCallerDidWithSignals) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_BLOCK, &all, nullptr);
            signal(SIGALRM, SIG_IGN);
            RunWatchdog watchdog(RunClock::now() + 50ms);
            watchdog.StateRead({50, false});
            BlockForever();
        },
        testing::ExitedWithCode(150), "");
}

// Another process's SIGALRM is no bound.
TEST(RunWatchdogTest, IgnoresASignalThatItsTimerDidNotRaise) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A bound that no busy machine brings within the test's life: only the stray signal could end it.
            RunWatchdog watchdog(RunClock::now() + 1h);
            kill(getpid(), SIGALRM);
            std::this_thread::sleep_for(100ms);
            std::exit(watchdog.Armed() ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
}

TEST(LaunchTimeTest, CountsFromTheImagesStartNotFromItsFirstCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::this_thread::sleep_for(300ms);
            const auto sinceLaunch = RunClock::now() - LaunchTime();
            std::exit(sinceLaunch >= 300ms && sinceLaunch < 5s ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(RunWatchdogTest, LetsARunThatEndsInTimeEndItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // Ended long before its bound, however busy the machine; the sleep outlasts the bound.
            const RunClock::time_point bound = RunClock::now() + 1s;
            { RunWatchdog watchdog(bound); }
            std::this_thread::sleep_until(bound + 200ms);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace

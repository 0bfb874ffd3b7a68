/*
 * Runs the watchdog in child processes, because its effect is to end the process with an exit
 * status. Each child arms it 50 ms ahead. One test then blocks and expects the status of whatever
 * state was handed over, or 255 if none was; the other destroys the watchdog first and expects its
 * own status.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cli/run_bound.h"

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
    // This style runs the test program afresh for each child instead of only forking it, which
    // suits code that uses threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const BoundCase cases[] = {
        {"nothing read yet", false, {}, 255},
        {"not muted", true, {0.8f, 0}, 180},
        {"muted", true, {0.3f, 1}, 30},
        {"muted at full", true, {1.0f, 1}, 201},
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

TEST(RunWatchdogTest, LetsARunThatEndsInTimeEndItself) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            { RunWatchdog watchdog(RunClock::now() + 50ms); }
            std::this_thread::sleep_for(200ms);
            std::exit(7);
        },
        testing::ExitedWithCode(7), "");
}

}  // namespace

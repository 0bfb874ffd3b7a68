#pragma once

#include <signal.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "cli/run_bound.h"

using RunClock = std::chrono::steady_clock;

struct RunDeadlines {
    RunClock::time_point stateReadBy;
    RunClock::time_point runEndsBy;
};

RunDeadlines DeadlinesFromStart(RunClock::time_point start);

// When the program's image started, after its exec, on the run's clock: whatever a preloaded library or a
// constructor does first counts against the bound; what the process did before the exec does not.
RunClock::time_point LaunchTime();

// Ends the process at the run's bound, whatever a library is doing then (an X display or a file that
// never answers can hold libpulse before any deadline of the tool's applies): with the status of the
// state read by then, or the failure status when none was, since nothing has been changed before.
// A kernel timer raises SIGALRM at the bound; it needs no thread and no descriptor, and the caller's
// blocked or ignored SIGALRM is overridden.
class RunWatchdog final : public StateListener {
public:
    explicit RunWatchdog(RunClock::time_point bound);
    ~RunWatchdog();
    RunWatchdog(const RunWatchdog&) = delete;
    RunWatchdog& operator=(const RunWatchdog&) = delete;

    // False when the timer could not be had (the caller's limit on pending signals, say): then nothing
    // holds the run to its bound.
    bool Armed() const { return armed_; }
    void StateRead(const EndpointVolumeState& state) override;

private:
    static void AtBound(int signal, siginfo_t* info, void* context);

    std::atomic<std::uint8_t> statusAtBound_;
    timer_t timer_{};
    bool armed_ = false;
};

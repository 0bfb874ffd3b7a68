#include "cli/run_bound.h"

#include <signal.h>
#include <unistd.h>

#include "cli/exit_status.h"

RunDeadlines DeadlinesFromStart(RunClock::time_point start) {
    const RunClock::time_point end = start + kRunTimeLimit;
    return {end - kChangesTimeReserve, end};
}

RunWatchdog::RunWatchdog(RunClock::time_point bound) : statusAtBound_(EightBitExitStatus(kGenericFailureStatus)) {
    sigevent expiry{};
    expiry.sigev_notify = SIGEV_THREAD;
    expiry.sigev_notify_function = Expire;
    expiry.sigev_value.sival_ptr = this;
    // The steady clock is CLOCK_MONOTONIC on Linux.
    const auto sinceBoot = std::chrono::duration_cast<std::chrono::nanoseconds>(bound.time_since_epoch()).count();
    itimerspec due{};
    due.it_value.tv_sec = static_cast<time_t>(sinceBoot / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(sinceBoot % 1'000'000'000);
    armed_ = timer_create(CLOCK_MONOTONIC, &expiry, &timer_) == 0;
    if (armed_ && timer_settime(timer_, TIMER_ABSTIME, &due, nullptr) != 0) {
        timer_delete(timer_);
        armed_ = false;
    }
}

RunWatchdog::~RunWatchdog() {
    // Should it expire meanwhile, it ends with the very status that the run returns.
    if (armed_) {
        timer_delete(timer_);
    }
}

void RunWatchdog::StateRead(const EndpointVolumeState& state) {
    statusAtBound_ = EightBitExitStatus(EncodeExitStatus(state));
}

void RunWatchdog::Expire(union sigval watchdog) {
    // The main thread may be anywhere, inside a library too: nothing but an immediate exit is safe.
    _exit(static_cast<RunWatchdog*>(watchdog.sival_ptr)->statusAtBound_);
}

StateReading WatchedControl::ReadState() {
    const StateReading found = control_.ReadState();
    if (found.status == 0) {
        watchdog_.StateRead(found.state);
    }
    return found;
}

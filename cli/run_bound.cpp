#include "cli/run_bound.h"

#include <unistd.h>

#include "cli/exit_status.h"

RunDeadlines DeadlinesFromStart(RunClock::time_point start) {
    const RunClock::time_point end = start + kRunTimeLimit;
    return {end - kChangesTimeReserve, end};
}

RunWatchdog::RunWatchdog(RunClock::time_point bound)
    : statusAtBound_(EightBitExitStatus(kGenericFailureStatus)), thread_([this, bound] { Watch(bound); }) {}

RunWatchdog::~RunWatchdog() {
    {
        const std::lock_guard lock(mutex_);
        runFinished_ = true;
    }
    finished_.notify_one();
    thread_.join();
}

void RunWatchdog::StateRead(const EndpointVolumeState& state) {
    const std::lock_guard lock(mutex_);
    statusAtBound_ = EightBitExitStatus(EncodeExitStatus(state));
}

void RunWatchdog::Watch(RunClock::time_point bound) {
    std::unique_lock lock(mutex_);
    if (!finished_.wait_until(lock, bound, [this] { return runFinished_; })) {
        // The main thread may be anywhere, inside a library too: nothing but an immediate exit is safe.
        _exit(statusAtBound_);
    }
}

StateReading WatchedControl::ReadState() {
    const StateReading found = control_.ReadState();
    if (found.status == 0) {
        watchdog_.StateRead(found.state);
    }
    return found;
}

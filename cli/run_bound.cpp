/*
 * Derives a run's two deadlines from its start and enforces the later one from a second thread.
 * That thread waits on a pipe: a byte from the destructor ends it, while reaching the bound exits
 * the process. The exit status is a failure until a successful ReadState hands over its state.
 */
#include "cli/run_bound.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "cli/exit_status.h"

RunDeadlines DeadlinesFromStart(RunClock::time_point start) {
    const RunClock::time_point end = start + kRunTimeLimit;
    // With the 4.8 s limit and 0.5 s reserve, the state is due 4.3 s after start.
    return {end - kChangesTimeReserve, end};
}

RunWatchdog::RunWatchdog(RunClock::time_point bound)
    : bound_(bound), statusAtBound_(EightBitExitStatus(kGenericFailureStatus)) {
    watching_ = pipe2(runEnded_, O_CLOEXEC) == 0 && pthread_create(&thread_, nullptr, Watch, this) == 0;
}

RunWatchdog::~RunWatchdog() {
    if (watching_) {
        const char ended = 1;
        while (write(runEnded_[1], &ended, 1) < 0 && errno == EINTR) {
        }
        // Joined before the pipe closes, since the thread polls it and reads this object.
        pthread_join(thread_, nullptr);
    }
    for (const int end : runEnded_) {
        if (end >= 0) {
            close(end);
        }
    }
}

void RunWatchdog::StateRead(const EndpointVolumeState& state) {
    statusAtBound_ = EightBitExitStatus(EncodeExitStatus(state));
}

void* RunWatchdog::Watch(void* watchdog) {
    auto& self = *static_cast<RunWatchdog*>(watchdog);
    pollfd runEnded{self.runEnded_[0], POLLIN, 0};
    for (;;) {
        // Recomputed on every pass, so a wait interrupted by a signal does not postpone the bound.
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(self.bound_ - RunClock::now()).count();
        if (left <= 0) {
            // The main thread may be anywhere, inside a library too: nothing but an immediate exit is safe.
            _exit(self.statusAtBound_);
        }
        const timespec wait{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
        if (ppoll(&runEnded, 1, &wait, nullptr) > 0) {
            return nullptr;
        }
    }
}

StateReading WatchedControl::ReadState() {
    const StateReading found = control_.ReadState();
    if (found.status == 0) {
        watchdog_.StateRead(found.state);
    }
    return found;
}

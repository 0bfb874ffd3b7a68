#include "cli/run_bound_linux.h"

#include <unistd.h>

#include "cli/exit_status.h"

namespace {

// The moment the program's own image started: the first code that the loader runs in the process after
// the exec, ahead of every preloaded library's and every constructor's start-up, which count against the
// bound. Nothing the process did before its exec counts (a shell that slept and then exec'd the tool).
// A record that must exist before any other code can run has to be a static one.
timespec imageStarted{};

void RecordImageStart(int, char**, char**) { clock_gettime(CLOCK_MONOTONIC, &imageStarted); }

// The executable's pre-initialisation array: the dynamic loader runs it before any shared object's
// initialiser.
[[gnu::used, gnu::section(".preinit_array")]] void (*const recordImageStart)(int, char**, char**) = RecordImageStart;

}  // namespace

RunDeadlines DeadlinesFromStart(RunClock::time_point start) {
    const RunClock::time_point end = start + kRunTimeLimit;
    return {end - kChangesTimeReserve, end};
}

RunClock::time_point LaunchTime() {
    // The run's clock is CLOCK_MONOTONIC too. Should the record never have run, the first call is the start.
    if (imageStarted.tv_sec == 0 && imageStarted.tv_nsec == 0) {
        return RunClock::now();
    }
    return RunClock::time_point(std::chrono::duration_cast<RunClock::duration>(
        std::chrono::seconds(imageStarted.tv_sec) + std::chrono::nanoseconds(imageStarted.tv_nsec)));
}

RunWatchdog::RunWatchdog(RunClock::time_point bound)
    : statusAtBound_(EightBitExitStatus(kGenericFailureStatus)) {
    struct sigaction atBound {};
    atBound.sa_sigaction = AtBound;
    atBound.sa_flags = SA_SIGINFO;
    sigfillset(&atBound.sa_mask);
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    sigevent notify{};
    notify.sigev_notify = SIGEV_SIGNAL;
    notify.sigev_signo = SIGALRM;
    notify.sigev_value.sival_ptr = this;
    if (sigaction(SIGALRM, &atBound, nullptr) != 0 || sigprocmask(SIG_UNBLOCK, &alarm, nullptr) != 0 ||
        timer_create(CLOCK_MONOTONIC, &notify, &timer_) != 0) {
        return;
    }
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(bound.time_since_epoch()).count();
    itimerspec at{};
    at.it_value = {static_cast<time_t>(sinceEpoch / 1'000'000'000), static_cast<long>(sinceEpoch % 1'000'000'000)};
    armed_ = timer_settime(timer_, TIMER_ABSTIME, &at, nullptr) == 0;
    if (!armed_) {
        timer_delete(timer_);
    }
}

RunWatchdog::~RunWatchdog() {
    if (!armed_) {
        return;
    }
    // Ignoring the signal also discards one already raised: none may reach a watchdog that is gone.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGALRM, &ignore, nullptr);
    timer_delete(timer_);
}

void RunWatchdog::StateRead(const EndpointVolumeState& state) {
    statusAtBound_ = EightBitExitStatus(EncodeExitStatus(state));
}

void RunWatchdog::AtBound(int, siginfo_t* info, void*) {
    // The run may be anywhere, inside a library too: nothing but an immediate exit is safe.
    if (info != nullptr && info->si_code == SI_TIMER) {
        _exit(static_cast<RunWatchdog*>(info->si_value.sival_ptr)->statusAtBound_);
    }
}

#include "cli/run_bound_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "cli/exit_status.h"

namespace {

std::chrono::nanoseconds SinceBoot(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Field 22 of /proc/self/stat: the start, in clock ticks since boot (CLOCK_BOOTTIME). The command name
// before it may hold blanks and parentheses, so the fields are counted from its closing one.
bool ReadStartTicks(unsigned long long& ticks) {
    const int stat = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
    if (stat < 0) {
        return false;
    }
    char text[1024];
    const ssize_t length = read(stat, text, sizeof text - 1);
    close(stat);
    if (length <= 0) {
        return false;
    }
    text[length] = '\0';
    const char* field = std::strrchr(text, ')');
    // The fields after the name start at the third, the state.
    for (int number = 2; field != nullptr && number < 22; ++number) {
        field = std::strchr(field + 1, ' ');
    }
    if (field == nullptr) {
        return false;
    }
    char* end = nullptr;
    ticks = std::strtoull(field + 1, &end, 10);
    return end != field + 1;
}

}  // namespace

RunDeadlines DeadlinesFromStart(RunClock::time_point start) {
    const RunClock::time_point end = start + kRunTimeLimit;
    return {end - kChangesTimeReserve, end};
}

RunClock::time_point LaunchTime() {
    const RunClock::time_point now = RunClock::now();
    const std::chrono::nanoseconds bootNow = SinceBoot(CLOCK_BOOTTIME);
    unsigned long long ticks = 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ReadStartTicks(ticks) || ticksPerSecond <= 0) {
        return now;
    }
    // The ticks are whole: the start found is at most one tick early, which only shortens the run.
    const auto started = std::chrono::nanoseconds(
        static_cast<std::int64_t>(ticks / ticksPerSecond) * 1'000'000'000 +
        static_cast<std::int64_t>(ticks % ticksPerSecond) * 1'000'000'000 / ticksPerSecond);
    if (started > bootNow) {
        return now;
    }
    return now - std::chrono::duration_cast<RunClock::duration>(bootNow - started);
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

// The control that stands beside a run of the program: armed, like the program's bound, for 4.8 s after
// its own image started, it sleeps until then and exits. Started through the same wrappers at the same
// moment, it ends as late as the machine lets a process that wakes at that instant end: a run that
// outlives it, each counted from its own start, by more than the time an exit takes missed its bound.
// Its own clock and its own figure, so that a fault in the program's bound cannot move the control with it.
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr long kBoundMilliseconds = 4800;

timespec imageStarted{};

void RecordImageStart(int, char**, char**) { clock_gettime(CLOCK_MONOTONIC, &imageStarted); }

[[gnu::used, gnu::section(".preinit_array")]] void (*const recordImageStart)(int, char**, char**) = RecordImageStart;

}  // namespace

int main() {
    timespec wake = imageStarted;
    wake.tv_sec += kBoundMilliseconds / 1000;
    wake.tv_nsec += kBoundMilliseconds % 1000 * 1'000'000;
    if (wake.tv_nsec >= 1'000'000'000) {
        wake.tv_sec += 1;
        wake.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    _exit(0);
}

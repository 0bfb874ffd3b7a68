// The control beside a held run of the program: given the instant of the run's bound (CLOCK_MONOTONIC
// seconds and nanoseconds, which the test takes from the run's recorded start and its own figure, so
// that a fault in the program's bound cannot move the control with it), it sleeps until then and exits.
// It ends as late as the machine lets a process end that wakes at that instant: a run that ends later
// than every control armed for its bound, by more than the time an exit takes, missed its bound.
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    timespec wake{};
    wake.tv_sec = std::strtoll(argv[1], nullptr, 10);
    wake.tv_nsec = std::strtol(argv[2], nullptr, 10);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    _exit(0);
}

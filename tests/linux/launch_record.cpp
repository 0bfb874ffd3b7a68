// Preloaded into every run of the program: writes "PID SECONDS NANOSECONDS" of
// CLOCK_MONOTONIC, as the process's image starts, to the descriptor that MASTERVOL_LAUNCH_RECORD_FD
// names. A new process on a busy machine waits for a core as long as the machine pleases before its image
// starts; the program's bound counts from that start, so the tests judge each end from it. Marked to be
// initialised first (-z initfirst), it runs just before the program's own start record, ahead of every
// other library's initialiser, which may take a while on a busy machine; before libc's own, too, so it
// reads the environment that the loader passes and formats by hand. Every program of a wrapper chain
// records: the run's launch is the last record of the process that the test started, which every
// wrapper here execs in its place.
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr char kRecordVariable[] = "MASTERVOL_LAUNCH_RECORD_FD=";

// Writes number's digits before end; returns where they begin.
char* Digits(long long number, char* end) {
    do {
        *--end = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number > 0);
    return end;
}

[[gnu::constructor]] void RecordLaunch(int, char**, char** environment) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    int descriptor = -1;
    for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, kRecordVariable, sizeof kRecordVariable - 1) == 0) {
            descriptor = 0;
            for (const char* digit = *entry + sizeof kRecordVariable - 1; *digit >= '0' && *digit <= '9'; ++digit) {
                descriptor = descriptor * 10 + (*digit - '0');
            }
        }
    }
    if (descriptor < 0) {
        return;
    }
    char line[64];
    char* const end = line + sizeof line;
    char* start = end;
    *--start = '\n';
    start = Digits(now.tv_nsec, start);
    *--start = ' ';
    start = Digits(now.tv_sec, start);
    *--start = ' ';
    start = Digits(getpid(), start);
    // A run whose launch is not on record fails its test, if its end needs judging.
    (void)!write(descriptor, start, static_cast<size_t>(end - start));
}

}  // namespace

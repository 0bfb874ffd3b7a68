// A clock that the tests move: preloaded into the Linux program, it stands in for libpulse's
// pa_rtclock_now, the clock of the program's own deadlines. It runs true until the file named by
// MASTERVOL_TEST_CLOCK appears (a test writes it when a chosen frame passes); from then on it reads
// SECONDS after the program's launch, and runs on from there, or stands still there when the file says
// "SECONDS frozen". The run's watchdog keeps the true time.
// It also stands for a preloaded library that is slow to start: its constructor takes the milliseconds
// that MASTERVOL_TEST_LOAD_DELAY_MS gives, before the program's own code runs.
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

namespace {

pa_usec_t Reading(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<pa_usec_t>(now.tv_sec) * PA_USEC_PER_SEC + static_cast<pa_usec_t>(now.tv_nsec) / 1000;
}

pa_usec_t TrueNow() { return Reading(CLOCK_MONOTONIC); }

struct Jump {
    bool made = false;
    bool frozen = false;
    pa_usec_t trueTimeAt = 0;
    pa_usec_t readsAt = 0;
};

bool ReadJump(const char* path, pa_usec_t launchedAt, pa_usec_t now, Jump& jump) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) {
        return false;
    }
    double seconds = 0;
    char word[16] = "";
    const int fields = std::fscanf(file, "%lf %15s", &seconds, word);
    std::fclose(file);
    if (fields < 1) {
        return false;
    }
    const auto sinceLaunch = static_cast<pa_usec_t>(seconds * PA_USEC_PER_SEC);
    jump = {true, std::strcmp(word, "frozen") == 0, now, launchedAt + sinceLaunch};
    return true;
}

// The program's launch, as near as a preloaded library can see it: the program records its own first
// thing after its exec, and this constructor runs right after that, before any code of the program's own
// and before the slow start below.
pa_usec_t launch = 0;

__attribute__((constructor)) void RecordLaunchThenDelayLoading() {
    launch = TrueNow();
    if (const char* delay = std::getenv("MASTERVOL_TEST_LOAD_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    }
}

}  // namespace

extern "C" pa_usec_t pa_rtclock_now(void) {
    static Jump jump;
    const pa_usec_t now = TrueNow();
    const char* path = std::getenv("MASTERVOL_TEST_CLOCK");
    if (!jump.made && (path == nullptr || !ReadJump(path, launch, now, jump))) {
        return now;
    }
    return jump.frozen ? jump.readsAt : jump.readsAt + (now - jump.trueTimeAt);
}

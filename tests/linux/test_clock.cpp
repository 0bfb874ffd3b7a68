// A clock that the tests move: preloaded into the Linux program, it stands in for libpulse's
// pa_rtclock_now, the clock of the program's own deadlines. It runs true until the file named by
// MASTERVOL_TEST_CLOCK appears (a test writes it when a chosen frame passes); from then on it reads
// SECONDS after the process's launch, and runs on from there, or stands still there when the file says
// "SECONDS frozen". The run's watchdog keeps the true time.
// It also stands for a preloaded library that is slow to start: its constructor takes the milliseconds
// that MASTERVOL_TEST_LOAD_DELAY_MS gives, before the program's own code runs. And for a libpulse built
// with its system socket elsewhere: where MASTERVOL_TEST_SYSTEM_SOCKET is set, libpulse's report of the
// place it tried last says that place for the system socket.
#include <dlfcn.h>
#include <pulse/context.h>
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

// The process's launch, on the monotonic clock: the kernel records it in clock ticks since boot, field 22
// of /proc/self/stat, and the program's deadlines count from it, so a slow start-up (a loaded machine, a
// sanitizer's runtime) cannot shift a test's times against them. The first reading where /proc is missing.
pa_usec_t LaunchOr(pa_usec_t first) {
    char text[1024] = "";
    std::FILE* stat = std::fopen("/proc/self/stat", "r");
    if (stat == nullptr) {
        return first;
    }
    text[std::fread(text, 1, sizeof text - 1, stat)] = '\0';
    std::fclose(stat);
    // The command name before the fields may hold blanks and parentheses: count from its closing one.
    const char* afterName = std::strrchr(text, ')');
    // Fields 3 to 21 passed over, then the start.
    constexpr const char* kStartField = "%*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu";
    unsigned long long ticks = 0;
    if (afterName == nullptr || std::sscanf(afterName + 1, kStartField, &ticks) != 1) {
        return first;
    }
    const pa_usec_t sinceBoot = Reading(CLOCK_BOOTTIME);
    const pa_usec_t launchedAfterBoot = ticks * PA_USEC_PER_SEC / static_cast<pa_usec_t>(sysconf(_SC_CLK_TCK));
    return TrueNow() - (sinceBoot - launchedAfterBoot);
}

struct Jump {
    bool made = false;
    bool frozen = false;
    pa_usec_t trueTimeAt = 0;
    pa_usec_t readsAt = 0;
};

bool ReadJump(const char* path, pa_usec_t first, pa_usec_t now, Jump& jump) {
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
    jump = {true, std::strcmp(word, "frozen") == 0, now, LaunchOr(first) + sinceLaunch};
    return true;
}

__attribute__((constructor)) void DelayLoading() {
    if (const char* delay = std::getenv("MASTERVOL_TEST_LOAD_DELAY_MS")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(delay)));
    }
}

}  // namespace

extern "C" pa_usec_t pa_rtclock_now(void) {
    static const pa_usec_t first = TrueNow();
    static Jump jump;
    const pa_usec_t now = TrueNow();
    const char* path = std::getenv("MASTERVOL_TEST_CLOCK");
    if (!jump.made && (path == nullptr || !ReadJump(path, first, now, jump))) {
        return now;
    }
    return jump.frozen ? jump.readsAt : jump.readsAt + (now - jump.trueTimeAt);
}

extern "C" const char* pa_context_get_server(const pa_context* context) {
    using Report = const char* (*)(const pa_context*);
    static const auto libpulses = reinterpret_cast<Report>(dlsym(RTLD_NEXT, "pa_context_get_server"));
    const char* server = libpulses(context);
    const char* systemSocket = std::getenv("MASTERVOL_TEST_SYSTEM_SOCKET");
    if (systemSocket != nullptr && server != nullptr && std::strcmp(server, "/var/run/pulse/native") == 0) {
        return systemSocket;
    }
    return server;
}

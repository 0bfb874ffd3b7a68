// The floor that libpulse sets for any client of the tool's kind: load libpulse, connect, read the
// default sink, disconnect. With "--skip-teardown" it ends the process as soon as the sink is read,
// to measure what an orderly disconnect costs; with "--bound" after it, it first arms the run's bound
// as the tool does, to measure what that costs.
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <cstring>

#include "cli/run_bound_linux.h"

namespace {

void SinkRead(pa_context*, const pa_sink_info*, int, void* done) { *static_cast<bool*>(done) = true; }

int ReadDefaultSink(bool skipTeardown) {
    pa_mainloop* mainloop = pa_mainloop_new();
    pa_context* context = pa_context_new(pa_mainloop_get_api(mainloop), "pulse_floor");
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return 1;
    }
    while (pa_context_get_state(context) != PA_CONTEXT_READY) {
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || pa_mainloop_iterate(mainloop, 1, nullptr) < 0) {
            return 1;
        }
    }
    bool done = false;
    pa_operation_unref(pa_context_get_sink_info_by_name(context, "@DEFAULT_SINK@", SinkRead, &done));
    while (!done) {
        if (pa_mainloop_iterate(mainloop, 1, nullptr) < 0) {
            return 1;
        }
    }
    if (skipTeardown) {
        _exit(0);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_mainloop_free(mainloop);
    return 0;
}

}  // namespace

int main(int argumentCount, char** arguments) {
    const bool skipTeardown = argumentCount > 1 && std::strcmp(arguments[1], "--skip-teardown") == 0;
    if (argumentCount > 2 && std::strcmp(arguments[2], "--bound") == 0) {
        RunWatchdog watchdog(DeadlinesFromStart(LaunchTime()).runEndsBy);
        return watchdog.Armed() ? ReadDefaultSink(skipTeardown) : 1;
    }
    return ReadDefaultSink(skipTeardown);
}

#include "endpoint/pulse_endpoint_volume.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "endpoint/channel_volume.h"

namespace {

// The mainloop's clock, pa_rtclock_now, and the steady clock are both CLOCK_MONOTONIC on Linux.
pa_usec_t PulseTime(std::chrono::steady_clock::time_point time) {
    return static_cast<pa_usec_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count());
}

ControlStatus FailureFrom(int pulseError) {
    return -(pulseError > 0 ? pulseError : PA_ERR_UNKNOWN);
}

// Sets XDG_RUNTIME_DIR to the folder that a login sets for the user, where it exists and the variable
// names another. libpulse itself judges the folder: its owner, by the real user id, and its socket, by
// connecting to it.
bool UseLoginRuntimeFolder() {
    char login[32];
    std::snprintf(login, sizeof login, "/run/user/%u", static_cast<unsigned>(getuid()));
    struct stat found {};
    const char* named = std::getenv("XDG_RUNTIME_DIR");
    return stat(login, &found) == 0 && S_ISDIR(found.st_mode) && (named == nullptr || std::strcmp(named, login) != 0) &&
           setenv("XDG_RUNTIME_DIR", login, 1) == 0;
}

// Puts a variable back as it was. A string of the process's own environment stays where it is when its
// variable is unset or set again.
void RestoreVariable(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

void PulseEndpointVolumeControl::StoreSink(pa_context*, const pa_sink_info* info, int, void* sink) {
    if (info != nullptr) {
        *static_cast<Sink*>(sink) = {true, info->index, info->volume, info->mute != 0};
    }
}

template <typename Predicate>
bool PulseEndpointVolumeControl::IterateUntil(Predicate done) {
    while (!done()) {
        const pa_usec_t now = pa_rtclock_now();
        if (now >= deadline_) {
            return false;
        }
        if (pa_mainloop_prepare(mainloop_, static_cast<int>(deadline_ - now)) < 0 || pa_mainloop_poll(mainloop_) < 0 ||
            pa_mainloop_dispatch(mainloop_) < 0) {
            return false;
        }
    }
    return true;
}

bool PulseEndpointVolumeControl::WaitFor(pa_operation* operation) {
    if (operation == nullptr) {
        return false;
    }
    const bool finished =
        IterateUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
    pa_operation_unref(operation);
    return finished;
}

void PulseEndpointVolumeControl::Send(pa_operation* operation) {
    if (operation == nullptr) {
        return;
    }
    if (sentCount_ < sent_.size()) {
        sent_[sentCount_++] = operation;
    } else {
        pa_operation_unref(operation);
    }
}

PulseEndpointVolumeControl::PulseEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy,
                                                       std::chrono::steady_clock::time_point changesBy,
                                                       bool tearDown)
    : stateReadBy_(PulseTime(stateReadBy)), changesBy_(PulseTime(changesBy)), tearDown_(tearDown) {}

ControlStatus PulseEndpointVolumeControl::ConnectionFailure() {
    // Nothing listening, or no socket at all: libpulse says "connection refused" to both.
    foundNoServer_ = pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED;
    return FailureFrom(pa_context_errno(context_));
}

void PulseEndpointVolumeControl::DropContext() {
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// One connection, made by libpulse's own search in the environment as it stands; the places that it
// tried go into `tried`.
ControlStatus PulseEndpointVolumeControl::Connect(ConnectionAttempts& tried) {
    DropContext();
    foundNoServer_ = false;
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "mastervol");
    if (context_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    const ConnectionRecording recording(tried);
    // A tool that only reads and sets a volume never starts a sound server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return ConnectionFailure();
    }
    const bool settled = IterateUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                                                      pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (!settled) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    return pa_context_get_state(context_) == PA_CONTEXT_READY ? 0 : ConnectionFailure();
}

// The places that libpulse tries in this environment where nothing names a server: its own search with
// an empty client configuration and no X display to read one from, as libpulse makes it, so that its
// runtime folders and its system socket are what it makes of them. Local sockets are tried within the
// connect call, and nothing is waited for: where a server answers, it is left at once.
ConnectionAttempts PulseEndpointVolumeControl::PlacesTriedWithNothingNamed() {
    const char* display = std::getenv("DISPLAY");
    const char* configuration = std::getenv("PULSE_CLIENTCONFIG");
    unsetenv("DISPLAY");
    setenv("PULSE_CLIENTCONFIG", "/dev/null", 1);
    ConnectionAttempts defaults;
    DropContext();
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "mastervol");
    if (context_ != nullptr) {
        const ConnectionRecording recording(defaults);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    DropContext();
    RestoreVariable("DISPLAY", display);
    RestoreVariable("PULSE_CLIENTCONFIG", configuration);
    return defaults;
}

ControlStatus PulseEndpointVolumeControl::Open() {
    deadline_ = stateReadBy_;
    mainloop_ = pa_mainloop_new();
    if (mainloop_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    // libpulse's own search first, as every other client of the user's makes it: a server that it reaches
    // is the one, whatever else runs.
    ConnectionAttempts tried;
    ControlStatus status = Connect(tried);
    // A server that the user named and that is missing is never passed over for another.
    const bool named = std::getenv("PULSE_SERVER") != nullptr || std::getenv("PULSE_RUNTIME_PATH") != nullptr;
    if (status != 0 && foundNoServer_ && !named) {
        // libpulse tries a named server's places (from a client configuration, an X display) in place of
        // those that it tries where nothing names one, and its own of those start with the user's socket:
        // without that socket (a runtime folder that it refused) the two cannot be told apart.
        ConnectionAttempts defaults = PlacesTriedWithNothingNamed();
        const bool givenFolderRefused = defaults.count < 2 && std::getenv("XDG_RUNTIME_DIR") != nullptr;
        const auto noServerFoundNorNamed = [&] {
            return status != 0 && foundNoServer_ && (defaults.count < 2 || SamePlaces(tried, defaults));
        };
        const auto retry = [&] {
            status = Connect(tried);
            defaults = status != 0 && foundNoServer_ ? PlacesTriedWithNothingNamed() : ConnectionAttempts{};
        };
        // Cron, timers, SSH and `su` start the tool without the user's own XDG_RUNTIME_DIR (`su` keeps the
        // caller's, which libpulse refuses, as it refuses a folder that is missing or that it cannot write),
        // and the search misses the user's server: the folder that a login sets is tried, and then, where
        // the folder given was refused, the runtime link in the home, where a server started outside a
        // login keeps its socket, as libpulse finds it without a folder.
        if (noServerFoundNorNamed() && UseLoginRuntimeFolder()) {
            retry();
        }
        if (noServerFoundNorNamed() && givenFolderRefused && unsetenv("XDG_RUNTIME_DIR") == 0) {
            retry();
        }
        noServerMeant_ = noServerFoundNorNamed() && defaults.count >= 2;
    }
    if (status != 0) {
        return status;
    }
    if (!WaitFor(pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", StoreSink, &sink_))) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    return sink_.found ? 0 : FailureFrom(PA_ERR_NOENTITY);
}

StateReading PulseEndpointVolumeControl::ReadState() {
    // Called only after Open succeeded, which has found the sink.
    // The loudest channel, as the percentage that mixers show.
    const std::int32_t percent = PercentFromChannelVolume(pa_cvolume_max(&sink_.volume), PA_VOLUME_NORM);
    return {0, {percent, sink_.muted}};
}

void PulseEndpointVolumeControl::ApplyLevel(std::int32_t levelPercent) {
    // Outside 0 to 100 the sink keeps its level, as a Windows endpoint refuses such a level.
    if (!sink_.found || levelPercent < 0 || levelPercent > 100) {
        return;
    }
    // The loudest channel lands on the level and the others keep their proportion to it; from
    // silence on every channel there is no proportion left, and all channels get the level.
    pa_cvolume volume = sink_.volume;
    pa_cvolume_scale(&volume, ChannelVolumeFromPercent(levelPercent, PA_VOLUME_NORM));
    Send(pa_context_set_sink_volume_by_index(context_, sink_.index, &volume, nullptr, nullptr));
}

void PulseEndpointVolumeControl::ApplyMute(bool mute) {
    if (sink_.found) {
        Send(pa_context_set_sink_mute_by_index(context_, sink_.index, mute ? 1 : 0, nullptr, nullptr));
    }
}

void PulseEndpointVolumeControl::Close() {
    // The rest of the run, however close to its bound the state was read: a server that is slow to act
    // on the changes still gets them.
    deadline_ = changesBy_;
    // The server takes requests in order, so the level still lands before the mute.
    for (std::size_t i = 0; i < sentCount_; ++i) {
        WaitFor(sent_[i]);
    }
    sentCount_ = 0;
    if (!tearDown_) {
        return;
    }
    DropContext();
    if (mainloop_ != nullptr) {
        pa_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

#include "endpoint/pulse_endpoint_volume.h"

#include <pulse/def.h>
#include <pulse/error.h>
#include <pulse/rtclock.h>
#include <pulse/timeval.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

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

bool IsSomebodyElses(const char* path, uid_t user) {
    struct stat found {};
    return stat(path, &found) == 0 && found.st_uid != user;
}

// The folder a login sets, where it is ours and a server's socket is in it.
bool HoldsOurServer(const char* folder, uid_t user) {
    struct stat found {};
    char socket[64];
    std::snprintf(socket, sizeof socket, "%s/pulse/native", folder);
    return stat(folder, &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == user &&
           stat(socket, &found) == 0 && S_ISSOCK(found.st_mode);
}

// Cron, timers, SSH and `su` start the tool without the user's own XDG_RUNTIME_DIR (`su` keeps the
// caller's, which libpulse refuses), and libpulse then misses the user's server. Use the folder that a
// login would have set only where our server's socket is in it, and never over a server that the user
// set; a server started outside a login is found through the runtime link in the home, as libpulse
// finds it when the variable is unset.
void UseLoginRuntimeFolderUnlessOursIsSet() {
    if (std::getenv("PULSE_SERVER") != nullptr) {
        return;
    }
    // The id that libpulse checks a runtime folder's owner against.
    const uid_t user = getuid();
    const char* named = std::getenv("XDG_RUNTIME_DIR");
    if (named != nullptr && !IsSomebodyElses(named, user)) {
        return;
    }
    char folder[32];
    std::snprintf(folder, sizeof folder, "/run/user/%u", static_cast<unsigned>(user));
    if (HoldsOurServer(folder, user)) {
        setenv("XDG_RUNTIME_DIR", folder, 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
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

const char* PulseEndpointVolumeControl::PlaceTriedLastWithNoServer() const {
    return foundNoServer_ ? pa_context_get_server(context_) : nullptr;
}

ControlStatus PulseEndpointVolumeControl::ConnectionFailure() {
    // Nothing listening, or no socket at all: libpulse says "connection refused" to both.
    foundNoServer_ = pa_context_errno(context_) == PA_ERR_CONNECTIONREFUSED;
    return FailureFrom(pa_context_errno(context_));
}

ControlStatus PulseEndpointVolumeControl::Open() {
    deadline_ = stateReadBy_;
    UseLoginRuntimeFolderUnlessOursIsSet();
    mainloop_ = pa_mainloop_new();
    if (mainloop_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "mastervol");
    if (context_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    // A tool that only reads and sets a volume never starts a sound server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return ConnectionFailure();
    }
    const bool settled = IterateUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                                                      pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (!settled) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
        return ConnectionFailure();
    }
    if (!WaitFor(pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", StoreSink, &sink_))) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    return sink_.found ? 0 : FailureFrom(PA_ERR_NOENTITY);
}

StateReading PulseEndpointVolumeControl::ReadState() {
    // Called only after Open succeeded, which has found the sink. The loudest channel, as the percentage that mixers show; the scalar reports exactly that.
    const std::int32_t percent = PercentFromChannelVolume(pa_cvolume_max(&sink_.volume), PA_VOLUME_NORM);
    return {0, {LevelScalarReportingPercent(percent), sink_.muted ? 1 : 0}};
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
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
    if (mainloop_ != nullptr) {
        pa_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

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

// The folder that a login sets for the user, where it exists.
bool FindLoginRuntimeFolder(char (&folder)[32]) {
    std::snprintf(folder, sizeof folder, "/run/user/%u", static_cast<unsigned>(getuid()));
    struct stat found {};
    return stat(folder, &found) == 0 && S_ISDIR(found.st_mode);
}

// A variable of the caller's environment, set aside for one search and put back as it came. A string
// of the process's own environment stays where it is when its variable is unset or set again.
struct SetAside {
    const char* name = nullptr;
    const char* value = nullptr;
};

SetAside SetVariable(const char* name, const char* value) {
    const SetAside saved{name, std::getenv(name)};
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
    return saved;
}

void PutBack(const SetAside& saved) {
    if (saved.name != nullptr) {
        SetVariable(saved.name, saved.value);
    }
}

// Whether a search settles the choice of a server: anything but every place refusing, with no server
// behind any of them.
bool SettlesTheChoice(ControlStatus status, const ConnectionAttempts& tried) {
    return status != FailureFrom(PA_ERR_CONNECTIONREFUSED) || AnyServerThere(tried);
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

void PulseEndpointVolumeControl::QueueForClose(pa_operation* operation) {
    if (operation == nullptr) {
        return;
    }
    if (queuedCount_ < queued_.size()) {
        queued_[queuedCount_++] = operation;
    } else {
        pa_operation_unref(operation);
    }
}

PulseEndpointVolumeControl::PulseEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy,
                                                       std::chrono::steady_clock::time_point changesBy,
                                                       bool tearDown)
    : stateReadBy_(PulseTime(stateReadBy)), changesBy_(PulseTime(changesBy)), tearDown_(tearDown) {}

void PulseEndpointVolumeControl::DropContext() {
    if (context_ != nullptr) {
        pa_context_disconnect(context_);
        pa_context_unref(context_);
        context_ = nullptr;
    }
}

// One connection, made by libpulse's own search in the environment as it stands; the places that it
// tried, and what it met at each, go into `tried`.
ControlStatus PulseEndpointVolumeControl::ConnectAsLibpulseSearches(ConnectionAttempts& tried) {
    DropContext();
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "mastervol");
    if (context_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    const ConnectionRecording recording(tried, Connecting::kForReal, IsLibpulseCode);
    // A tool that only reads and sets a volume never starts a sound server of its own.
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        return FailureFrom(pa_context_errno(context_));
    }
    const bool settled = IterateUntil([this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)) ||
                                                      pa_context_get_state(context_) == PA_CONTEXT_READY; });
    if (!settled) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    return pa_context_get_state(context_) == PA_CONTEXT_READY ? 0 : FailureFrom(pa_context_errno(context_));
}

// libpulse's own search with XDG_RUNTIME_DIR naming `folder` (unset where it is null) for this search alone.
ControlStatus PulseEndpointVolumeControl::ConnectWithRuntimeFolder(const char* folder, ConnectionAttempts& tried) {
    const SetAside given = SetVariable("XDG_RUNTIME_DIR", folder);
    const ControlStatus status = ConnectAsLibpulseSearches(tried);
    PutBack(given);
    return status;
}

// The places that libpulse looks at in this environment where nothing names a server: its own search
// with no server variable, an empty client configuration and no X display to read one from, so that its
// runtime folders and its system socket are what it makes of them; without `usersFolders`, with no home,
// configuration or runtime folder of the user's either, so that it makes none. Every connection that
// it asks for is refused unasked, so nothing is connected to; local sockets are tried within the
// connect call.
ConnectionAttempts PulseEndpointVolumeControl::PlacesLookedAtWithNothingNamed(bool usersFolders) {
    const std::array<SetAside, 7> caller = {
        SetVariable("PULSE_SERVER", nullptr),
        SetVariable("PULSE_RUNTIME_PATH", nullptr),
        SetVariable("PULSE_CLIENTCONFIG", "/dev/null"),
        SetVariable("DISPLAY", nullptr),
        usersFolders ? SetAside{} : SetVariable("HOME", "/dev/null"),
        usersFolders ? SetAside{} : SetVariable("XDG_CONFIG_HOME", "/dev/null"),
        usersFolders ? SetAside{} : SetVariable("XDG_RUNTIME_DIR", nullptr)};
    ConnectionAttempts defaults;
    DropContext();
    context_ = pa_context_new(pa_mainloop_get_api(mainloop_), "mastervol");
    if (context_ != nullptr) {
        const ConnectionRecording recording(defaults, Connecting::kRefusedUnasked, IsLibpulseCode);
        pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr);
    }
    DropContext();
    for (const SetAside& variable : caller) {
        PutBack(variable);
    }
    return defaults;
}

// Whether a search that tried `tried` had a server named. First against where libpulse looks with no
// folder of the user's, which makes nothing on disk: a search that tried more than that, past one place
// before them (the user's socket), had one named. Only then against its own places with the user's
// folders, which it may make, as a search with nothing named made them already.
bool PulseEndpointVolumeControl::ServerNamed(const ConnectionAttempts& tried) {
    const ConnectionAttempts withoutFolders = PlacesLookedAtWithNothingNamed(false);
    if (!SamePlaces(tried, withoutFolders) && !SamePlacesAfter(tried, 1, withoutFolders)) {
        return true;
    }
    return !SamePlaces(tried, PlacesLookedAtWithNothingNamed(true));
}

// The rule. A server that libpulse reaches is used; where a server is named, or one of the user's is
// there, and none is reached, the run gives 255; only where nothing names a server and none is there
// does the card change. It looks where libpulse's own search looks in the environment given, as `pactl`
// does, then in the folder that a login sets (`/run/user/<uid>`) and behind the runtime link in the
// home, each look ending at the system's socket. A server is there where its socket takes the
// connection, cannot take it now (a full queue, a server stopped) or may not be opened by the user (its
// permissions, a sandbox), and a server is named where libpulse tries other places than those that it
// looks at with nothing named; a socket that refuses (its server gone) is none.
ControlStatus PulseEndpointVolumeControl::ConnectToChosenServer() {
    ConnectionAttempts tried;
    ControlStatus status = ConnectAsLibpulseSearches(tried);
    choice_ = status == 0 ? ServerChoice::kReached : ServerChoice::kMeantButNotReached;
    if (SettlesTheChoice(status, tried) || ServerNamed(tried)) {
        return status;
    }
    // Cron, timers, SSH and `su` start the tool without the user's own XDG_RUNTIME_DIR (`su` keeps the
    // caller's, which libpulse refuses), a folder given may be empty or one that libpulse made, and a
    // server started outside a login keeps its socket behind the home's link, where libpulse looks
    // without a folder.
    const char* given = std::getenv("XDG_RUNTIME_DIR");
    char login[32];
    if (FindLoginRuntimeFolder(login) && (given == nullptr || std::strcmp(given, login) != 0)) {
        status = ConnectWithRuntimeFolder(login, tried);
    }
    if (!SettlesTheChoice(status, tried) && given != nullptr) {
        status = ConnectWithRuntimeFolder(nullptr, tried);
    }
    if (status == 0) {
        choice_ = ServerChoice::kReached;
    } else if (!SettlesTheChoice(status, tried)) {
        choice_ = ServerChoice::kNothingMeant;
    }
    return status;
}

ControlStatus PulseEndpointVolumeControl::ReadDefaultSink() {
    if (!WaitFor(pa_context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", StoreSink, &sink_))) {
        return FailureFrom(PA_ERR_TIMEOUT);
    }
    return sink_.found ? 0 : FailureFrom(PA_ERR_NOENTITY);
}

ControlStatus PulseEndpointVolumeControl::Open() {
    deadline_ = stateReadBy_;
    mainloop_ = pa_mainloop_new();
    if (mainloop_ == nullptr) {
        return FailureFrom(PA_ERR_INTERNAL);
    }
    const ControlStatus status = ConnectToChosenServer();
    return status != 0 ? status : ReadDefaultSink();
}

StateReading PulseEndpointVolumeControl::ReadState() {
    // Called only after Open succeeded, which has found the sink.
    // The loudest channel, as the percentage that mixers show.
    const std::int32_t percent = PercentFromChannelVolume(pa_cvolume_max(&sink_.volume), PA_VOLUME_NORM);
    return {0, {percent, sink_.muted}};
}

void PulseEndpointVolumeControl::ApplyLevel(std::int32_t levelPercent) {
    if (!sink_.found || !IsLevelInRange(levelPercent)) {
        return;
    }
    // The loudest channel lands on the level and the others keep their proportion to it; from
    // silence on every channel there is no proportion left, and all channels get the level.
    pa_cvolume volume = sink_.volume;
    pa_cvolume_scale(&volume, ChannelVolumeFromPercent(levelPercent, PA_VOLUME_NORM));
    QueueForClose(pa_context_set_sink_volume_by_index(context_, sink_.index, &volume, nullptr, nullptr));
}

void PulseEndpointVolumeControl::ApplyMute(bool mute) {
    if (sink_.found) {
        QueueForClose(pa_context_set_sink_mute_by_index(context_, sink_.index, mute ? 1 : 0, nullptr, nullptr));
    }
}

void PulseEndpointVolumeControl::Close() {
    // The rest of the run, however close to its bound the state was read: a server that is slow to act
    // on the changes still gets them.
    deadline_ = changesBy_;
    // The server takes requests in order, so the level still lands before the mute.
    for (std::size_t i = 0; i < queuedCount_; ++i) {
        WaitFor(queued_[i]);
    }
    queuedCount_ = 0;
    if (!tearDown_) {
        return;
    }
    DropContext();
    if (mainloop_ != nullptr) {
        pa_mainloop_free(mainloop_);
        mainloop_ = nullptr;
    }
}

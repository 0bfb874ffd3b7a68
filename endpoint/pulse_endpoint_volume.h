#pragma once

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/operation.h>
#include <pulse/volume.h>

#include <array>
#include <chrono>
#include <cstdint>

#include "endpoint/connection_attempts.h"
#include "endpoint/endpoint_volume_control.h"

// What the choice of a server came to (see ConnectToChosenServer).
enum class ServerChoice {
    kReached,
    // A server is named, or one of the user's is there, and none was reached: 255.
    kMeantButNotReached,
    // Nothing names a server and none is there: the card.
    kNothingMeant,
};

// The default sink of a PulseAudio-protocol sound server (PulseAudio, or PipeWire's pulse server). Open
// connects to the server chosen and reads its default sink; ReadState only converts what Open read;
// the changes are queued for Close, which waits for them. One connection from Open to Close, driven by
// one main loop on this thread; every wait ends at a deadline, whatever the server does: connecting and
// reading the state at `stateReadBy`, the changes at `changesBy`. Unless `tearDown` is set, Close leaves
// the connection for the process's end to close: the server sees the same hang-up either way, and
// libpulse's orderly teardown is work that a run does not need (the leak checks ask for it).
class PulseEndpointVolumeControl final : public EndpointVolumeControl {
public:
    PulseEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy,
                               std::chrono::steady_clock::time_point changesBy, bool tearDown);

    ControlStatus Open() override;
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override;
    void ApplyMute(bool mute) override;
    void Close() override;

    // After Open: what the choice of a server came to.
    ServerChoice Choice() const { return choice_; }

private:
    // What the default sink's info request found.
    struct Sink {
        bool found = false;
        std::uint32_t index = 0;
        pa_cvolume volume{};
        bool muted = false;
    };

    static void StoreSink(pa_context* context, const pa_sink_info* info, int endOfList, void* sink);
    template <typename Predicate>
    bool IterateUntil(Predicate done);
    bool WaitFor(pa_operation* operation);
    ControlStatus ConnectToChosenServer();
    ControlStatus ConnectAsLibpulseSearches(ConnectionAttempts& tried);
    ControlStatus ConnectWithRuntimeFolder(const char* folder, ConnectionAttempts& tried);
    ConnectionAttempts PlacesLookedAtWithNothingNamed(bool usersFolders);
    bool ServerNamed(const ConnectionAttempts& tried);
    ControlStatus ReadDefaultSink();
    void DropContext();
    void QueueForClose(pa_operation* operation);

    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_usec_t stateReadBy_;
    pa_usec_t changesBy_;
    bool tearDown_;
    ServerChoice choice_ = ServerChoice::kMeantButNotReached;
    pa_usec_t deadline_ = 0;
    Sink sink_;
    // A level request and a mute request at most: they go out together and are waited for once, in Close.
    std::array<pa_operation*, 2> queued_{};
    std::size_t queuedCount_ = 0;
};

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

// The default sink of a PulseAudio-protocol sound server (PulseAudio, or PipeWire's pulse server),
// found as every pulse client of the user's finds it, and, only where that finds no server and nothing
// names one, in the runtime folder that a login sets. One connection from Open to Close, driven by one main loop
// on this thread; every wait ends at a deadline, whatever the server does: connecting and reading the
// state at `stateReadBy`, the changes at `changesBy`. Unless `tearDown` is set, Close leaves the
// connection for the process's end to close: libpulse's orderly teardown costs a tenth of a run, and
// the server sees the same hang-up either way.
class PulseEndpointVolumeControl final : public EndpointVolumeControl {
public:
    PulseEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy,
                               std::chrono::steady_clock::time_point changesBy, bool tearDown);

    ControlStatus Open() override;
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override;
    void ApplyMute(bool mute) override;
    void Close() override;

    // After a failed Open: whether no server was meant. libpulse tried exactly the places that it tries
    // where nothing names a server (the user's socket, then the system's) and no server answered at any.
    bool NoServerMeant() const { return noServerMeant_; }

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
    ControlStatus Connect(ConnectionAttempts& tried);
    ControlStatus ConnectInOwnRuntimeFolder(ConnectionAttempts& tried);
    ConnectionAttempts PlacesTriedWithNothingNamed();
    void DropContext();
    ControlStatus ConnectionFailure();
    void Send(pa_operation* operation);

    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_usec_t stateReadBy_;
    pa_usec_t changesBy_;
    bool tearDown_;
    bool foundNoServer_ = false;
    bool noServerMeant_ = false;
    pa_usec_t deadline_ = 0;
    Sink sink_;
    // The level and mute requests go out together and are waited for once, in Close.
    std::array<pa_operation*, 2> sent_{};
    std::size_t sentCount_ = 0;
};

#pragma once

#include <chrono>

#include "endpoint/alsa_endpoint_volume.h"
#include "endpoint/endpoint_volume_control.h"
#include "endpoint/pulse_endpoint_volume.h"

// The default output on Linux: the sound server's default sink, or, only where nothing names a server and
// none of the user's is there, ALSA's own mixer (the rule: PulseEndpointVolumeControl's choice). A server
// reached is always used, and a failure of any other kind (a named server missing, a time-out, a
// refusal, no sink) is never passed on to ALSA.
class LinuxEndpointVolumeControl final : public EndpointVolumeControl {
public:
    LinuxEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy,
                               std::chrono::steady_clock::time_point changesBy, bool tearDown)
        : pulse_(stateReadBy, changesBy, tearDown), alsa_(stateReadBy) {}

    ControlStatus Open() override;
    StateReading ReadState() override { return chosen_->ReadState(); }
    void ApplyLevel(std::int32_t levelPercent) override { chosen_->ApplyLevel(levelPercent); }
    void ApplyMute(bool mute) override { chosen_->ApplyMute(mute); }
    void Close() override { chosen_->Close(); }

private:
    PulseEndpointVolumeControl pulse_;
    AlsaEndpointVolumeControl alsa_;
    EndpointVolumeControl* chosen_ = &pulse_;
};

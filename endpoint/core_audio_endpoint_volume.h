#pragma once

#include "endpoint/endpoint_volume_control.h"

struct IAudioEndpointVolume;

// The default render endpoint for the console role, through COM and Core Audio. COM is initialised
// from the first step of Open to the last step of Close.
class CoreAudioEndpointVolumeControl final : public EndpointVolumeControl {
public:
    ControlStatus Open() override;
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override;
    void ApplyMute(bool mute) override;
    void Close() override;

private:
    IAudioEndpointVolume* endpointVolume_ = nullptr;
};

#pragma once

#include <alsa/asoundlib.h>

#include <array>
#include <cstdint>

#include "endpoint/endpoint_volume_control.h"

// A control of ALSA's own mixer, for machines where no sound server runs: the simple mixer on the
// default control device (as every ALSA program opens it, so ~/.asoundrc, /etc/asound.conf and
// ALSA_CARD choose it), its element Master if that has a playback volume, or else the first that has
// one. Its level is its loudest channel's; muted means every channel's playback switch is off.
class AlsaEndpointVolumeControl final : public EndpointVolumeControl {
public:
    ControlStatus Open() override;
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override;
    void ApplyMute(bool mute) override;
    void Close() override;

private:
    static constexpr std::size_t kChannelCount = SND_MIXER_SCHN_LAST + 1;

    // Each playback channel's raw value, by its ALSA channel number; `present` marks the channels.
    struct Channels {
        std::array<bool, kChannelCount> present{};
        std::array<long, kChannelCount> raw{};
    };

    Channels ReadChannels() const;
    std::size_t LoudestChannel(const Channels& channels) const;
    double LevelOfRaw(long raw) const;
    long DecibelsOfRaw(long raw) const;
    long RawNearestDecibels(long decibels) const;

    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* element_ = nullptr;
    long rawMinimum_ = 0;
    long rawMaximum_ = 0;
    // With dB information: its range, and whether the raw minimum mutes.
    bool hasDecibels_ = false;
    long decibelMinimum_ = 0;
    long decibelMaximum_ = 0;
    bool minimumMutes_ = false;
    // What ReadState found, for the level to keep the balance of.
    Channels found_;
    std::size_t loudest_ = 0;
};

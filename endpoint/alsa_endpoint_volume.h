#pragma once

#include <array>
#include <chrono>
#include <cstdint>

#include "endpoint/alsa_library.h"
#include "endpoint/endpoint_volume_control.h"
#include "endpoint/mixer_level.h"

// A control of ALSA's own mixer, for machines where no sound server runs: the simple mixer on the
// default control device (as every ALSA program opens it, so ~/.asoundrc, /etc/asound.conf and
// ALSA_CARD choose it), its element Master if that has a playback volume, or else the first that has
// one. Its level is its loudest channel's; muted means every channel's playback switch is off. The
// state must be read by `stateReadBy`, or the run changes nothing; each change is one write of the
// element's control, all its channels at once, so that no bound can leave it half done.
class AlsaEndpointVolumeControl final : public EndpointVolumeControl {
public:
    explicit AlsaEndpointVolumeControl(std::chrono::steady_clock::time_point stateReadBy)
        : stateReadBy_(stateReadBy) {}

    ControlStatus Open() override;
    StateReading ReadState() override;
    void ApplyLevel(std::int32_t levelPercent) override;
    void ApplyMute(bool mute) override;
    void Close() override;

private:
    static constexpr std::size_t kChannelCount = SND_MIXER_SCHN_LAST + 1;
    using ChannelValues = std::array<long, kChannelCount>;

    // Each playback channel's raw value, by its ALSA channel number; `present` marks the channels.
    struct Channels {
        std::array<bool, kChannelCount> present{};
        ChannelValues raw{};
    };

    // The controls behind the element, in each form of name that the simple mixer makes one of, in the
    // order in which it prefers them for reading: the first found is the one that it reads.
    struct ElementControl {
        snd_hctl_elem_t* control = nullptr;
        RawRange range;
    };
    using ElementControls = std::array<ElementControl, 3>;

    snd_mixer_elem_t* VolumeElement() const;
    ElementControls FindElementControls(const char* playbackSuffix, const char* commonSuffix,
                                        snd_ctl_elem_type_t type) const;
    void WriteControl(snd_hctl_elem_t* control, const ChannelValues& values) const;
    bool DecibelsCoverTheRange() const;
    Channels ReadChannels() const;
    bool ReadMuted() const;
    std::size_t LoudestChannel(const Channels& channels) const;
    double LevelOfRaw(long raw) const;
    long DecibelsOfRaw(long raw) const;
    long RawNearestDecibels(long decibels) const;

    AlsaLibrary alsa_;
    std::chrono::steady_clock::time_point stateReadBy_;
    snd_mixer_t* mixer_ = nullptr;
    snd_mixer_elem_t* element_ = nullptr;
    // The element's own controls, that the changes write, each in its own range.
    ElementControls volumeControls_{};
    ElementControls switchControls_{};
    long rawMinimum_ = 0;
    long rawMaximum_ = 0;
    // With dB information for every raw value: its range, and whether the raw minimum mutes.
    bool hasDecibels_ = false;
    long decibelMinimum_ = 0;
    long decibelMaximum_ = 0;
    bool minimumMutes_ = false;
    // What ReadState found, for the level to keep the balance of.
    Channels found_;
    std::size_t loudest_ = 0;
};

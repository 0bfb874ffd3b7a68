#include "endpoint/alsa_endpoint_volume.h"

#include <cerrno>
#include <cstring>

#include "endpoint/channel_volume.h"
#include "endpoint/mixer_level.h"

namespace {

// The element named Master if it has a playback volume, or else the first, in the mixer's own order,
// that has one.
snd_mixer_elem_t* VolumeElement(snd_mixer_t* mixer) {
    snd_mixer_elem_t* first = nullptr;
    for (snd_mixer_elem_t* element = snd_mixer_first_elem(mixer); element != nullptr;
         element = snd_mixer_elem_next(element)) {
        if (!snd_mixer_selem_is_active(element) || !snd_mixer_selem_has_playback_volume(element)) {
            continue;
        }
        if (std::strcmp(snd_mixer_selem_get_name(element), "Master") == 0 && snd_mixer_selem_get_index(element) == 0) {
            return element;
        }
        if (first == nullptr) {
            first = element;
        }
    }
    return first;
}

}  // namespace

ControlStatus AlsaEndpointVolumeControl::Open() {
    int result = snd_mixer_open(&mixer_, 0);
    if (result < 0) {
        mixer_ = nullptr;
        return result;
    }
    if ((result = snd_mixer_attach(mixer_, "default")) < 0 ||
        (result = snd_mixer_selem_register(mixer_, nullptr, nullptr)) < 0 || (result = snd_mixer_load(mixer_)) < 0) {
        return result;
    }
    element_ = VolumeElement(mixer_);
    if (element_ == nullptr) {
        return -ENOENT;
    }
    snd_mixer_selem_get_playback_volume_range(element_, &rawMinimum_, &rawMaximum_);
    hasDecibels_ = snd_mixer_selem_get_playback_dB_range(element_, &decibelMinimum_, &decibelMaximum_) == 0 &&
                   decibelMaximum_ > decibelMinimum_;
    minimumMutes_ = hasDecibels_ && DecibelsOfRaw(rawMinimum_) <= SND_CTL_TLV_DB_GAIN_MUTE;
    return 0;
}

long AlsaEndpointVolumeControl::DecibelsOfRaw(long raw) const {
    long decibels = decibelMinimum_;
    snd_mixer_selem_ask_playback_vol_dB(element_, raw, &decibels);
    return decibels;
}

long AlsaEndpointVolumeControl::RawNearestDecibels(long decibels) const {
    return NearestRaw(rawMinimum_, rawMaximum_, static_cast<double>(decibels),
                      [this](long raw) { return static_cast<double>(DecibelsOfRaw(raw)); });
}

double AlsaEndpointVolumeControl::LevelOfRaw(long raw) const {
    return LevelFromDecibels(DecibelsOfRaw(raw), decibelMinimum_, decibelMaximum_, minimumMutes_);
}

AlsaEndpointVolumeControl::Channels AlsaEndpointVolumeControl::ReadChannels() const {
    Channels channels;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        channels.present[channel] = snd_mixer_selem_has_playback_channel(element_, id) &&
                                    snd_mixer_selem_get_playback_volume(element_, id, &channels.raw[channel]) == 0;
    }
    return channels;
}

std::size_t AlsaEndpointVolumeControl::LoudestChannel(const Channels& channels) const {
    std::size_t loudest = 0;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (channels.present[channel] && (!channels.present[loudest] || channels.raw[channel] > channels.raw[loudest])) {
            loudest = channel;
        }
    }
    return loudest;
}

StateReading AlsaEndpointVolumeControl::ReadState() {
    found_ = ReadChannels();
    loudest_ = LoudestChannel(found_);
    if (!found_.present[loudest_]) {
        return {-EIO, {}};
    }
    const long raw = found_.raw[loudest_];
    const std::int32_t percent = hasDecibels_ ? RoundLevel(LevelOfRaw(raw)) : PercentFromRaw(raw, rawMinimum_, rawMaximum_);
    // Muted only when every channel's switch is off; an element without a switch is never muted.
    bool muted = snd_mixer_selem_has_playback_switch(element_) != 0;
    for (std::size_t channel = 0; channel < kChannelCount && muted; ++channel) {
        int on = 0;
        if (found_.present[channel] &&
            snd_mixer_selem_get_playback_switch(element_, static_cast<snd_mixer_selem_channel_id_t>(channel), &on) == 0) {
            muted = on == 0;
        }
    }
    return {0, {LevelScalarReportingPercent(percent), muted ? 1 : 0}};
}

void AlsaEndpointVolumeControl::ApplyLevel(std::int32_t levelPercent) {
    // Outside 0 to 100 the control keeps its level, as a Windows endpoint refuses such a level. Called
    // only after ReadState has found the channels.
    if (levelPercent < 0 || levelPercent > 100 || !found_.present[loudest_]) {
        return;
    }
    // The loudest channel goes to the level; every other keeps its distance below it, in dB where the
    // control has them, in raw steps where not, and no lower than the minimum.
    const long target = hasDecibels_ ? NearestRaw(rawMinimum_, rawMaximum_, levelPercent,
                                                  [this](long raw) { return LevelOfRaw(raw); })
                                     : RawNearestPercent(levelPercent, rawMinimum_, rawMaximum_);
    const long targetDecibels = hasDecibels_ ? DecibelsOfRaw(target) : 0;
    const long loudestDecibels = hasDecibels_ ? DecibelsOfRaw(found_.raw[loudest_]) : 0;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (!found_.present[channel]) {
            continue;
        }
        const auto id = static_cast<snd_mixer_selem_channel_id_t>(channel);
        if (channel == loudest_) {
            snd_mixer_selem_set_playback_volume(element_, id, target);
        } else if (hasDecibels_) {
            const long below = loudestDecibels - DecibelsOfRaw(found_.raw[channel]);
            snd_mixer_selem_set_playback_volume(element_, id, RawNearestDecibels(targetDecibels - below));
        } else {
            const long raw = target - (found_.raw[loudest_] - found_.raw[channel]);
            snd_mixer_selem_set_playback_volume(element_, id, raw < rawMinimum_ ? rawMinimum_ : raw);
        }
    }
}

void AlsaEndpointVolumeControl::ApplyMute(bool mute) {
    // Without a playback switch there is nothing to mute: the control is left as it is.
    if (element_ != nullptr && snd_mixer_selem_has_playback_switch(element_)) {
        snd_mixer_selem_set_playback_switch_all(element_, mute ? 0 : 1);
    }
}

void AlsaEndpointVolumeControl::Close() {
    if (mixer_ != nullptr) {
        snd_mixer_close(mixer_);
        mixer_ = nullptr;
        element_ = nullptr;
    }
}

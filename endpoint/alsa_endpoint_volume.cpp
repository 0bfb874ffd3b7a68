#include "endpoint/alsa_endpoint_volume.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "endpoint/mixer_level.h"

namespace {

// Past this many raw values a dB table is taken at its word: its ends are checked, not every value.
constexpr long kLargestRangeCheckedWhole = 65536;

}  // namespace

// The element named Master if it has a playback volume, or else the first, in the mixer's own order,
// that has one.
snd_mixer_elem_t* AlsaEndpointVolumeControl::VolumeElement() const {
    snd_mixer_elem_t* first = nullptr;
    for (snd_mixer_elem_t* element = alsa_.snd_mixer_first_elem(mixer_); element != nullptr;
         element = alsa_.snd_mixer_elem_next(element)) {
        if (!alsa_.snd_mixer_selem_is_active(element) || !alsa_.snd_mixer_selem_has_playback_volume(element)) {
            continue;
        }
        if (std::strcmp(alsa_.snd_mixer_selem_get_name(element), "Master") == 0 &&
            alsa_.snd_mixer_selem_get_index(element) == 0) {
            return element;
        }
        if (first == nullptr) {
            first = element;
        }
    }
    return first;
}

// The controls behind the element, of the type given, in each form of name that the simple mixer makes an
// element of: "NAME Playback Volume", "NAME Volume" where one control serves both directions, and NAME
// alone (softvol's "Master", say).
AlsaEndpointVolumeControl::ElementControls AlsaEndpointVolumeControl::FindElementControls(
    const char* playbackSuffix, const char* commonSuffix, snd_ctl_elem_type_t type) const {
    ElementControls found{};
    snd_hctl_t* controls = nullptr;
    snd_ctl_elem_id_t* id = nullptr;
    snd_ctl_elem_info_t* info = nullptr;
    if (alsa_.snd_mixer_get_hctl(mixer_, "default", &controls) == 0 && alsa_.snd_ctl_elem_id_malloc(&id) == 0 &&
        alsa_.snd_ctl_elem_info_malloc(&info) == 0) {
        alsa_.snd_ctl_elem_id_set_interface(id, SND_CTL_ELEM_IFACE_MIXER);
        alsa_.snd_ctl_elem_id_set_index(id, alsa_.snd_mixer_selem_get_index(element_));
        const char* element = alsa_.snd_mixer_selem_get_name(element_);
        std::size_t count = 0;
        for (const char* suffix : {playbackSuffix, commonSuffix, ""}) {
            // A control's name has at most 44 bytes; a longer one is found nowhere.
            char name[64];
            std::snprintf(name, sizeof name, *suffix != '\0' ? "%s %s" : "%s%s", element, suffix);
            alsa_.snd_ctl_elem_id_set_name(id, name);
            snd_hctl_elem_t* control = alsa_.snd_hctl_find_elem(controls, id);
            if (control != nullptr && alsa_.snd_hctl_elem_info(control, info) == 0 &&
                alsa_.snd_ctl_elem_info_get_type(info) == type) {
                // Only an integer control has a range to ask for (alsa-lib asserts so).
                const bool integer = type == SND_CTL_ELEM_TYPE_INTEGER;
                found[count++] = {control, {integer ? alsa_.snd_ctl_elem_info_get_min(info) : 0,
                                            integer ? alsa_.snd_ctl_elem_info_get_max(info) : 1}};
            }
        }
    }
    if (info != nullptr) {
        alsa_.snd_ctl_elem_info_free(info);
    }
    if (id != nullptr) {
        alsa_.snd_ctl_elem_id_free(id);
    }
    return found;
}

void AlsaEndpointVolumeControl::WriteControl(snd_hctl_elem_t* control, const ChannelValues& values) const {
    snd_ctl_elem_info_t* info = nullptr;
    snd_ctl_elem_value_t* value = nullptr;
    if (control != nullptr && alsa_.snd_ctl_elem_info_malloc(&info) == 0 &&
        alsa_.snd_ctl_elem_value_malloc(&value) == 0 && alsa_.snd_hctl_elem_info(control, info) == 0) {
        const unsigned int count = std::min<unsigned int>(alsa_.snd_ctl_elem_info_get_count(info), kChannelCount);
        for (unsigned int index = 0; index < count; ++index) {
            alsa_.snd_ctl_elem_value_set_integer(value, index, values[index]);
        }
        alsa_.snd_hctl_elem_write(control, value);
    }
    if (value != nullptr) {
        alsa_.snd_ctl_elem_value_free(value);
    }
    if (info != nullptr) {
        alsa_.snd_ctl_elem_info_free(info);
    }
}

ControlStatus AlsaEndpointVolumeControl::Open() {
    if (!OpenAlsaLibrary(alsa_)) {
        return -ENOENT;
    }
    int result = alsa_.snd_mixer_open(&mixer_, 0);
    if (result < 0) {
        mixer_ = nullptr;
        return result;
    }
    if ((result = alsa_.snd_mixer_attach(mixer_, "default")) < 0 ||
        (result = alsa_.snd_mixer_selem_register(mixer_, nullptr, nullptr)) < 0 ||
        (result = alsa_.snd_mixer_load(mixer_)) < 0) {
        return result;
    }
    element_ = VolumeElement();
    if (element_ == nullptr) {
        return -ENOENT;
    }
    volumeControls_ = FindElementControls("Playback Volume", "Volume", SND_CTL_ELEM_TYPE_INTEGER);
    switchControls_ = FindElementControls("Playback Switch", "Switch", SND_CTL_ELEM_TYPE_BOOLEAN);
    alsa_.snd_mixer_selem_get_playback_volume_range(element_, &rawMinimum_, &rawMaximum_);
    hasDecibels_ = alsa_.snd_mixer_selem_get_playback_dB_range(element_, &decibelMinimum_, &decibelMaximum_) == 0 &&
                   decibelMaximum_ > decibelMinimum_ && DecibelsCoverTheRange();
    minimumMutes_ = hasDecibels_ && DecibelsOfRaw(rawMinimum_) <= SND_CTL_TLV_DB_GAIN_MUTE;
    return 0;
}

// Some drivers' dB tables leave raw values out; such a value has no dB, and must never read as silence.
// A control whose table does not cover its whole range is read on the linear scale instead.
bool AlsaEndpointVolumeControl::DecibelsCoverTheRange() const {
    const auto hasDecibels = [this](long raw) {
        long decibels = 0;
        return alsa_.snd_mixer_selem_ask_playback_vol_dB(element_, raw, &decibels) == 0;
    };
    if (rawMaximum_ - rawMinimum_ >= kLargestRangeCheckedWhole) {
        return hasDecibels(rawMinimum_) && hasDecibels(rawMaximum_);
    }
    for (long raw = rawMinimum_; raw <= rawMaximum_; ++raw) {
        if (!hasDecibels(raw)) {
            return false;
        }
    }
    return true;
}

long AlsaEndpointVolumeControl::DecibelsOfRaw(long raw) const {
    long decibels = decibelMinimum_;
    alsa_.snd_mixer_selem_ask_playback_vol_dB(element_, raw, &decibels);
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
        channels.present[channel] =
            alsa_.snd_mixer_selem_has_playback_channel(element_, id) &&
            alsa_.snd_mixer_selem_get_playback_volume(element_, id, &channels.raw[channel]) == 0;
        // A driver may report a value outside its own range: it counts as the end it passed.
        channels.raw[channel] = std::clamp(channels.raw[channel], rawMinimum_, rawMaximum_);
    }
    return channels;
}

// Muted only when every channel's switch is off; an element without a switch is never muted.
bool AlsaEndpointVolumeControl::ReadMuted() const {
    bool muted = alsa_.snd_mixer_selem_has_playback_switch(element_) != 0;
    for (std::size_t channel = 0; channel < kChannelCount && muted; ++channel) {
        int on = 0;
        if (found_.present[channel] &&
            alsa_.snd_mixer_selem_get_playback_switch(element_, static_cast<snd_mixer_selem_channel_id_t>(channel),
                                                      &on) == 0) {
            muted = on == 0;
        }
    }
    return muted;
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
    const bool muted = ReadMuted();
    // A card this slow leaves the changes too little of the run: nothing is changed.
    if (std::chrono::steady_clock::now() > stateReadBy_) {
        found_ = {};
        return {-ETIMEDOUT, {}};
    }
    return {0, {percent, muted}};
}

void AlsaEndpointVolumeControl::ApplyLevel(std::int32_t levelPercent) {
    // Called only after ReadState has found the channels.
    if (!IsLevelInRange(levelPercent) || !found_.present[loudest_]) {
        return;
    }
    // The loudest channel goes to the level; every other keeps its distance below it in dB where the
    // control has them, and its proportion to it where not, as the sound servers keep a balance.
    const long target = hasDecibels_ ? NearestRaw(rawMinimum_, rawMaximum_, levelPercent,
                                                  [this](long raw) { return LevelOfRaw(raw); })
                                     : RawNearestPercent(levelPercent, rawMinimum_, rawMaximum_);
    const long targetDecibels = hasDecibels_ ? DecibelsOfRaw(target) : 0;
    const long loudestDecibels = hasDecibels_ ? DecibelsOfRaw(found_.raw[loudest_]) : 0;
    ChannelValues values = found_.raw;
    for (std::size_t channel = 0; channel < kChannelCount; ++channel) {
        if (!found_.present[channel]) {
            continue;
        }
        if (channel == loudest_) {
            values[channel] = target;
        } else if (hasDecibels_) {
            const long below = loudestDecibels - DecibelsOfRaw(found_.raw[channel]);
            values[channel] = RawNearestDecibels(targetDecibels - below);
        } else {
            values[channel] = RawKeepingProportion(found_.raw[channel], found_.raw[loudest_], target, rawMinimum_);
        }
    }
    for (const ElementControl& volume : volumeControls_) {
        ChannelValues own = values;
        for (long& value : own) {
            value = ControlRawFromElement(value, {rawMinimum_, rawMaximum_}, volume.range);
        }
        WriteControl(volume.control, own);
    }
}

void AlsaEndpointVolumeControl::ApplyMute(bool mute) {
    // Without a playback switch there is nothing to mute: the control is left as it is.
    ChannelValues switches;
    switches.fill(mute ? 0 : 1);
    for (const ElementControl& control : switchControls_) {
        WriteControl(control.control, switches);
    }
}

void AlsaEndpointVolumeControl::Close() {
    if (mixer_ != nullptr) {
        alsa_.snd_mixer_close(mixer_);
        mixer_ = nullptr;
        element_ = nullptr;
    }
}

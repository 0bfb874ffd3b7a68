#pragma once

#include <cstdint>

// The arithmetic between the tool's percentages and an ALSA mixer control's raw values. Levels are
// 0 to 100 before rounding; decibels are in ALSA's unit, hundredths of a dB.

// Where a control has dB information, the level as the ear hears it: the cube-root scale on which
// PulseAudio shows percentages, n(dB) = 10^((dB - maximum) / 60), spread over the control's own range
// so that its minimum reads 0 (silence, where the minimum mutes) and its maximum 100.
double LevelFromDecibels(long decibels, long minimum, long maximum, bool minimumMutes);

// Without dB information the level is linear over the raw range; rounded in integers, halves up.
std::int32_t PercentFromRaw(long raw, long minimum, long maximum);

// The raw value whose linear level is nearest to `percent` (0 to 100); of two as near, the quieter.
long RawNearestPercent(std::int32_t percent, long minimum, long maximum);

// On a linear control, a quieter channel's raw value once the loudest goes from `loudest` to `target`: its
// height above the minimum keeps its proportion to the loudest's, rounded to the nearest, halves up. From
// silence on every channel there is no proportion left, and it goes to the target too.
long RawKeepingProportion(long raw, long loudest, long target, long minimum);

// A raw range, both ends included.
struct RawRange {
    long minimum = 0;
    long maximum = 0;
};

// An element of the simple mixer may stand for several controls with ranges of their own (softvol's bare
// "Master" beside a codec's "Master Playback Volume"): its values span them all. A value of the element in
// a control's own range, rounded to the nearest, as the simple mixer writes it there.
long ControlRawFromElement(long value, RawRange element, RawRange control);

// A level rounded to the nearest whole percent, halves up.
std::int32_t RoundLevel(double level);

// Of the raw values from `minimum` to `maximum`, whose `valueOf` rises with them, the one whose value
// is nearest to `target`; of two as near, the lower. A binary search: a control may have thousands.
template <typename ValueOf>
long NearestRaw(long minimum, long maximum, double target, ValueOf valueOf) {
    long low = minimum;
    long high = maximum;
    while (low < high) {
        const long middle = low + (high - low) / 2;
        if (valueOf(middle) < target) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (low > minimum && target - valueOf(low - 1) <= valueOf(low) - target) {
        return low - 1;
    }
    return low;
}

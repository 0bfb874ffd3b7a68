/*
 * Turns a mixer control's raw or decibel values into levels, and percentages or channel
 * proportions back into raw values. No function keeps state, so the order of calls does not
 * matter. Raw values are worked out in 64-bit integers, which keeps ties exact.
 */
#include "endpoint/mixer_level.h"

#include <algorithm>
#include <cmath>

namespace {

// ALSA's decibels are hundredths; the cube-root scale takes 60 dB to a factor of ten.
constexpr double kHundredthsPerDecade = 6000.0;

double CubeRootScale(long decibels, long maximum) {
    return std::pow(10.0, static_cast<double>(decibels - maximum) / kHundredthsPerDecade);
}

}  // namespace

double LevelFromDecibels(long decibels, long minimum, long maximum, bool minimumMutes) {
    const double bottom = minimumMutes ? 0.0 : CubeRootScale(minimum, maximum);
    // At or below the minimum the difference from the bottom is exactly 0, even where a muting
    // minimum has decibels that would give more.
    const double heard = decibels <= minimum ? bottom : CubeRootScale(decibels, maximum);
    return std::clamp(100.0 * (heard - bottom) / (1.0 - bottom), 0.0, 100.0);
}

std::int32_t PercentFromRaw(long raw, long minimum, long maximum) {
    const std::int64_t span = std::int64_t{maximum} - minimum;
    // A control of one value stands at its top.
    if (span <= 0) {
        return 100;
    }
    const std::int64_t above = std::clamp(std::int64_t{raw} - minimum, std::int64_t{0}, span);
    return static_cast<std::int32_t>((above * 200 + span) / (2 * span));
}

long RawNearestPercent(std::int32_t percent, long minimum, long maximum) {
    const std::int64_t scaled = std::int64_t{percent} * (std::int64_t{maximum} - minimum);
    // Only more than half a step rounds up: 50 % of a range 0 to 3 is 150 / 100, and the remainder
    // 50 leaves it at 1.
    const std::int64_t steps = scaled / 100 + (scaled % 100 * 2 > 100 ? 1 : 0);
    return static_cast<long>(minimum + steps);
}

long RawKeepingProportion(long raw, long loudest, long target, long minimum) {
    if (loudest <= minimum) {
        return target;
    }
    // Heights of a 32-bit control's range: their product fits in 64 bits unsigned.
    const auto height = [minimum](long value) { return static_cast<std::uint64_t>(std::int64_t{value} - minimum); };
    const std::uint64_t scaled = height(raw) * height(target);
    const std::uint64_t whole = scaled / height(loudest);
    const std::uint64_t rest = scaled % height(loudest);
    // With minimum 0, raw 5 and the loudest going from 10 to 5, 25 / 10 leaves 5, which is half,
    // so the result is 3.
    const std::uint64_t rounded = whole + (rest >= height(loudest) - rest ? 1 : 0);
    return static_cast<long>(minimum + static_cast<std::int64_t>(rounded));
}

long ControlRawFromElement(long value, RawRange element, RawRange control) {
    const std::int64_t span = std::int64_t{element.maximum} - element.minimum;
    if (span == 0) {
        return control.minimum;
    }
    const std::int64_t scaled = (std::int64_t{value} - element.minimum) * (std::int64_t{control.maximum} - control.minimum);
    // Half the span added first rounds: 50 of 0 to 100, in a control of 0 to 31, is (1550 + 50) /
    // 100 = 16.
    return static_cast<long>(control.minimum + (scaled + span / 2) / span);
}

std::int32_t RoundLevel(double level) {
    return static_cast<std::int32_t>(std::floor(level + 0.5));
}
